/*
 * Exercises the live-video manager's class-control path: a room is bound, fake signaling and chat
 * clients are supplied through factories, and their recorded callbacks are fired from worker
 * threads the way a relay would fire them. The checks cover how messages are parsed and filtered
 * by sender, line and room, and whether they reach the per-operation handlers on the GUI thread in
 * arrival order. Further checks cover replies and peer sends, bans, link loss with timed retries
 * and the student notice, refused log-ins, and malformed or random input. The manager and chat
 * manager are singletons shared by every test, so SetUp installs fresh fakes and short timings,
 * and TearDown resets handlers, factory, timing and notice. Most tests call start() before
 * touching signalingClient, since the fake only exists once initializeSignaling has asked the
 * factory for it.
 */
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVClassControlRules.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVSignalingConstants.h"
#include "support/MockIMClient.h"
#include "support/MockSignalingClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::SaveArg;

// The student's own uid. Own-account filters on the signaling paths compare sender strings against
// it.
constexpr qint64 kOwnUid = 100;
// The teacher's uid. Except for page turns and strokes, senders other than this one have their
// class-control operations ignored and logged.
constexpr qint64 kTeacherUid = 200;

// Collects console lines while a test runs (GUI thread and worker threads alike).
class ConsoleCapture
{
public:
    // The list is static and cleared here, so each capture starts empty, and two captures alive at
    // once share one list.
    ConsoleCapture()
    {
        s_lines.clear();
        // A QtMessageHandler is a plain function pointer, so the lambda cannot capture; it reaches
        // the list through static storage instead.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            // Messages are logged from worker threads as well as the GUI thread, so appends are
            // serialized on one static mutex.
            static QMutex mutex;
            QMutexLocker locker(&mutex);
            s_lines.append(message);
        });
    }
    // Puts back whatever handler was active before, so captures nested in a loop must end in the
    // reverse order of their creation.
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy of the lines gathered so far, so later logging does not change a list a test
    // is already inspecting.
    QStringList lines() const { return s_lines; }

private:
    // An inline static member so the capture-less handler can name it without a separate
    // definition.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// One handler call, as a handler saw it.
struct HandlerCall
{
    // The operation name the handler was installed for, not the one parsed from the text.
    QString handler;
    // The sender string exactly as the delivering path passed it to the handler.
    QString account;
    ZUVSignalingModel signaling;
    // The thread the handler ran on, compared against the GUI thread to prove the hop happened.
    const QThread *thread = nullptr;
};

