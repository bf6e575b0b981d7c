/*
 * Tests the shared chat wrapper against a mocked chat client: installing a client, registration,
 * log-in, entering and leaving rooms, sending, and forwarding listener events to installed
 * callbacks. For each test the fixture installs a fresh NiceMock and captures the listener
 * pointers the wrapper registers, so that a test can fire events as the client would. Because the
 * wrapper is a singleton, SetUp also clears both callbacks. The exit tests hold completions and
 * call them by hand, which lets them check the order of room exit, log-out and the caller's
 * answer.
 */
#include "foundation/ZUVUser.h"
#include "live/ZUVIMManager.h"
#include "support/ConsoleCapture.h"
#include "support/MockIMClient.h"

#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::_;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;

// Installs a fresh fake chat client in the wrapper and remembers the listeners it was given.
class IMManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<NiceMock<MockIMClient>>();
        client = fake.get();
        // These defaults must be in place before setClient, because installing a client registers
        // the listeners straight away; otherwise both pointers would stay null.
        ON_CALL(*client, addChatroomListener(_)).WillByDefault(SaveArg<0>(&chatroomListener));
        ON_CALL(*client, addChatListener(_)).WillByDefault(SaveArg<0>(&chatListener));
        manager().setClient(std::move(fake));
        // Clears callbacks left by an earlier test, whose lambdas capture that test's locals.
        manager().setRecvMessages(nullptr);
        manager().setChatroomBeKicked(nullptr);
    }

    static ZUVIMManager &manager() { return ZUVIMManager::shareManager(); }

    // Points into the mock that the wrapper now owns, so it stays usable only while that client
    // remains installed.
    MockIMClient *client = nullptr;
    ZUVIMChatroomListener *chatroomListener = nullptr;
    ZUVIMChatListener *chatListener = nullptr;
};

// Each chat client put in place is set up once, in this order, before anything else reaches it.
TEST_F(IMManagerTest, AClientPutInPlaceIsSetUpOnceInOrder)
{
    // A plain mock, not a NiceMock, so any call beyond the expected five fails the test.
    auto fake = std::make_unique<MockIMClient>();
    {
        // Makes the five calls ordered: server setting, configuration, then the chat-room, chat
        // and login listeners, all registered as the wrapper itself.
        InSequence order;
        EXPECT_CALL(*fake, setServerSetting(Field(&ZUVIMServerSetting::httpsEnabled, true))).Times(1);
        EXPECT_CALL(*fake,
            setConfiguration(AllOf(Field(&ZUVIMConfiguration::secureInfoTransfer, true),
                Field(&ZUVIMConfiguration::secureMessageTransfer, true), Field(&ZUVIMConfiguration::dataFolder, ""))))
            .Times(1);
        EXPECT_CALL(*fake, addChatroomListener(&manager())).Times(1);
        EXPECT_CALL(*fake, addChatListener(&manager())).Times(1);
        EXPECT_CALL(*fake, addLoginListener(&manager())).Times(1);
    }
    manager().setClient(std::move(fake));
}

TEST_F(IMManagerTest, RegistersWithTheSignedInUsersAppId)
{
    // The app key is taken from the shared signed-in user, so setting it there is how this test
    // steers the registration option.
    ZUVUser::getUserInfo()->setAppId("app-key-7");
    EXPECT_CALL(*client, registerWithOption(Field(&ZUVIMRegisterOption::appKey, "app-key-7")));
    manager().registerIMClient();
}

TEST_F(IMManagerTest, LogInHandsAccountTokenAndCompletionThrough)
{
    ZUVIMCompletion given;
    // The completion is saved rather than run, so the test decides when it fires; a success
    // (nullopt) must reach the caller's callback exactly once.
    EXPECT_CALL(*client, login(QString("100"), QString("chat-token"), _)).WillOnce(SaveArg<2>(&given));
    int calls = 0;
    manager().login("100", "chat-token", [&calls](const std::optional<ZUVIMError> &) { ++calls; });
    ASSERT_TRUE(given);
    given(std::nullopt);
    EXPECT_EQ(calls, 1);
}

TEST_F(IMManagerTest, AFailedRoomEntryWritesItsConsoleLineAndASuccessfulOneNothing)
{
    struct Case
    {
        std::optional<ZUVIMError> result;
        QStringList expectedLines;
    };
    // An error (404) must produce exactly one console line naming room r1; a success must produce
    // none.
    const QList<Case> cases {
        {ZUVIMError {404, "no room"}, {QStringLiteral("进入房间失败:r1")}},
        {std::nullopt, {}},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so each case sees only its own lines.
        ConsoleCapture console;
        // The mock answers inside enterChatroom itself, so the result arrives synchronously.
        EXPECT_CALL(*client, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "r1"), _))
            .WillOnce([&c](const ZUVIMChatroomEnterRequest &, ZUVIMCompletion completion) { completion(c.result); });
        manager().joinChatroom("r1");
        EXPECT_EQ(console.lines(), c.expectedLines);
    }
}

