/*
 * Runs the student's live connection against a local school simulator process, with a teacher the
 * test signs in on the same channel and chat room. The student side is ZUVLiveVideoManager with
 * relay signaling and chat clients. The user's QjType chooses the line class control travels on: 1
 * the signaling channel, 2 the chat room. Each test sends a student reply and expects the
 * teacher's Inbox to see it on that line only. It then sends a studentShow from the teacher and
 * expects the student's handler to record it exactly once. SetUp, connectTeacher and startStudent
 * run in that order, and TearDown resets the shared managers.
 */
#include "foundation/ZUVUser.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"
#include "platform/im/ZUVRelayIMClient.h"
#include "platform/json/ZUVJsonMapper.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "support/SchoolSimProcess.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Texts that arrived at the teacher's connections, as "channel <from> <text>" or "room <from> <text>".
class Inbox : public ZUVIMChatListener
{
public:
    // Called from the teacher's listeners; the mutex lets lines() take a copy while additions go
    // on.
    void add(const QString &line)
    {
        QMutexLocker locker(&m_mutex);
        m_lines.append(line);
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    bool waitFor(const QString &line) const
    {
        // qWaitFor keeps processing events while it polls, so relay deliveries can arrive; it
        // gives up after 5 s.
        return QTest::qWaitFor([&] { return lines().contains(line); }, 5000);
    }
    void onRecvMessages(const QList<ZUVIMMessage> &messages) override
    {
        // A chat batch may hold several messages, and each becomes its own line.
        for (const ZUVIMMessage &message : messages)
            add(QStringLiteral("room %1 %2").arg(message.from, message.text));
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The student's live connection on real relay clients, and a teacher connected by the test to
// the same channel and chat room, both through the local school server.
class ClassControlRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The school simulator must be running before either account can sign in.
        ASSERT_TRUE(sim.start());
        const QJsonObject studentRoom = sim.signInAndJoinRoom(
            SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword, SchoolSimProcess::kStudentUserk);
        const QJsonObject teacherRoom = sim.signInAndJoinRoom("teacher1", "teacher123", "tea20001");
        ASSERT_FALSE(studentRoom.isEmpty());
        ASSERT_FALSE(teacherRoom.isEmpty());
        room = std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(studentRoom));
        // Checks that the student's room names the same teacher the test connects as.
        ASSERT_EQ(room->teacher().uid(), SchoolSimProcess::kTeacherUid);

        connectTeacher(teacherRoom);

        // The student's chat and signaling both point at the simulator's relay URL; the factory is
        // called with an app id when signaling is initialised.
        ZUVIMManager::shareManager().setClient(std::make_unique<ZUVRelayIMClient>(sim.relayUrl()));
        manager()->setSignalingClientFactory([url = sim.relayUrl()](const QString &appId) {
            return std::make_unique<ZUVRelaySignalingClient>(appId, url);
        });
        // Each studentShow dispatch is recorded as "<account> <opType1> <opType2>", so a test can
        // check that it came once.
        manager()->setSignaingResponseStudentShow([this](const QString &account, const ZUVSignalingModel &signaling) {
            handled.append(
                QStringLiteral("%1 %2 %3").arg(account, signaling.opType1(), signaling.opParam1().opType2()));
        });
    }

    void TearDown() override
    {
        // The live and IM managers are process-wide singletons, so every hook set in SetUp or
        // startStudent is cleared here.
        manager()->setSignaingResponseStudentShow(nullptr);
        manager()->setSignalingLoginSuccess(nullptr);
        if (manager()->signaling()) {
            manager()->signaling()->logout();
            manager()->signaling()->destroy();
        }
        // Re-initialising with a factory that returns no client replaces the signaling client just
        // destroyed, before the factory itself is cleared.
        manager()->setSignalingClientFactory([](const QString &) { return nullptr; });
        manager()->initializeSignaling();
        manager()->setSignalingClientFactory(nullptr);
        ZUVIMManager::shareManager().setClient(nullptr);
        teacherSignaling.reset();
        teacherChat.reset();
    }

    void connectTeacher(const QJsonObject &teacherRoom)
    {
        // The teacher's signaling account is its uid as text.
        const QString account = QString::number(SchoolSimProcess::kTeacherUid);
        const QString channel = teacherRoom.value("channel_name").toString();
        teacherSignaling = std::make_unique<ZUVRelaySignalingClient>("app", sim.relayUrl());
        teacherSignaling->setOnMessageChannelReceive(
            [this](const QString &, const QString &from, quint32, const QString &text) {
                inbox.add(QStringLiteral("channel %1 %2").arg(from, text));
            });
        // Logs in with the key from the teacher's room JSON, then joins that room's channel so
        // channel texts reach the inbox.
        teacherSignaling->login("app", account, teacherRoom.value("signaling_key").toString(), 0, "", 30, 5);
        teacherSignaling->channelJoin(channel);

        teacherChat = std::make_unique<ZUVRelayIMClient>(sim.relayUrl());
        teacherChat->addChatListener(&inbox);
        bool entered = false;
        // Entering the chat room waits for the log-in answer, so it is nested in the log-in
        // callback; entered turns true only after both succeed.
        teacherChat->login(account, teacherRoom.value("yunXinToken").toString(),
            [this, &entered, roomId = teacherRoom.value("roomid").toString()](const std::optional<ZUVIMError> &error) {
                ASSERT_FALSE(error) << error->userInfo().toStdString();
                teacherChat->enterChatroom({roomId}, [&entered](const std::optional<ZUVIMError> &error) {
                    ASSERT_FALSE(error);
                    entered = true;
                });
            });
        // Waits up to 5 s for the room entry before any test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entered; }, 5000));
    }