// A class-control message as a teacher's client writes it.
QString message(const QString &operation, const QJsonValue &parameter = QStringLiteral("p"), qint64 uid = 0,
    const QString &subOperation = QStringLiteral("open"))
{
    // Builds compact JSON with version and platform fixed; with only the operation given, the
    // inner object carries sub-operation "open", parameter "p" and uid 0. Callers vary the
    // parameter type (string or array) to probe how opParam2 is mapped.
    const QJsonObject object {{"opVersion", "9.9"}, {"platform", "Win"}, {"opType1", operation},
        {"opParam1", QJsonObject {{"opType2", subOperation}, {"opParam2", parameter}, {"uID", uid}}}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Runs `work` on a thread of its own and waits for it, as the signaling client calls back.
template<typename Fn>
void onWorkerThread(Fn work)
{
    // join() blocks until the callback has finished, so on return any work it posted to the GUI
    // thread is queued but not yet run.
    std::thread worker(work);
    worker.join();
}

// Lets the GUI thread run every hop queued so far.
void runQueuedHops()
{
    // Delivers the events already posted to this thread, then lets the event loop handle anything
    // those produced, so queued handler calls have run afterwards.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The live connection bound to a room (own uid 100, teacher 200) with a fake signaling client
// and a fake chat client; both transports started.
class ClassControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The listener pointers are saved from whatever the manager registers on the mock;
        // chatClient stays a non-owning pointer once the mock is moved into the chat manager.
        auto chat = std::make_unique<NiceMock<MockIMClient>>();
        chatClient = chat.get();
        ON_CALL(*chatClient, addChatListener(_)).WillByDefault(SaveArg<0>(&chatListener));
        ON_CALL(*chatClient, addChatroomListener(_)).WillByDefault(SaveArg<0>(&chatroomListener));
        ON_CALL(*chatClient, addLoginListener(_)).WillByDefault(SaveArg<0>(&loginListener));
        // The link tests read this log file back, so the temporary directory must exist before the
        // path is set.
        ASSERT_TRUE(logDir.isValid());
        ZUVWrite::setupFilePath(logDir.path(), "log.txt");
        // Short waits, so a test sees several attempts and the notice.
        manager()->setLinkTiming({{20, 40, 80, 160}, 1500});
        // The ON_CALLs above are set first, so listener registrations made from here on are saved
        // into the fixture.
        ZUVIMManager::shareManager().setClient(std::move(chat));

        // Each initializeSignaling asks the factory again, so signalingClient tracks the newest
        // fake; captureCallbacks keeps the callbacks the manager installs, so tests can fire them
        // later.
        manager()->setSignalingClientFactory([this](const QString &) {
            auto fake = std::make_unique<NiceMock<MockSignalingClient>>();
            fake->captureCallbacks();
            signalingClient = fake.get();
            return fake;
        });
        // The manager singleton keeps handlers set by the previous test, so they are cleared
        // before this test binds its room.
        clearHandlers();
        // Class-line type 1 makes replies go over the signaling channel; type 2 would send them to
        // the chat room instead.
        ZUVUser::getUserInfo()->setQjType(1);
        // Binding comes last so initializeSignaling and initializeIM later read this room's ids,
        // key and token.
        bindRoom(kOwnUid, kTeacherUid);
    }

    void TearDown() override
    {
        // Flushes hops still queued from this test while its handlers are in place, so none lands
        // in the next test.
        runQueuedHops();
        clearHandlers();
        // Drops the fake client while its test still runs.
        manager()->setSignalingClientFactory([](const QString &) { return nullptr; });
        // With the factory returning null, re-initializing makes the manager give up the fake it
        // still holds while this test's objects exist.
        manager()->initializeSignaling();
        manager()->setSignalingClientFactory(nullptr);
        // An empty timing and a null notice keep this test's short waits and lambda from reaching
        // the next test.
        manager()->setLinkTiming({});
        manager()->setLinkNotice(nullptr);
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // Replaces whatever room was bound before. The own uid is stored as a decimal string and the
    // teacher as a number, and both feed the account filters.
    static void bindRoom(qint64 ownUid, qint64 teacherUid)
    {
        auto room = std::make_shared<ZUVRoomModel>();
        room->setUid(QString::number(ownUid));
        ZUVUserModel teacher;
        teacher.setUid(teacherUid);
        room->setTeacher(teacher);
        room->setRoomid("r1");
        room->setChannel_name("ch1");
        room->setSignaling_key("sig-key");
        room->setYunXinToken("chat-token");
        manager()->bindingRoomInfo(room);
    }

    // Both transports started, and both links made at their first attempt.
    void start()
    {
        // Chat log-in and room entry complete at once with no error, since {} is an empty optional
        // error.
        ON_CALL(*chatClient, login(_, _, _)).WillByDefault([](auto, auto, ZUVIMCompletion done) { done({}); });
        ON_CALL(*chatClient, enterChatroom(_, _)).WillByDefault([](auto, ZUVIMCompletion done) { done({}); });
        manager()->initializeSignaling();
        manager()->initializeIM();
        // The factory only sets signalingClient during initializeSignaling, so a null here means
        // the manager never asked for a client.
        ASSERT_NE(signalingClient, nullptr);
        // The callback is copied out first, so the worker thread calls a copy rather than reaching
        // into the mock.
        const auto loggedIn = signalingClient->callbacks().loginSuccess;
        // The success arrives on a worker thread, as from the relay; the link is only marked up
        // once the hop runs below.
        onWorkerThread([&] { loggedIn(9, 1); });
        runQueuedHops();
        ASSERT_TRUE(manager()->isSignalingLinkUp() && manager()->isChatLinkUp());
    }

    static void clearHandlers()
    {
        // setter.second is a pointer to a member function; ->* applies it to the singleton with a
        // null handler.
        for (auto setter : allSetters())
            (manager()->*setter.second)(nullptr);
        manager()->setAccountDidBanned(nullptr);
        manager()->setSignalingLoginSuccess(nullptr);
        manager()->setSignalingLoginFailed(nullptr);
    }

    using Setter = void (ZUVLiveVideoManager::*)(ZUVLiveVideoManager::SignalingResponse);
    // The eleven handlers in the order the dispatcher tests them, by the operation they serve.
    static QList<std::pair<QString, Setter>> allSetters()
    {
        // The order matches the dispatcher's, and tests iterate over it and compare handler names
        // against it.
        return {
            {OPTION_TYPE1_EXIT, &ZUVLiveVideoManager::setSignaingResponseExit},
            {OPTION_TYPE1_PPT, &ZUVLiveVideoManager::setSignaingResponseWebPPTMessage},
            {OPTION_TYPE1_WHITEBOARD, &ZUVLiveVideoManager::setSignaingResponseWebWhiteBoardMessage},
            {OPTION_TYPE1_SHARETEACHER, &ZUVLiveVideoManager::setSignaingResponseSharedScreen},
            {OPTION_TYPE1_SHARESTUDENT, &ZUVLiveVideoManager::setSignaingResponseSharedStudent},
            {OPTION_TYPE1_All_SHARESTUDENT, &ZUVLiveVideoManager::setSignaingResponseSharedAllStudent},
            {OPTION_TYPE1_STUDENGSHOW, &ZUVLiveVideoManager::setSignaingResponseStudentShow},
            {OPTION_TYPE1_MICROPHONE_REQUEST, &ZUVLiveVideoManager::setSignaingResponseMicrophone},
            {OPTION_TYPE1_BRUSH_REQUEST, &ZUVLiveVideoManager::setSignaingResponseBrush},
            {OPTION_TYPE1_CAMERA, &ZUVLiveVideoManager::setSignaingResponseCamera},
            {OPTION_TYPE1_CODING, &ZUVLiveVideoManager::setSignaingResponseCoding},
        };
    }

    // Installs every handler but `except`; each one records its call under its operation's name.
    void installHandlers(const QString &except = {})
    {
        // Leaving out the `except` handler lets a test check that a recognized operation with no
        // handler calls nothing.
        for (const auto &[operation, setter] : allSetters()) {
            if (operation == except)
                continue;
            (manager()->*setter)([this, name = operation](const QString &account, const ZUVSignalingModel &signaling) {
                // The name is captured by value because the loop variable is gone by the time the
                // handler runs; the current thread is recorded for the GUI-thread checks.
                calls.append({name, account, signaling, QThread::currentThread()});
            });
        }
    }

    // Handler names in the order they were called, which lets tests compare whole sequences.
    QStringList calledHandlers() const
    {
        QStringList names;
        for (const HandlerCall &call : calls)
            names.append(call.handler);
        return names;
    }

    // The three ways a message arrives.
    void channelMessage(const QString &account, const QString &text)
    {
        // Channel "ch1" is the bound room's channel name; the callback runs on a worker thread and
        // the hop is then flushed.
        const auto deliver = signalingClient->callbacks().channelMessage;
        onWorkerThread([&] { deliver("ch1", account, 7, text); });
        runQueuedHops();
    }
    void peerMessage(const QString &account, const QString &text)
    {
        const auto deliver = signalingClient->callbacks().peerMessage;
        onWorkerThread([&] { deliver(account, 7, text); });
        runQueuedHops();
    }
    void chatMessage(const QString &account, const QString &text)
    {
        // Delivered directly on the calling thread, since the chat client already calls back on
        // the GUI thread. Session "r1" with type 2 is the class room; other sessions are ignored.
        chatListener->onRecvMessages({ZUVIMMessage {text, account, ZUVIMSession {"r1", 2}}});
        runQueuedHops();
    }

    // Points at the fake most recently made by the factory; it is owned by the manager.
    NiceMock<MockSignalingClient> *signalingClient = nullptr;
    MockIMClient *chatClient = nullptr;
    ZUVIMChatListener *chatListener = nullptr;
    ZUVIMChatroomListener *chatroomListener = nullptr;
    ZUVIMLoginListener *loginListener = nullptr;
    // Filled by the handlers from installHandlers, in the order the dispatcher called them.
    QList<HandlerCall> calls;
    // Holds the daily log for the fixture's lifetime; its path is given to ZUVWrite in SetUp.
    QTemporaryDir logDir;
};

// The daily log's lines about the links, without date and time.
QStringList linkLogLines()
{
    // A log that does not exist yet simply gives no lines.
    QFile file(ZUVWrite::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Only link lines are kept. section(' ', 2) drops the first two space-separated fields, so
        // "A B signaling: connection to the relay lost" becomes "signaling: connection to the
        // relay lost".
        if (line.contains("connection to the relay"))
            lines.append(line.section(' ', 2));
    }
    return lines;
}

TEST_F(ClassControlTest, StartsSignalingWithCallbacksInPlaceThenLogsInAndJoinsWithoutWaiting)
{
    // The app id is set first so the factory can check it receives the same string.
    manager()->setAgora_appID("app-1");
    auto fake = std::make_unique<MockSignalingClient>();
    fake->captureCallbacks();
    MockSignalingClient *client = fake.get();
    // The factory hands ownership of the fake to the manager once; client stays usable as a plain
    // pointer.
    manager()->setSignalingClientFactory([&fake](const QString &appId) {
        EXPECT_EQ(appId, "app-1");
        return std::move(fake);
    });
    quint32 loggedInAs = 0;
    manager()->setSignalingLoginSuccess([&loggedInAs](quint32 uid) { loggedInAs = uid; });
    {
        // Every callback setter must come before login(), because the relay may answer while
        // login() is still running.
        InSequence order;
        EXPECT_CALL(*client, setOnLoginSuccess(_));
        EXPECT_CALL(*client, setOnLoginFailed(_));
        EXPECT_CALL(*client, setOnLogout(_));
        EXPECT_CALL(*client, setOnMessageInstantReceive(_));
        EXPECT_CALL(*client, setOnMessageChannelReceive(_));
        // The relay may answer the log-in before login() has even returned.
        EXPECT_CALL(*client, login(QString("app-1"), QString("100"), QString("sig-key"), 0u, QString(""), 30, 5))
            .WillOnce([client] { onWorkerThread([client] { client->callbacks().loginSuccess(42, 1); }); });
        // The join follows login directly in the sequence, without waiting for the success hop.
        EXPECT_CALL(*client, channelJoin(QString("ch1")));
    }
    // No send-success handler is installed at start-up; that happens only when a peer send is
    // made.
    EXPECT_CALL(*client, setOnMessageSendSuccess(_)).Times(0);

    manager()->initializeSignaling();
    EXPECT_EQ(manager()->signaling(), client);
    // A queued answer means the success handler only runs when the GUI thread processes the hop.
    EXPECT_EQ(loggedInAs, 0u) << "the log-in answer reaches the GUI thread through the queue";
    runQueuedHops();
    EXPECT_EQ(loggedInAs, 42u);
}

TEST_F(ClassControlTest, EntersTheChatRoomAfterTheLogInWhateverItsResult)
{
    // The same steps run once with a successful log-in and once with a failed one.
    for (const std::optional<ZUVIMError> &result :
        {std::optional<ZUVIMError>(), std::optional(ZUVIMError {1, "connection to the relay lost"})}) {
        ConsoleCapture console;
        ZUVIMCompletion loggedIn;
        {
            InSequence order;
            // The completion is saved rather than called, so the test decides when and how the
            // log-in finishes.
            EXPECT_CALL(*chatClient, login(QString("100"), QString("chat-token"), _)).WillOnce(SaveArg<2>(&loggedIn));
            EXPECT_CALL(*chatClient, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "r1"), _));
        }
        manager()->initializeIM();
        EXPECT_EQ(manager()->imManager(), &ZUVIMManager::shareManager());
        ASSERT_TRUE(loggedIn);
        // Calling the saved completion is what triggers the room entry expected above; the logged
        // line holds the error text, or nothing on success.
        loggedIn(result);
        EXPECT_TRUE(console.lines().contains(
            QStringLiteral("IM login error message:%1").arg(result ? result->userInfo() : QString())));
        ::testing::Mock::VerifyAndClearExpectations(chatClient);
    }
}