TEST_F(IMManagerTest, AFailedExitReportsItsErrorAndStaysLoggedIn)
{
    EXPECT_CALL(*client, exitChatroom(QString("r1"), _)).WillOnce([](const QString &, ZUVIMCompletion completion) {
        completion(ZUVIMError {404, "not in room"});
    });
    // A failed exit must not be followed by a log-out.
    EXPECT_CALL(*client, logout(_)).Times(0);

    std::optional<ZUVIMError> heard;
    int calls = 0;
    manager().exitChatroom("r1", [&](const std::optional<ZUVIMError> &error) {
        heard = error;
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->code, 404);
}

TEST_F(IMManagerTest, ASuccessfulExitLogsOutFirstAndReportsTheLogOutsResult)
{
    // Success, then error code 1: the caller's result must follow the log-out's outcome, not the
    // exit's.
    for (const std::optional<ZUVIMError> &logoutResult :
        {std::optional<ZUVIMError>(), std::optional(ZUVIMError {1, "lost"})}) {
        ZUVIMCompletion exitDone;
        ZUVIMCompletion logoutDone;
        EXPECT_CALL(*client, exitChatroom(QString("r1"), _)).WillOnce(SaveArg<1>(&exitDone));
        EXPECT_CALL(*client, logout(_)).WillOnce(SaveArg<0>(&logoutDone));

        int calls = 0;
        std::optional<ZUVIMError> heard;
        manager().exitChatroom("r1", [&](const std::optional<ZUVIMError> &error) {
            heard = error;
            ++calls;
        });
        ASSERT_TRUE(exitDone);
        // The exit succeeds, which must start the log-out but must not answer the caller yet.
        exitDone(std::nullopt);
        EXPECT_EQ(calls, 0) << "not before the log-out has answered";
        ASSERT_TRUE(logoutDone);
        logoutDone(logoutResult);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(heard.has_value(), logoutResult.has_value());
        ::testing::Mock::VerifyAndClearExpectations(client);
    }
}

// The application ends while the exit is under way: the room was left but no log-out happened,
// and the caller must not hear success.
TEST_F(IMManagerTest, AnExitThatSucceedsAfterTheClientWasReleasedReportsAnError)
{
    ZUVIMCompletion exitDone;
    EXPECT_CALL(*client, exitChatroom(QString("r1"), _)).WillOnce(SaveArg<1>(&exitDone));
    std::optional<ZUVIMError> heard;
    int calls = 0;
    manager().exitChatroom("r1", [&](const std::optional<ZUVIMError> &error) {
        heard = error;
        ++calls;
    });
    ASSERT_TRUE(exitDone);
    // Removing the client while the exit is pending stands for the application ending; the saved
    // completion still runs afterwards, and with no client left to log out, the caller must
    // receive ErrorClientReleased rather than success.
    manager().setClient(nullptr);
    exitDone(std::nullopt);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->code, ZUVIMManager::ErrorClientReleased);
}

TEST_F(IMManagerTest, BothRoomSendsGoToTheChatRoomAsAChatRoomConversation)
{
    // Session type 2 marks a chat room and 1 a direct conversation, as the two expectations below
    // show.
    const auto toRoom = AllOf(Field(&ZUVIMSession::sessionId, "r1"), Field(&ZUVIMSession::sessionType, 2));
    // Twice: once from sendRoomMessage and once from the two-argument sendMessage, which therefore
    // defaults to the chat-room type.
    EXPECT_CALL(*client, sendMessage(Field(&ZUVIMMessage::text, "hello"), toRoom, _)).Times(2);
    EXPECT_CALL(*client,
        sendMessage(Field(&ZUVIMMessage::text, "direct"),
            AllOf(Field(&ZUVIMSession::sessionId, "100"), Field(&ZUVIMSession::sessionType, 1)), _))
        .Times(1);

    manager().sendRoomMessage("hello", "r1");
    manager().sendMessage("hello", "r1");
    manager().sendMessage("direct", "100", 1);
}

TEST_F(IMManagerTest, EventsReachInstalledCallbacksAndAreDroppedWithoutThem)
{
    // Both pointers were captured in SetUp when the wrapper registered itself with the fake
    // client.
    ASSERT_NE(chatListener, nullptr);
    ASSERT_NE(chatroomListener, nullptr);
    const QList<ZUVIMMessage> messages {{"one", "1", {"r1", 2}}, {"two", "1", {"r1", 2}}};

    // Nothing installed: both events go nowhere, and nothing breaks.
    chatListener->onRecvMessages(messages);
    // SetUp cleared both callbacks, so these events must be dropped without a crash.
    chatroomListener->onChatroomBeKicked({"r1", 1});

    QStringList heard;
    manager().setRecvMessages([&heard](const QList<ZUVIMMessage> &list) {
        for (const ZUVIMMessage &m : list)
            heard.append(m.from + ":" + m.text);
    });
    manager().setChatroomBeKicked(
        [&heard](const ZUVIMChatroomBeKickedResult &result) { heard.append("kicked:" + result.roomId); });
    chatListener->onRecvMessages(messages);
    chatroomListener->onChatroomBeKicked({"r1", 1});

    // Messages are forwarded in list order, each as sender and text, and then the kick appears.
    EXPECT_EQ(heard, QStringList({"1:one", "1:two", "kicked:r1"}));
}

} // namespace