    // Starts the student's two transports and returns once the chat log-in has answered: from
    // then on the room entry is on the wire ahead of anything the student sends.
    void startStudent()
    {
        // Binds the room before either transport is initialised.
        manager()->bindingRoomInfo(room);
        bool signalingUp = false;
        manager()->setSignalingLoginSuccess([&signalingUp](quint32) { signalingUp = true; });
        // Static because the handler below must be a captureless lambda to convert to
        // QtMessageHandler, so it cannot reach a local.
        static QStringList s_console;
        s_console.clear();
        // Captures the manager's console lines to see when the chat log-in has answered.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &line) { s_console.append(line); });
        manager()->initializeSignaling();
        manager()->initializeIM();
        const bool chatUp = QTest::qWaitFor(
            [] { return s_console.filter(QStringLiteral("IM login error message:")).size() == 1; }, 5000);
        // Restored before any assertion, so a failure never leaves the capturing handler
        // installed.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(chatUp);
        // The line is the bare prefix, so the answer carried no error text.
        ASSERT_EQ(s_console.filter(QStringLiteral("IM login error message:")), QStringList {"IM login error message:"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return signalingUp; }, 5000));
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    SchoolSimProcess sim;
    std::shared_ptr<ZUVRoomModel> room;
    std::unique_ptr<ZUVRelaySignalingClient> teacherSignaling;
    std::unique_ptr<ZUVRelayIMClient> teacherChat;
    Inbox inbox;
    QStringList handled;
};

TEST_F(ClassControlRelayTest, ChannelLineStudentHearsTheTeacherOnceAndRepliesOverTheChannel)
{
    // QjType 1 puts class control on the signaling channel.
    ZUVUser::getUserInfo()->setQjType(1);
    startStudent();

    // The reply travels behind the channel join, so once the teacher has it the student is in the channel.
    const QString reply = ZUVSignalingHelper::signalingWithSource(
        "", OPTION_TYPE1_MICROPHONE_RESPONSE, OPTION_TYPE2_OPEN, SchoolSimProcess::kStudentUid);
    manager()->sendMessageChannelMsg(reply);
    // The teacher sees the reply as "channel <from> <text>", sent from the student's account.
    EXPECT_TRUE(inbox.waitFor(QStringLiteral("channel 10001 %1").arg(reply)));

    const QString show = ZUVSignalingHelper::signalingWithSource("", OPTION_TYPE1_STUDENGSHOW, OPTION_TYPE2_OPEN);
    teacherSignaling->messageChannelSend(room->channel_name(), show, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 5000));
    // Waits 200 ms more, so a second delivery of the same message would show up in handled.
    QTest::qWait(200);
    EXPECT_EQ(handled, QStringList {"20001 studentShow open"});
    EXPECT_EQ(inbox.lines().filter("room ").size(), 0) << "nothing went over the chat room";
}

TEST_F(ClassControlRelayTest, ChatRoomLineStudentHearsTheTeacherOnceAndRepliesOverTheChatRoom)
{
    // QjType 2 puts class control on the chat room.
    ZUVUser::getUserInfo()->setQjType(2);
    startStudent();

    const QString reply = ZUVSignalingHelper::signalingWithSource(
        "", OPTION_TYPE1_BRUSH_RESPONSE, OPTION_TYPE2_CLOSE, SchoolSimProcess::kStudentUid);
    manager()->sendMessageChannelMsg(reply);
    EXPECT_TRUE(inbox.waitFor(QStringLiteral("room 10001 %1").arg(reply)));

    const QString show = ZUVSignalingHelper::signalingWithSource("", OPTION_TYPE1_STUDENGSHOW, OPTION_TYPE2_OPEN);
    // Sent as a chat message to the room's id, the line the student listens on under this QjType.
    teacherChat->sendMessage({show, QString(), {}}, ZUVIMSession {room->roomid(), 2}, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(handled, QStringList {"20001 studentShow open"});
    EXPECT_EQ(inbox.lines().filter("channel ").size(), 0) << "nothing went over the channel";
}

} // namespace