TEST_F(ClassControlTest, SignalingAccountIsThe32BitIdAndChatAccountThe64BitId)
{
    struct Case
    {
        qint64 uid;
        QString signalingAccount;
        QString chatAccount;
    };
    // The signaling account is the uid cut to signed 32 bits: 2147483648 becomes "-2147483648" and
    // 4294967396 (2^32 + 100) becomes "100". The chat account keeps all 64 bits.
    for (const Case &c : {Case {100, "100", "100"}, Case {2147483647, "2147483647", "2147483647"},
             Case {2147483648LL, "-2147483648", "2147483648"}, Case {4294967396LL, "100", "4294967396"}}) {
        bindRoom(c.uid, kTeacherUid);
        QString signalingAccount;
        QString chatAccount;
        // This fake records no callbacks; only the account passed to login matters here.
        manager()->setSignalingClientFactory([&signalingAccount](const QString &) {
            auto fake = std::make_unique<NiceMock<MockSignalingClient>>();
            EXPECT_CALL(*fake, login(_, _, _, _, _, _, _)).WillOnce(SaveArg<1>(&signalingAccount));
            return fake;
        });
        EXPECT_CALL(*chatClient, login(_, _, _)).WillOnce(SaveArg<0>(&chatAccount));
        manager()->initializeSignaling();
        manager()->initializeIM();
        EXPECT_EQ(signalingAccount, c.signalingAccount) << c.uid;
        EXPECT_EQ(chatAccount, c.chatAccount) << c.uid;
    }
}

TEST_F(ClassControlTest, EachOperationReachesItsOwnHandlerOnTheGuiThread)
{
    start();
    installHandlers();
    for (const auto &row : allSetters()) {
        calls.clear();
        // Even when called on the GUI thread, dispatch goes through the queue, so no handler has
        // run yet.
        manager()->responseMessage(message(row.first), "200");
        EXPECT_TRUE(calls.isEmpty()) << "handlers run only from the GUI thread's queue";
        runQueuedHops();
        // Exactly one handler runs, and it is the one registered for this operation.
        ASSERT_EQ(calledHandlers(), QStringList {row.first});
        EXPECT_EQ(calls.front().account, "200");
        EXPECT_EQ(calls.front().signaling.opType1(), row.first);
        EXPECT_EQ(calls.front().signaling.opParam1().opType2(), "open");
        EXPECT_EQ(calls.front().thread, QThread::currentThread());
    }
}

TEST_F(ClassControlTest, UnknownMissingOrUninstalledOperationsCallNothing)
{
    start();
    // The camera handler is left out on purpose, so the last text is a known operation with
    // nothing to call.
    installHandlers(OPTION_TYPE1_CAMERA);
    // Covered here: an operation that has no handler, two strings that match no operation
    // constant, a record without opType1, and camera.
    const QStringList texts {
        message(OPTION_TYPE1_MICROPHONE_RESPONSE),
        message("Exit"),
        message("whiteboard"),
        QStringLiteral(R"({"opParam1": {"opType2": "open"}})"),
        message(OPTION_TYPE1_CAMERA),
    };
    for (const QString &text : texts)
        manager()->responseMessage(text, "200");
    runQueuedHops();
    EXPECT_TRUE(calls.isEmpty()) << calledHandlers().join(", ").toStdString();
}

TEST_F(ClassControlTest, RequestsCarryTheirRawListAndOtherOperationsTheirText)
{
    start();
    installHandlers();
    // A request's parameter is a list of user objects; the first entry is the student's own uid.
    const QJsonArray users {QJsonObject {{"uID", 100}}, QJsonObject {{"uID", 300}}};
    // Mixed element types show the list is passed on as it stands, without filtering out
    // non-objects.
    const QJsonArray odd {1, "two", QJsonObject {{"uID", 3}}, QJsonArray {}};
    struct Case
    {
        QString text;
        QVariant expected;
    };
    const QList<Case> cases {
        {message(OPTION_TYPE1_MICROPHONE_REQUEST, users), users.toVariantList()},
        {message(OPTION_TYPE1_BRUSH_REQUEST, users), users.toVariantList()},
        {message(OPTION_TYPE1_BRUSH_REQUEST, odd), odd.toVariantList()},
        {message(OPTION_TYPE1_CAMERA, "text"), QStringLiteral("text")},
        {message(OPTION_TYPE1_PPT, "{\"page\":3}"), QStringLiteral("{\"page\":3}")},
        // "opParam1" that is not an object: the record as mapped.
        {QStringLiteral(R"({"opType1": "microphone_request", "opParam1": [{"uID": 1}]})"), QVariant()},
        {QStringLiteral(R"({"opType1": "brush_request", "opParam1": "x"})"), QVariant()},
    };
    for (const Case &c : cases) {
        calls.clear();
        manager()->responseMessage(c.text, "200");
        runQueuedHops();
        // The handler is still called once when opParam1 is not an object, and opParam2 is then an
        // empty QVariant.
        ASSERT_EQ(calls.size(), 1) << c.text.toStdString();
        EXPECT_EQ(calls.front().signaling.opParam1().opParam2(), c.expected) << c.text.toStdString();
    }
}

