/*
 * Drives ZUVRelaySignalingClient against an in-process RelayServer that listens on a free port and
 * accepts only signaling tokens equal to "sig-" plus the account. Each RecordedClient wires every
 * client callback to a Recorder, which appends one text line and the calling thread under a mutex.
 * The test thread then polls with waitFor, and afterwards checks that each client's callbacks all
 * ran on its own callback thread. The tests cover channel and peer text, sends made before log-in,
 * bans, refused tokens, an unreachable server and silence after destroy.
 */
#include "RelayServer.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Service = RelayServer::Service;

// What one client's callbacks reported, written on the client's thread and read on the test's.
class Recorder
{
public:
    // Line and thread are appended under one lock, so index i in both lists always describes the
    // same callback.
    void add(const QString &line, const QThread *thread)
    {
        QMutexLocker locker(&m_mutex);
        m_lines.append(line);
        m_threads.append(thread);
    }

    // Returns a copy taken under the lock, so the test thread can inspect it while callbacks keep
    // arriving.
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

    // True when every recorded callback ran on thread; also true when nothing was recorded, since
    // all_of over an empty range holds.
    bool allOn(const QThread *thread) const
    {
        QMutexLocker locker(&m_mutex);
        return std::all_of(m_threads.cbegin(), m_threads.cend(), [thread](const QThread *t) { return t == thread; });
    }

    // QTest::qWaitFor runs the calling thread's event loop between checks until the exact line is
    // present or timeoutMs passes; a line that only contains the text does not match.
    bool waitFor(const QString &line, int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, timeoutMs);
    }

private:
    // Mutable so the const readers can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<const QThread *> m_threads;
};

// A signaling client whose every callback writes a line such as "channel ch 100 hello".
struct RecordedClient
{
    // Every client uses the app name "app" and a WebSocket URL on the loopback address at the
    // given port.
    explicit RecordedClient(quint16 port)
        : client(std::make_unique<ZUVRelaySignalingClient>(
            QStringLiteral("app"), QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port))))
    {
        // Captures the Recorder's raw pointer, whose address the unique_ptr keeps fixed, and tags
        // each line with the thread the callback runs on.
        auto record = [r = recorder.get()](const QString &line) { r->add(line, QThread::currentThread()); };
        // The two success arguments are ignored; only "login ok" is recorded, which loggedInTo and
        // the tests wait for.
        client->setOnLoginSuccess([record](quint32, int) { record("login ok"); });
        client->setOnLoginFailed([record](int code) { record(QStringLiteral("login failed %1").arg(code)); });
        client->setOnLogout([record](int code) { record(QStringLiteral("logout %1").arg(code)); });
        client->setOnMessageChannelReceive(
            [record](const QString &channel, const QString &account, quint32, const QString &text) {
                record(QStringLiteral("channel %1 %2 %3").arg(channel, account, text));
            });
        client->setOnMessageInstantReceive([record](const QString &account, quint32, const QString &text) {
            record(QStringLiteral("peer %1 %2").arg(account, text));
        });
        client->setOnMessageSendSuccess([record](const QString &id) { record(QStringLiteral("sent %1").arg(id)); });
        client->setOnMessageSendError(
            [record](const QString &id, int code) { record(QStringLiteral("send error %1 %2").arg(id).arg(code)); });
    }

    // Log-in with the class's settings, and the channel join right behind it without waiting.
    void logInAndJoin(const QString &account, const QString &channel)
    {
        // The signature "sig-" plus the account is what the fixture's validator accepts.
        client->login(QStringLiteral("app"), account, QStringLiteral("sig-") + account, 0, QString(), 30, 5);
        // Issued right after login without waiting, so the client has to hold the join until the
        // log-in completes.
        client->channelJoin(channel);
    }

    // Logs in, joins and waits until the log-in has succeeded.
    bool loggedInTo(const QString &account, const QString &channel)
    {
        logInAndJoin(account, channel);
        // Waits up to the default 5000 ms for the log-in only; the join is not awaited, which is
        // why some tests pause briefly afterwards.
        return recorder->waitFor("login ok");
    }

    // Declared before client, so it is built first and destroyed after the client, outliving any
    // callback the client runs while it is torn down.
    std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>();
    std::unique_ptr<ZUVRelaySignalingClient> client;
};

