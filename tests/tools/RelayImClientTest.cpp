/*
 * Tests ZUVRelayIMClient against an in-process RelayServer on a free port. The server accepts a
 * chat token only when it reads "chat-" followed by the account. RecordingListener turns every
 * listener callback and completion into a text line and notes whether any of them ran off the GUI
 * thread. Tests wait for those lines with QTest::qWaitFor, which runs the event loop. The cases
 * cover: room messages between two clients, a kick, repeated exits and logouts, a refused token,
 * an unsupported session type, calls from another thread, and a plain "ws" relay on another
 * machine.
 */
#include "RelayServer.h"
#include "platform/im/ZUVRelayIMClient.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

using Service = RelayServer::Service;

// Records what a chat client hands its listeners and completions, and on which thread.
class RecordingListener : public ZUVIMChatListener, public ZUVIMChatroomListener
{
public:
    // Writes one line per message, "message <sessionId> <sessionType> <from> <text>", e.g.
    // "message r1 2 1 from the teacher".
    void onRecvMessages(const QList<ZUVIMMessage> &messages) override
    {
        noteThread();
        for (const ZUVIMMessage &m : messages)
            lines.append(QStringLiteral("message %1 %2 %3 %4")
                             .arg(m.session.sessionId)
                             .arg(m.session.sessionType)
                             .arg(m.from, m.text));
    }

    // Writes "kicked <roomId> <reason>"; the kick test expects "kicked r1 1".
    void onChatroomBeKicked(const ZUVIMChatroomBeKickedResult &result) override
    {
        noteThread();
        lines.append(QStringLiteral("kicked %1 %2").arg(result.roomId).arg(result.reason));
    }

    // A completion that writes "<name> ok" or "<name> error <code>".
    ZUVIMCompletion completion(const QString &name)
    {
        // The completion captures this, so the listener must outlive every call that can still
        // complete.
        return [this, name](const std::optional<ZUVIMError> &error) {
            noteThread();
            lines.append(
                error ? QStringLiteral("%1 error %2").arg(name).arg(error->code) : name + QStringLiteral(" ok"));
        };
    }

    bool waitFor(const QString &line) const
    {
        // Waits up to 5 s for an exact line, processing events so the client's answers can arrive.
        return QTest::qWaitFor([&] { return lines.contains(line); }, 5000);
    }

    QStringList lines;
    bool offGuiThread = false;

private:
    // Sticky: once a callback runs on any other thread, the flag stays true for the test.
    void noteThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offGuiThread = true;
    }
};

struct ChatUser
{
    ChatUser(quint16 port, const QString &account)
        : account(account)
        , client(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)))
    {
        client.setServerSetting({true});
        client.addChatroomListener(&listener);
        client.addChatListener(&listener);
    }

    // Login and enter are sent back to back without waiting for login to finish. The password
    // "chat-<account>" is the one the test server's validator accepts.
    bool logInAndEnter(const QString &room)
    {
        client.login(account, QStringLiteral("chat-") + account, listener.completion("login"));
        client.enterChatroom({room}, listener.completion("enter"));
        return listener.waitFor("login ok") && listener.waitFor("enter ok");
    }

    QString account;
    // Declared before client, so the client is destroyed first and no completion reaches a
    // destroyed listener.
    RecordingListener listener;
    ZUVRelayIMClient client;
};

class RelayImClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Accepts only chat-service logins whose token is "chat-" followed by the account; "wrong"
        // below gets error 401.
        relay.setTokenValidator([](Service service, const QString &account, const QString &token) {
            return service == Service::Chat && token == QStringLiteral("chat-") + account;
        });
        // Port 0 lets the server pick a free port, which the tests read back through relay.port().
        ASSERT_TRUE(relay.listen(0));
    }

    RelayServer relay;
};