TEST_F(ClassControlTest, SignalingPathsDropOwnAndEmptyTextsAndTheChatRoomOnlyEmptyOnes)
{
    // Here the teacher is the student's own account, so only the own-account filter can drop its messages.
    bindRoom(kOwnUid, kOwnUid);
    start();
    installHandlers();
    const QString request = message(OPTION_TYPE1_MICROPHONE_REQUEST, QJsonArray {QJsonObject {{"uID", 100}}});
    struct Case
    {
        const char *path;
        QString account;
        QString text;
        bool dispatched;
    };
    // The channel path drops the own account, even with a leading space, and empty texts. The peer
    // path drops the own account. The chat path drops only empty texts, so an exit from "100" is
    // still dispatched.
    const QList<Case> cases {
        {"channel", "100", message(OPTION_TYPE1_EXIT), false},
        {"channel", " 100", message(OPTION_TYPE1_EXIT), false},
        {"channel", "300", QString(), false},
        {"channel", "300", message(OPTION_TYPE1_PPT, "3", 0, OPTION_TYPE2_GOPAGE), true},
        {"peer", "100", request, false},
        {"peer", "300", QString(), false},
        {"chat", "100", message(OPTION_TYPE1_EXIT), true},
        {"chat", "300", QString(), false},
        {"chat", "300", message(OPTION_TYPE1_PPT, "3", 0, OPTION_TYPE2_GOPAGE), true},
    };
    for (const Case &c : cases) {
        calls.clear();
        const QString path = QString::fromLatin1(c.path);
        if (path == "channel")
            channelMessage(c.account, c.text);
        else if (path == "peer")
            peerMessage(c.account, c.text);
        else
            chatMessage(c.account, c.text);
        // Each case expects at most one call, since each delivers exactly one text.
        EXPECT_EQ(calls.size(), c.dispatched ? 1 : 0) << c.path << " from '" << c.account.toStdString() << "'";
    }
}

TEST_F(ClassControlTest, ChannelTextIsLoggedOnArrivalAndAgainByTheDispatcher)
{
    start();
    installHandlers();
    const QString text = message(OPTION_TYPE1_PPT);
    // The same line is written when a channel text arrives and again when the dispatcher handles
    // it, with sender 300.
    const QString line = QStringLiteral("接收到来自Channel 300，的超级好消息 %1").arg(text);
    struct Case
    {
        const char *path;
        int lines;
    };
    // Counts: channel writes the line twice, chat once through the dispatcher, and peer, which
    // carries a different text, not at all.
    for (const Case &c : {Case {"channel", 2}, Case {"chat", 1}, Case {"peer", 0}}) {
        ConsoleCapture console;
        const QString path = QString::fromLatin1(c.path);
        if (path == "channel")
            channelMessage("300", text);
        else if (path == "chat")
            chatMessage("300", text);
        else
            peerMessage("300", message(OPTION_TYPE1_MICROPHONE_REQUEST, QJsonArray {}));
        EXPECT_EQ(console.lines().count(line), c.lines) << c.path;
    }
}

TEST_F(ClassControlTest, OnlyTheMicrophoneRequestIsTakenAsAPeerMessage)
{
    start();
    installHandlers();
    const QJsonArray users {QJsonObject {{"uID", 100}}};
    // Every operation is sent as a peer message with a user list; only the microphone request may
    // reach its handler.
    for (const auto &row : allSetters())
        peerMessage("200", message(row.first, users));
    ASSERT_EQ(calledHandlers(), QStringList {OPTION_TYPE1_MICROPHONE_REQUEST});
    EXPECT_EQ(calls.front().account, "200");
    // The list reaches the handler as a variant list, as on the other paths.
    EXPECT_EQ(calls.front().signaling.opParam1().opParam2(), users.toVariantList());
    EXPECT_EQ(calls.front().thread, QThread::currentThread());
}

TEST_F(ClassControlTest, OperationsOtherThanPageRelaysAreTakenOnlyFromTheTeacher)
{
    start();
    installHandlers();
    struct Case
    {
        QString account;
        bool teacher;
    };
    // Accepted forms of 200 show a numeric comparison after trimming: " 200 ", "+200" and "0200"
    // count as the teacher, while "200abc", "2.0e2", "abc" and "" do not, nor does the own uid
    // 100.
    const QList<Case> senders {{"200", true}, {" 200 ", true}, {"+200", true}, {"300", false}, {"100", false},
        {"200abc", false}, {"abc", false}, {"", false}, {"0200", true}, {"2.0e2", false}};
    for (const Case &sender : senders) {
        for (const auto &row : allSetters()) {
            calls.clear();
            ConsoleCapture console;
            // The default sub-operation "open" is used, so PPT and whiteboard are teacher-only
            // here as well.
            chatMessage(sender.account, message(row.first));
            const bool expected = sender.teacher;
            EXPECT_EQ(calls.size(), expected ? 1 : 0)
                << row.first.toStdString() << " from '" << sender.account.toStdString() << "'";
            if (!expected) {
                // Every rejected message leaves one log line naming the operation and the sender
                // as received.
                EXPECT_TRUE(console.lines().contains(
                    QStringLiteral("class control: \"%1\" from %2 ignored, only the teacher may send it")
                        .arg(row.first, sender.account)));
            }
        }
    }
}

// What students' own pages relay, page turns and strokes, is taken from anyone in the room; the
// same operations with any other sub-operation only from the teacher.
TEST_F(ClassControlTest, OnlyPageTurnsAndStrokesAreTakenFromClassmates)
{
    start();
    installHandlers();
    struct Case
    {
        QString operation;
        QString subOperation;
        bool fromClassmate;
    };
    // Only PPT with goPage and whiteboard with draw are taken from a classmate; other pairings,
    // even with the same words, need the teacher.
    for (const Case &c : {Case {OPTION_TYPE1_PPT, "goPage", true}, Case {OPTION_TYPE1_WHITEBOARD, "draw", true},
             Case {OPTION_TYPE1_PPT, "open", false}, Case {OPTION_TYPE1_PPT, "close", false},
             Case {OPTION_TYPE1_WHITEBOARD, "open", false}, Case {OPTION_TYPE1_WHITEBOARD, "close", false},
             Case {OPTION_TYPE1_PPT, "draw", false}, Case {OPTION_TYPE1_WHITEBOARD, "goPage", false},
             Case {OPTION_TYPE1_CODING, "goPage", false}}) {
        const QString text = message(c.operation, QStringLiteral("p"), 0, c.subOperation);
        for (const QString &account : {QStringLiteral("300"), QStringLiteral("200")}) {
            calls.clear();
            chatMessage(account, text);
            // Each sender tries both the chat path and the channel path, so an accepted text gives
            // two calls.
            channelMessage(account, text);
            const bool expected = account == QLatin1String("200") || c.fromClassmate;
            EXPECT_EQ(calls.size(), expected ? 2 : 0)
                << c.operation.toStdString() << " " << c.subOperation.toStdString() << " from "
                << account.toStdString();
        }
    }
}

// The signaling line writes an account as a 32-bit number, the chat room as the full id: a
// teacher (or own user) of 2^31 or more is recognised in the form of the line the text came on.
TEST_F(ClassControlTest, AccountsAreComparedInTheFormTheirLineWritesThem)
{
    struct Case
    {
        const char *path;
        QString account;
        bool dispatched;
    };
    // The own uid 2^31 + 1 reads as -2147483647 on signaling, and the teacher 2^31 reads as
    // -2147483648; the chat room uses the full numbers.
    bindRoom(2147483649LL, 2147483648LL);
    start();
    installHandlers();
    // The teacher is recognized only in the form native to each path; the other path's form does
    // not match.
    for (const Case &c : {Case {"channel", "-2147483648", true}, Case {"chat", "2147483648", true},
             Case {"channel", "2147483648", false}, Case {"chat", "-2147483648", false},
             // The own account on the signaling line: never taken back.
             Case {"channel", "-2147483647", false}}) {
        calls.clear();
        const QString text = message(OPTION_TYPE1_CODING);
        if (QLatin1String(c.path) == QLatin1String("channel"))
            channelMessage(c.account, text);
        else
            chatMessage(c.account, text);
        EXPECT_EQ(calls.size(), c.dispatched ? 1 : 0) << c.path << " from " << c.account.toStdString();
    }
    // isOwnAccount compares in the 32-bit form: "-2147483647" matches uid 2147483649, and its
    // 64-bit decimal form does not.
    EXPECT_TRUE(ZUVClassControlRules::isOwnAccount("-2147483647", 2147483649LL));
    EXPECT_FALSE(ZUVClassControlRules::isOwnAccount("2147483649", 2147483649LL));
}