class RelaySignalingClientTest : public ::testing::Test
{
protected:
    // A token passes only for the Signaling service and only when it equals "sig-" plus the
    // account: "sig-100" logs in account 100, "wrong" is refused.
    void SetUp() override
    {
        relay.setTokenValidator([](Service service, const QString &account, const QString &token) {
            return service == Service::Signaling && token == QStringLiteral("sig-") + account;
        });
        // Port 0 takes any free port; the tests read it back with relay.port().
        ASSERT_TRUE(relay.listen(0));
    }

    RelayServer relay;
};

// Two clients share account 100. The text must reach the other account and the second client of
// the sender's account, but not the sending client, which gets only the send confirmation.
TEST_F(RelaySignalingClientTest, ChannelTextReachesOtherMembersAndOtherClientsOfTheSameAccountOnTheirOwnThreads)
{
    RecordedClient sender(relay.port());
    RecordedClient sameAccount(relay.port());
    RecordedClient other(relay.port());
    sender.logInAndJoin("100", "ch");
    sameAccount.logInAndJoin("100", "ch");
    other.logInAndJoin("200", "ch");
    // All three log-ins were started before waiting on any of them.
    for (RecordedClient *c : {&sender, &sameAccount, &other})
        ASSERT_TRUE(c->recorder->waitFor("login ok"));
    // The joins were queued behind the log-ins; one round trip more settles them.
    QTest::qWait(100);

    sender.client->messageChannelSend("ch", "hello", "m1");

    EXPECT_TRUE(other.recorder->waitFor("channel ch 100 hello"));
    EXPECT_TRUE(sameAccount.recorder->waitFor("channel ch 100 hello"));
    EXPECT_TRUE(sender.recorder->waitFor("sent m1"));
    // Checked only once the other two have received the text and the send is confirmed.
    EXPECT_FALSE(sender.recorder->lines().contains("channel ch 100 hello"));
    for (RecordedClient *c : {&sender, &sameAccount, &other}) {
        // Each client's callbacks must all have run on its own callback thread, and that thread
        // must not be the test's thread.
        EXPECT_TRUE(c->recorder->allOn(c->client->callbackThread()));
        EXPECT_NE(c->client->callbackThread(), QThread::currentThread());
    }
}

// The send is issued straight after login and join, before success is reported, and must still be
// delivered once the log-in succeeds.
TEST_F(RelaySignalingClientTest, ChannelTextBeforeTheLogInSucceedsIsSentOnceItHas)
{
    RecordedClient sender(relay.port());
    RecordedClient other(relay.port());
    ASSERT_TRUE(other.loggedInTo("200", "ch"));
    // Lets other's join settle before the sender's text goes out.
    QTest::qWait(100);

    sender.logInAndJoin("100", "ch");
    sender.client->messageChannelSend("ch", "early", "m1");

    EXPECT_TRUE(other.recorder->waitFor("channel ch 100 early"));
    EXPECT_TRUE(sender.recorder->waitFor("sent m1"));
}

TEST_F(RelaySignalingClientTest, PeerTextReachesTheAccountAndFailsForAnAccountThatIsNotThere)
{
    RecordedClient student(relay.port());
    RecordedClient teacher(relay.port());
    ASSERT_TRUE(student.loggedInTo("100", "ch"));
    ASSERT_TRUE(teacher.loggedInTo("1", "ch"));

    // Account 999 never logged in, so p2 is expected to fail with code 410 while p1 succeeds.
    teacher.client->messageInstantSend("100", 0, "for you", "p1");
    teacher.client->messageInstantSend("999", 0, "for nobody", "p2");

    EXPECT_TRUE(student.recorder->waitFor("peer 1 for you"));
    EXPECT_TRUE(teacher.recorder->waitFor("sent p1"));
    EXPECT_TRUE(teacher.recorder->waitFor("send error p2 410"));
    // The server can inject peer text itself, here as account 1; the test expects 1 back from the
    // call.
    EXPECT_EQ(relay.sendPeerText(Service::Signaling, "1", "100", "from control"), 1);
    EXPECT_TRUE(student.recorder->waitFor("peer 1 from control"));
}