TEST_F(RelayImClientTest, TwoClientsInOneRoomExchangeTextOnTheGuiThread)
{
    ChatUser student(relay.port(), "100");
    ChatUser teacher(relay.port(), "1");
    ASSERT_TRUE(student.logInAndEnter("r1"));
    ASSERT_TRUE(teacher.logInAndEnter("r1"));

    // Both send to session "r1" with type 2; the student passes an empty completion, so only the
    // teacher's send is recorded.
    teacher.client.sendMessage({"from the teacher", {}, {}}, {"r1", 2}, teacher.listener.completion("send"));
    student.client.sendMessage({"from the student", {}, {}}, {"r1", 2}, {});

    EXPECT_TRUE(student.listener.waitFor("message r1 2 1 from the teacher"));
    EXPECT_TRUE(teacher.listener.waitFor("message r1 2 100 from the student"));
    EXPECT_TRUE(teacher.listener.waitFor("send ok"));
    // A sender does not receive its own message back.
    EXPECT_FALSE(student.listener.lines.contains("message r1 2 100 from the student")) << "no echo to the sender";
    EXPECT_FALSE(student.listener.offGuiThread);
    EXPECT_FALSE(teacher.listener.offGuiThread);
}

TEST_F(RelayImClientTest, AKickReachesTheKickedClientOnly)
{
    ChatUser kicked(relay.port(), "100");
    ChatUser stays(relay.port(), "200");
    ASSERT_TRUE(kicked.logInAndEnter("r1"));
    ASSERT_TRUE(stays.logInAndEnter("r1"));

    // With one client of account "100" in "r1", kick returns 1.
    EXPECT_EQ(relay.kick("100", "r1"), 1);

    EXPECT_TRUE(kicked.listener.waitFor("kicked r1 1"));
    kicked.client.exitChatroom("r1", kicked.listener.completion("exit"));
    // Exiting a room the kick already removed the client from fails with 404.
    EXPECT_TRUE(kicked.listener.waitFor("exit error 404")) << "the kick already took it out of the room";
    EXPECT_FALSE(stays.listener.lines.filter("kicked").size() > 0);
}

TEST_F(RelayImClientTest, ExitLogOutAndTheirFailures)
{
    ChatUser user(relay.port(), "100");
    ASSERT_TRUE(user.logInAndEnter("r1"));

    user.client.exitChatroom("r1", user.listener.completion("exit"));
    // The second exit is issued before the first one's answer; it still fails with 404.
    user.client.exitChatroom("r1", user.listener.completion("second exit"));
    EXPECT_TRUE(user.listener.waitFor("exit ok"));
    EXPECT_TRUE(user.listener.waitFor("second exit error 404"));

    user.client.logout(user.listener.completion("logout"));
    EXPECT_TRUE(user.listener.waitFor("logout ok"));
    user.client.logout(user.listener.completion("second logout"));
    user.client.enterChatroom({"r1"}, user.listener.completion("enter after logout"));
    // After logout, both logout and entering a room fail with code 3.
    EXPECT_TRUE(user.listener.waitFor("second logout error 3"));
    EXPECT_TRUE(user.listener.waitFor("enter after logout error 3"));

    // A later class logs in again on a fresh connection.
    EXPECT_TRUE(user.logInAndEnter("r2"));
}

TEST_F(RelayImClientTest, RefusedTokenAndUnsupportedConversationAreReportedAsErrors)
{
    ChatUser user(relay.port(), "100");
    user.client.login("100", "wrong", user.listener.completion("login"));
    EXPECT_TRUE(user.listener.waitFor("login error 401"));

    // Session type 7 is refused with error 4.
    user.client.sendMessage({"x", {}, {}}, {"r1", 7}, user.listener.completion("odd send"));
    EXPECT_TRUE(user.listener.waitFor("odd send error 4"));
}

TEST_F(RelayImClientTest, CallsFromAnotherThreadStillCompleteOnTheGuiThread)
{
    ChatUser user(relay.port(), "100");
    // The thread is joined before waiting, so the completion can only run when the GUI thread's
    // event loop delivers it.
    std::thread caller([&] { user.client.login("100", "chat-100", user.listener.completion("login")); });
    caller.join();

    EXPECT_TRUE(user.listener.waitFor("login ok"));
    EXPECT_FALSE(user.listener.offGuiThread);
}

TEST(RelayImClientSecureTransfer, RefusesAPlainRelayOffThisMachineWithoutConnecting)
{
    RecordingListener listener;
    // A non-loopback host with plain "ws:".
    ZUVRelayIMClient client(QUrl(QStringLiteral("ws://192.0.2.1:8301/")));
    client.setServerSetting({true});
    client.login("100", "token", listener.completion("login"));
    // Checked right after the call: the refusal must come later through the event loop, as error
    // 2.
    EXPECT_TRUE(listener.lines.isEmpty()) << "never called back from inside the call";
    EXPECT_TRUE(listener.waitFor("login error 2"));
}

} // namespace