TEST_F(ClassControlTest, ABanOnSignalingOrAChatRoomKickCallsTheBanOnce)
{
    start();
    int bans = 0;
    manager()->setAccountDidBanned([&bans] { ++bans; });
    // Neither neighbouring codes, 0, nor the negated code counts as a ban.
    for (int code : {101, 102, 0, -103, 104}) {
        onWorkerThread([this, code] { signalingClient->callbacks().logout(code); });
        runQueuedHops();
    }
    EXPECT_EQ(bans, 0);
    // Log-out code 103 is the one treated as a ban; it reaches the ban callback after one hop.
    onWorkerThread([this] { signalingClient->callbacks().logout(103); });
    runQueuedHops();
    EXPECT_EQ(bans, 1);

    // The chat client already delivers on the GUI thread: no hop.
    chatroomListener->onChatroomBeKicked(ZUVIMChatroomBeKickedResult {"r1", 1});
    EXPECT_EQ(bans, 2);
}

TEST_F(ClassControlTest, ALogInFailureReachesItsCallbackOnTheGuiThread)
{
    start();
    int failure = 0;
    const QThread *thread = nullptr;
    // The callback records the code and its thread, so both the value and the hop can be checked.
    manager()->setSignalingLoginFailed([&](int code) {
        failure = code;
        thread = QThread::currentThread();
    });
    ConsoleCapture console;
    onWorkerThread([this] { signalingClient->callbacks().loginFailed(1); });
    runQueuedHops();
    EXPECT_EQ(failure, 1);
    EXPECT_EQ(thread, QThread::currentThread());
    // The failure is logged with its code as well as passed on.
    EXPECT_TRUE(console.lines().contains("signaling login failed, code 1"));
}

TEST_F(ClassControlTest, RepliesGoOverTheTransportOfTheClassLineReadOnEverySend)
{
    start();
    struct Case
    {
        qint64 qjType;
        int channelSends;
        int roomSends;
    };
    // Type 1 sends on the channel, type 2 to room "r1" as session type 2, and 0 or 3 sends
    // nowhere. The final case repeats type 1 to show the type is read again at each send.
    for (const Case &c : {Case {1, 1, 0}, Case {2, 0, 1}, Case {0, 0, 0}, Case {3, 0, 0}, Case {1, 1, 0}}) {
        ZUVUser::getUserInfo()->setQjType(c.qjType);
        EXPECT_CALL(*signalingClient, messageChannelSend(QString("ch1"), QString("reply"), QString()))
            .Times(c.channelSends);
        EXPECT_CALL(*chatClient,
            sendMessage(Field(&ZUVIMMessage::text, "reply"),
                AllOf(Field(&ZUVIMSession::sessionId, "r1"), Field(&ZUVIMSession::sessionType, 2)), _))
            .Times(c.roomSends);
        ConsoleCapture console;
        manager()->sendMessageChannelMsg("reply");
        // The send is logged whatever the line type, including types that send nothing.
        EXPECT_TRUE(console.lines().contains("发送信令消息 msg = reply"));
        ::testing::Mock::VerifyAndClearExpectations(signalingClient);
        ::testing::Mock::VerifyAndClearExpectations(chatClient);
    }
}

TEST_F(ClassControlTest, SendResultsOfTheLatestSendReachTheGuiThread)
{
    start();
    QStringList heard;
    // The success and error callbacks given here are kept until a later send replaces them.
    manager()->sendMessageChannelMsg(
        "first", [&heard](const QString &id) { heard.append("first ok " + id); },
        [&heard](const QString &id, int code) { heard.append(QStringLiteral("first error %1 %2").arg(id).arg(code)); });
    onWorkerThread([this] {
        signalingClient->callbacks().sendSuccess("m1");
        signalingClient->callbacks().sendError("m2", 404);
    });
    // The results arrive on a worker and wait in the queue until the GUI thread runs.
    EXPECT_TRUE(heard.isEmpty());
    runQueuedHops();
    EXPECT_EQ(heard, (QStringList {"first ok m1", "first error m2 404"}));

    // A send without callbacks replaces them: nobody hears its result.
    heard.clear();
    manager()->sendMessageChannelMsg("second");
    onWorkerThread([this] { signalingClient->callbacks().sendSuccess("m3"); });
    runQueuedHops();
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(ClassControlTest, PeerSenderSkipsTheOwnUserAndWritesEachAccountAs32Bit)
{
    start();
    QList<ZUVUserModel> people;
    // The list holds a classmate, the own user and a uid that cuts to 100 in 32 bits.
    for (qint64 uid : {qint64(300), kOwnUid, qint64(4294967396LL)}) {
        ZUVUserModel person;
        person.setUid(uid);
        people.append(person);
    }
    {
        InSequence order;
        EXPECT_CALL(*signalingClient, messageInstantSend(QString("300"), 0u, QString("hi"), QString()));
        // This "100" comes from 4294967396 cut to 32 bits; the real own uid 100 was skipped, so
        // only two sends happen.
        EXPECT_CALL(*signalingClient, messageInstantSend(QString("100"), 0u, QString("hi"), QString()));
        // The result callbacks are installed after the sends, and they are passed null here.
        EXPECT_CALL(*signalingClient, setOnMessageSendSuccess(_));
        EXPECT_CALL(*signalingClient, setOnMessageSendError(_));
    }
    ConsoleCapture console;
    manager()->sendMessageSynEventWithAccounts(people, "hi", "unused", nullptr, nullptr);
    EXPECT_TRUE(console.lines().contains("发送信令消息的 account = 300, message: hi"));

    EXPECT_CALL(*signalingClient, messageInstantSend(_, _, _, _)).Times(0);
    // An empty list sends nothing.
    manager()->sendMessageSynEventWithAccounts({}, "hi", "unused", nullptr, nullptr);
}

TEST_F(ClassControlTest, ABurstFromTheWorkerReachesTheHandlersInArrivalOrder)
{
    start();
    installHandlers();
    constexpr int kCount = 1000;
    const auto deliver = signalingClient->callbacks().channelMessage;
    onWorkerThread([&] {
        for (int i = 0; i < kCount; ++i) {
            // Odd indexes send PPT and even ones camera; the parameter holds the index, so order
            // can be checked.
            const QString operation = i % 2 ? OPTION_TYPE1_PPT : OPTION_TYPE1_CAMERA;
            deliver("ch1", "200", 7, message(operation, QString::number(i)));
        }
    });
    // All thousand texts were posted before any was handled; one flush runs them in the order
    // posted.
    runQueuedHops();
    ASSERT_EQ(calls.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(calls[i].signaling.opParam1().opParam2().toString(), QString::number(i));
        EXPECT_EQ(calls[i].thread, QThread::currentThread());
    }
}

TEST_F(ClassControlTest, BadTextsAreDroppedAndTheValidOnesAroundThemStillArrive)
{
    start();
    installHandlers();
    // Nesting 100000 arrays deep, well past the JSON reader's depth limit.
    const QString deep = QString("[").repeated(100000) + QString("]").repeated(100000);
    const QString deepObject = QStringLiteral("{\"opType1\":\"exit\",\"opParam1\":") + QString("{\"a\":").repeated(5000)
        + "1" + QString("}").repeated(5000) + "}";
    const QStringList bad {
        "not json",
        "[1, 2, 3]",
        "42",
        "\"exit\"",
        "null",
        "{\"opType1\": 7}",
        "{\"opType1\": [\"exit\"]}",
        "{\"opType1\": \"exit\"",
        deep,
        QString(1 << 20, QChar('x')),
        QString::fromUtf8("{\"opType1\":\"\xff\xfe\"}"),
    };
    // The console is captured before sending, because the bad texts are logged as they arrive.
    ConsoleCapture console; // keeps the megabyte lines out of the test log
    int sent = 0;
    for (const QString &text : bad) {
        channelMessage("200", text);
        peerMessage("200", text);
        chatMessage("200", text);
        // Each bad text is followed by a valid coding message carrying a running number, so
        // dropped texts must not disturb their neighbours.
        chatMessage("200", message(OPTION_TYPE1_CODING, QString::number(sent++)));
    }
    // Too deep for the JSON reader: no record, nothing called.
    chatMessage("200", deepObject);
    // Only the valid messages arrive, each once and in order; no bad text and not deepObject
    // produced a call.
    ASSERT_EQ(calls.size(), sent);
    for (int i = 0; i < sent; ++i)
        EXPECT_EQ(calls[i].signaling.opParam1().opParam2().toString(), QString::number(i));
}

} // namespace