TEST_F(RelaySignalingClientTest, BanLogsOutWithCode103AndOwnLogOutWith101)
{
    RecordedClient banned(relay.port());
    RecordedClient leaving(relay.port());
    ASSERT_TRUE(banned.loggedInTo("100", "ch"));
    ASSERT_TRUE(leaving.loggedInTo("200", "ch"));

    // The test expects 1 back from ban for account 100.
    EXPECT_EQ(relay.ban("100"), 1);
    leaving.client->logout();

    EXPECT_TRUE(banned.recorder->waitFor("logout 103"));
    EXPECT_TRUE(leaving.recorder->waitFor("logout 101"));
    EXPECT_FALSE(leaving.recorder->lines().contains("logout 103"));
    // After the ban, a channel send is expected to report error 409.
    banned.client->messageChannelSend("ch", "after ban", "m9");
    EXPECT_TRUE(banned.recorder->waitFor("send error m9 409"));
}

TEST_F(RelaySignalingClientTest, RefusedTokenFailsAtOnceWithoutRetrying)
{
    RecordedClient client(relay.port());
    // Any token other than "sig-100" is refused by the fixture's validator.
    client.client->login("app", "100", "wrong", 0, QString(), 30, 5);
    // Sent while the refused log-in is still pending, so it has to be reported as failed rather
    // than kept queued.
    client.client->messageChannelSend("ch", "never", "m1");

    EXPECT_TRUE(client.recorder->waitFor("login failed 401", 2000));
    EXPECT_TRUE(client.recorder->waitFor("send error m1 409"));
    // Exactly one line containing "login" shows a single failure report with no retry and no later
    // success.
    EXPECT_EQ(client.recorder->lines().filter("login").size(), 1);
}

TEST(RelaySignalingClientUnreachable, RetriesWithinItsTimeThenReportsTheFailure)
{
    // The server is opened and destroyed inside the block, leaving a port that nothing listens on
    // when the client connects.
    quint16 closedPort = 0;
    {
        RelayServer gone;
        ASSERT_TRUE(gone.listen(0));
        closedPort = gone.port();
    }
    RecordedClient client(closedPort);
    QElapsedTimer clock;
    clock.start();
    // Arguments 1 and 2 at the end; the expected time of at least 400 ms and under 3000 ms matches
    // two retries half a second apart.
    client.client->login("app", "100", "sig-100", 0, QString(), 1, 2);

    EXPECT_TRUE(client.recorder->waitFor(QStringLiteral("login failed %1").arg(ZUVSignalingClient::ErrorUnreachable)));
    EXPECT_GE(clock.elapsed(), 400) << "two retries half a second apart";
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(RelaySignalingClientTest, NoCallbackAfterDestroy)
{
    RecordedClient listener(relay.port());
    ASSERT_TRUE(listener.loggedInTo("100", "ch"));
    QTest::qWait(100);

    // Destroyed first and counted afterwards, so only lines arriving after destroy change the
    // count.
    listener.client->destroy();
    const qsizetype before = listener.recorder->lines().size();
    // Server-side channel text as account 1, which would reach listener only if its callbacks were
    // still live.
    relay.sendChannelText("1", "ch", "too late");
    QTest::qWait(200);

    EXPECT_EQ(listener.recorder->lines().size(), before);
    // Destroy leaves the callback thread finished.
    EXPECT_TRUE(listener.client->callbackThread()->isFinished());
    listener.client->channelJoin("ch"); // harmless after destroy
}

} // namespace