// Random and mutated texts on every path; the sanitizer build runs this too.
TEST_F(ClassControlTest, TenThousandsOfRandomAndMutatedTextsCrashNothing)
{
    // Handlers are installed directly here rather than with installHandlers, so calls stays empty
    // during the flood.
    start();
    int handled = 0;
    for (const auto &row : allSetters()) {
        (manager()->*row.second)([&handled](const QString &, const ZUVSignalingModel &signaling) {
            // Touch everything a handler reads.
            const ZUVWinSubSignalingModel parameters = signaling.opParam1();
            // Every field is read, and the results are summed, so a bad record would show up as a
            // crash rather than be skipped.
            handled += int(parameters.opParam2().toList().size() + parameters.opParam2().toString().size()
                + parameters.opType2().size() + parameters.uID() % 2);
            ++handled;
        });
    }
    const QJsonArray users {QJsonObject {{"uID", 100}}, QJsonObject {{"uID", 300}}};
    QStringList seeds;
    for (const auto &row : allSetters()) {
        // Two seeds per operation: a text parameter and a user list sent with uid 200.
        seeds.append(message(row.first, "text"));
        seeds.append(message(row.first, users, 200));
    }
    // Fragments include JSON punctuation, an out-of-range number, a number above the 64-bit signed
    // maximum, escaped NUL and lone-surrogate escapes, and a four-byte UTF-8 character.
    const QStringList fragments {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-1e400", "9223372036854775808",
        "\"opType1\"", "\"opParam1\"", "\"opParam2\"", "\"uID\"", "\\u0000", "\\ud800", "{\"opParam2\":[{}]}",
        "\xf0\x9f\x98\x80"};

    // A fixed seed makes every run feed the same texts, so a crash can be reproduced.
    QRandomGenerator random(20261213);
    auto mutate = [&](QString text) {
        // One to four edits per text; the loop stops early if an edit empties the text.
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits && !text.isEmpty(); ++e) {
            const int at = random.bounded(text.size());
            switch (random.bounded(5)) {
            case 0:
                // Any UTF-16 code unit can be written here, including unpaired surrogates.
                text[at] = QChar(ushort(random.bounded(0x10000)));
                break;
            case 1:
                text.truncate(at);
                break;
            case 2:
                text.insert(at, fragments[random.bounded(fragments.size())]);
                break;
            case 3:
                // Removes up to seven characters; a count of zero leaves the text as it was.
                text.remove(at, random.bounded(8));
                break;
            default:
                // Copies up to 39 characters from a random position back into the text,
                // duplicating pieces of structure.
                text.insert(at, text.mid(random.bounded(text.size()), random.bounded(40)));
                break;
            }
        }
        return text;
    };
    auto randomText = [&] {
        QString text;
        // Between zero and 29 fragments, so an empty text is also possible.
        const int pieces = random.bounded(30);
        for (int p = 0; p < pieces; ++p)
            text += fragments[random.bounded(fragments.size())];
        return text;
    };

    ConsoleCapture console; // a hundred thousand lines stay out of the test log
    constexpr int kTexts = 100000;
    const auto deliverChannel = signalingClient->callbacks().channelMessage;
    const auto deliverPeer = signalingClient->callbacks().peerMessage;
    QStringList batch;
    for (int i = 0; i < kTexts; ++i) {
        // Odd indexes mutate a valid seed and even ones build text from fragments.
        batch.append(i % 2 ? mutate(seeds[random.bounded(seeds.size())]) : randomText());
        // Texts are sent in batches of a thousand, so the queue is flushed regularly rather than
        // holding all of them at once.
        if (batch.size() < 1000)
            continue;
        for (const QString &text : std::as_const(batch))
            manager()->responseMessage(text, "200");
        onWorkerThread([&] {
            for (const QString &text : std::as_const(batch)) {
                deliverChannel("ch1", "200", 7, text);
                deliverPeer("200", 7, text);
            }
        });
        runQueuedHops();
        batch.clear();
    }
    // At least some mutated texts stayed valid enough to be dispatched.
    EXPECT_GT(handled, 0);

    // Still working afterwards.
    calls.clear();
    // installHandlers replaces the counting handlers with recording ones.
    installHandlers();
    chatMessage("200", message(OPTION_TYPE1_CODING));
    EXPECT_EQ(calledHandlers(), QStringList {OPTION_TYPE1_CODING});
}

TEST_F(ClassControlTest, ALostSignalingLinkLogsInAgainAsTheSameAccountAndRejoinsTheChannelUntilItIsBack)
{
    start();
    QStringList notices;
    manager()->setLinkNotice([&notices](bool shown) { notices.append(shown ? "shown" : "gone"); });
    // Other log-out codes are no lost link: nothing is tried again.
    EXPECT_CALL(*signalingClient, login(_, _, _, _, _, _, _)).Times(0);
    // Codes 101, 103 and 0 are not a lost link, so no log-in may follow.
    for (int code : {101, 103, 0}) {
        onWorkerThread([this, code] { signalingClient->callbacks().logout(code); });
        runQueuedHops();
    }
    // The wait is longer than the first retry delay, so a wrongly started retry would have shown
    // by now.
    QTest::qWait(100);
    ::testing::Mock::VerifyAndClearExpectations(signalingClient);
    EXPECT_TRUE(linkLogLines().isEmpty());

    // Lost: one try at a time with the same account and token and a single log-in attempt, each
    // followed by the channel join; the relay is away for two tries.
    int tries = 0;
    QStringList order;
    // Retries reuse account "100" and the same key; the last two arguments differ from the first
    // log-in's.
    EXPECT_CALL(*signalingClient, login(_, QString("100"), QString("sig-key"), 0u, QString(""), 0, 0))
        .Times(3)
        .WillRepeatedly([&] {
            order.append("login");
            ++tries;
        });
    EXPECT_CALL(*signalingClient, channelJoin(QString("ch1"))).Times(3).WillRepeatedly([&] {
        order.append("join");
        auto callbacks = signalingClient->callbacks();
        // tries is captured by value after login raised it, so the joins see 1, 2 and 3, and only
        // the third answers with success.
        onWorkerThread([&callbacks, tries] {
            if (tries < 3)
                callbacks.loginFailed(1);
            else
                callbacks.loginSuccess(9, 1);
        });
    });
    // Code 102 is the lost link; the retries run on timers, so the test waits for the log lines.
    onWorkerThread([this] { signalingClient->callbacks().logout(102); });
    ASSERT_TRUE(QTest::qWaitFor([] { return linkLogLines().size() == 2; }, 10000));
    EXPECT_TRUE(manager()->isSignalingLinkUp());
    // Each log-in is followed by a join before the next log-in.
    EXPECT_EQ(order, (QStringList {"login", "join", "login", "join", "login", "join"}));
    EXPECT_EQ(linkLogLines(),
        (QStringList {"signaling: connection to the relay lost", "signaling: connection to the relay restored"}));
    EXPECT_TRUE(notices.isEmpty()) << "back well within the minute";
}

TEST_F(ClassControlTest, ALostChatLinkLogsInAgainAndEntersTheRoomAgainUntilItIsBack)
{
    start();
    ASSERT_NE(loginListener, nullptr);
    // The first try finds the relay away, the second logs in but cannot enter, the third gets in.
    int logins = 0;
    int entries = 0;
    // Login 1 fails; login 2 succeeds but entry 1 fails; login 3 succeeds and entry 2 succeeds.
    // That gives three log-ins and two entries.
    EXPECT_CALL(*chatClient, login(QString("100"), QString("chat-token"), _))
        .Times(3)
        .WillRepeatedly([&](const QString &, const QString &, ZUVIMCompletion done) {
            ++logins;
            done(logins == 1 ? std::optional(ZUVIMError {1, "connection lost"}) : std::nullopt);
        });
    EXPECT_CALL(*chatClient, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "r1"), _))
        .Times(2)
        .WillRepeatedly([&](const ZUVIMChatroomEnterRequest &, ZUVIMCompletion done) {
            ++entries;
            done(entries == 1 ? std::optional(ZUVIMError {1, "connection lost"}) : std::nullopt);
        });
    loginListener->onLinkLost();
    // A second report while a retry is running must not start a second retry.
    loginListener->onLinkLost(); // reported twice, tried once at a time
    ASSERT_TRUE(QTest::qWaitFor([] { return linkLogLines().size() == 2; }, 10000));
    EXPECT_TRUE(manager()->isChatLinkUp());
    EXPECT_EQ(
        linkLogLines(), (QStringList {"IM: connection to the relay lost", "IM: connection to the relay restored"}));
}

TEST_F(ClassControlTest, TheStudentIsToldWhenALinkStaysDownAndTheNoticeGoesOnceItIsBack)
{
    start();
    QStringList notices;
    manager()->setLinkNotice([&notices](bool shown) { notices.append(shown ? "shown" : "gone"); });
    bool relayBack = false;
    int tries = 0;
    // Every join answers from a worker, with a failure until relayBack is set.
    ON_CALL(*signalingClient, channelJoin(_)).WillByDefault([&] {
        ++tries;
        auto callbacks = signalingClient->callbacks();
        onWorkerThread([&callbacks, &relayBack] {
            if (relayBack)
                callbacks.loginSuccess(9, 1);
            else
                callbacks.loginFailed(1);
        });
    });
    onWorkerThread([this] { signalingClient->callbacks().logout(102); });
    // The link stays down past the wait, so the notice appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000));
    EXPECT_EQ(notices, QStringList {"shown"});
    const int triesAtNotice = tries;
    // Retries continue after the notice is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tries > triesAtNotice; }, 10000)) << "stopped trying";

    relayBack = true;
    // Once a log-in succeeds the notice is withdrawn, giving exactly two entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 10000));
    EXPECT_EQ(notices, (QStringList {"shown", "gone"}));
    EXPECT_TRUE(manager()->isSignalingLinkUp());
}

TEST_F(ClassControlTest, LinksThatCannotBeMadeWhenTheClassStartsAreTriedAgainUntilTheyAreBack)
{
    QStringList notices;
    manager()->setLinkNotice([&notices](bool shown) { notices.append(shown ? "shown" : "gone"); });
    // The relay is away for the chat client's first log-in; the second gets in but not into the
    // room; the third enters it.
    int chatLogins = 0;
    int entries = 0;
    EXPECT_CALL(*chatClient, login(QString("100"), QString("chat-token"), _))
        .Times(3)
        .WillRepeatedly([&](const QString &, const QString &, ZUVIMCompletion done) {
            // With the failed first log-in the room entry still follows, so login 1 fails with
            // entry 1, login 2 with entry 2, and login 3 with entry 3, where only the third entry
            // succeeds.
            done(++chatLogins == 1 ? std::optional(ZUVIMError {1, "connection to the relay lost"}) : std::nullopt);
        });
    EXPECT_CALL(*chatClient, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "r1"), _))
        .Times(3)
        .WillRepeatedly([&](const ZUVIMChatroomEnterRequest &, ZUVIMCompletion done) {
            done(++entries < 3 ? std::optional(ZUVIMError {3, "not logged in"}) : std::nullopt);
        });
    manager()->initializeSignaling();
    manager()->initializeIM();
    // No log-in answer has arrived yet, so the link is not counted as up.
    EXPECT_FALSE(manager()->isSignalingLinkUp()) << "not up before its log-in succeeded";

    // The first signaling log-in gives up within its own budget; the next two tries are single
    // log-ins, each followed by the channel join, and the relay is back for the second.
    int signalingTries = 0;
    EXPECT_CALL(*signalingClient, login(_, QString("100"), QString("sig-key"), 0u, QString(""), 0, 0))
        .Times(2)
        .WillRepeatedly([&] { ++signalingTries; });
    EXPECT_CALL(*signalingClient, channelJoin(QString("ch1"))).Times(2).WillRepeatedly([&] {
        auto callbacks = signalingClient->callbacks();
        // The count is captured by value at the join: try 1 fails as unreachable and try 2
        // succeeds.
        onWorkerThread([&callbacks, signalingTries] {
            if (signalingTries < 2)
                callbacks.loginFailed(ZUVSignalingClient::ErrorUnreachable);
            else
                callbacks.loginSuccess(9, 1);
        });
    });
    const auto firstLogInFailed = signalingClient->callbacks().loginFailed;
    // This fails the log-in made by initializeSignaling, which starts the retries.
    onWorkerThread([&] { firstLogInFailed(ZUVSignalingClient::ErrorUnreachable); });

    ASSERT_TRUE(QTest::qWaitFor(
        [] { return manager()->isSignalingLinkUp() && manager()->isChatLinkUp() && linkLogLines().size() == 4; },
        10000))
        << "the links did not come up";
    QStringList lines = linkLogLines();
    // The two links recover independently, so their lines are sorted before comparing.
    lines.sort();
    EXPECT_EQ(lines,
        (QStringList {"IM: connection to the relay lost", "IM: connection to the relay restored",
            "signaling: connection to the relay lost", "signaling: connection to the relay restored"}));
    EXPECT_TRUE(notices.isEmpty()) << "back well within the minute";
}

TEST_F(ClassControlTest, ALinkMadeAtItsFirstAttemptLogsNothingAndALinkMissingSinceTheStartIsToldAfterTheWait)
{
    QStringList notices;
    manager()->setLinkNotice([&notices](bool shown) { notices.append(shown ? "shown" : "gone"); });
    // The handler is set before start() so a wrongly shown notice would be caught.
    start();
    EXPECT_TRUE(linkLogLines().isEmpty());

    // The next class finds the relay away: its chat link never comes, and the student is told
    // once the wait has run from the start of the class.
    ON_CALL(*chatClient, login(_, _, _)).WillByDefault([](auto, auto, ZUVIMCompletion done) {
        done(ZUVIMError {1, "connection to the relay lost"});
    });
    ON_CALL(*chatClient, enterChatroom(_, _)).WillByDefault([](auto, ZUVIMCompletion done) {
        done(ZUVIMError {3, "not logged in"});
    });
    QElapsedTimer sinceStart;
    sinceStart.start();
    // This starts a fresh chat link against a relay that always refuses, so a notice is expected.
    manager()->initializeIM();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000)) << "the student was never told";
    EXPECT_EQ(notices, QStringList {"shown"});
    // The wait is a coarse timer, which Qt may fire up to 5% early.
    EXPECT_GE(sinceStart.elapsed(), 1500 * 95 / 100) << "told before the wait was over";
    // Only the loss is logged, because the link has not come back.
    EXPECT_EQ(linkLogLines(), QStringList {"IM: connection to the relay lost"});

    // The relay comes back: the room is entered and the notice goes.
    ON_CALL(*chatClient, login(_, _, _)).WillByDefault([](auto, auto, ZUVIMCompletion done) { done({}); });
    ON_CALL(*chatClient, enterChatroom(_, _)).WillByDefault([](auto, ZUVIMCompletion done) { done({}); });
    ASSERT_TRUE(QTest::qWaitFor([] { return manager()->isChatLinkUp(); }, 10000)) << "the chat link never came back";
    EXPECT_EQ(notices, (QStringList {"shown", "gone"}));
}

// How the relay refuses the class's token: on either link, at the start of the class or when the
// link comes back after a loss.
struct Refusal
{
    const char *name;
    // Matches the prefix the daily log uses: "signaling" or "IM".
    const char *link; // as the daily log names it
    bool atTheStart;
};

// Makes failure messages show the case name rather than the struct's raw bytes.
void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class ClassControlRefusalTest : public ClassControlTest, public ::testing::WithParamInterface<Refusal>
{
protected:
    // The link under test is chosen by the string compared in the log prefix.
    bool onSignaling() const { return QString(GetParam().link) == "signaling"; }

    // Makes every log-in of the link under test refused from now on.
    void refuseLogIns()
    {
        if (onSignaling()) {
            // Signaling retries are a log-in followed by a join, so the refusal is delivered at
            // the join, from a worker.
            ON_CALL(*signalingClient, channelJoin(_)).WillByDefault([this] {
                auto callbacks = signalingClient->callbacks();
                onWorkerThread([&callbacks] { callbacks.loginFailed(ZUVSignalingClient::ErrorLoginRefused); });
            });
        } else {
            // Every chat log-in completes at once with the refusal code.
            ON_CALL(*chatClient, login(_, _, _)).WillByDefault([](auto, auto, ZUVIMCompletion done) {
                done(ZUVIMError {ZUVIMError::LoginRefused, "log-in refused"});
            });
        }
    }
};

TEST_P(ClassControlRefusalTest, ARefusedLogInEndsTheClassAsABanAndIsNotTriedAgain)
{
    const Refusal &refusal = GetParam();
    int bans = 0;
    manager()->setAccountDidBanned([&bans] { ++bans; });
    QStringList notices;
    manager()->setLinkNotice([&notices](bool shown) { notices.append(shown ? "shown" : "gone"); });
    if (refusal.atTheStart) {
        // Room entry succeeds, so only the refused log-in can end the class.
        ON_CALL(*chatClient, enterChatroom(_, _)).WillByDefault([](auto, ZUVIMCompletion done) { done({}); });
        if (onSignaling())
            ON_CALL(*chatClient, login(_, _, _)).WillByDefault([](auto, auto, ZUVIMCompletion done) { done({}); });
        else
            refuseLogIns();
        manager()->initializeSignaling();
        manager()->initializeIM();
        const auto answer = signalingClient->callbacks();
        // The refusal, or the other link's success, arrives from a worker like a relay answer.
        onWorkerThread([&] {
            if (onSignaling())
                answer.loginFailed(ZUVSignalingClient::ErrorLoginRefused);
            else
                answer.loginSuccess(9, 1);
        });
    } else {
        start();
        refuseLogIns();
        if (onSignaling()) {
            const auto loggedOut = signalingClient->callbacks().logout;
            // Losing the link starts a retry, and the retry meets the refusal.
            onWorkerThread([&] { loggedOut(ZUVSignalingClient::LogoutConnectionLost); });
        } else {
            loginListener->onLinkLost();
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bans > 0; }, 10000)) << "the class went on";

    // Nothing is tried again, on either link, and nobody is told to wait for a link.
    EXPECT_CALL(*signalingClient, login(_, _, _, _, _, _, _)).Times(0);
    EXPECT_CALL(*chatClient, login(_, _, _)).Times(0);
    EXPECT_CALL(*chatClient, enterChatroom(_, _)).Times(0);
    // 500 ms is long enough for several of the short retry delays to pass.
    QTest::qWait(500);
    EXPECT_EQ(bans, 1);
    EXPECT_TRUE(notices.isEmpty());
    const QString refusedLine = QStringLiteral("%1: log-in refused by the relay (code 401), the session has ended")
                                    .arg(QLatin1String(refusal.link));
    QFile log(ZUVWrite::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The refusal line appears exactly once in the log.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(refusedLine), 1);
}

// Four cases: each link refused at the start or on coming back; the name field gives each case its
// printed name.
INSTANTIATE_TEST_SUITE_P(Links, ClassControlRefusalTest,
    ::testing::Values(Refusal {"SignalingAtTheStart", "signaling", true},
        Refusal {"SignalingComingBack", "signaling", false}, Refusal {"ChatAtTheStart", "IM", true},
        Refusal {"ChatComingBack", "IM", false}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(ClassControlTest, TextAndKicksFromAnotherRoomThanTheClasssAreIgnored)
{
    start();
    installHandlers();
    int bans = 0;
    manager()->setAccountDidBanned([&bans] { ++bans; });
    const QString text = message(OPTION_TYPE1_CODING);
    // Other room ids, an empty id, and the class room under session type 1 are all treated as
    // another room.
    for (const ZUVIMSession &from : {ZUVIMSession {"r2", 2}, ZUVIMSession {"", 2}, ZUVIMSession {"r1", 1}}) {
        chatListener->onRecvMessages({ZUVIMMessage {text, "200", from}});
        runQueuedHops();
        // Kicks name a room other than "r1", including "r9" in place of "r1", so none of them is
        // the class room.
        chatroomListener->onChatroomBeKicked(
            ZUVIMChatroomBeKickedResult {from.sessionId == "r1" ? "r9" : from.sessionId, 1});
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(bans, 0);

    // Only session "r1" with type 2 is dispatched.
    chatListener->onRecvMessages({ZUVIMMessage {text, "200", ZUVIMSession {"r1", 2}}});
    runQueuedHops();
    EXPECT_EQ(calledHandlers(), QStringList {OPTION_TYPE1_CODING});
    // A kick from "r1" bans at once, with no hop.
    chatroomListener->onChatroomBeKicked(ZUVIMChatroomBeKickedResult {"r1", 1});
    EXPECT_EQ(bans, 1);
}
