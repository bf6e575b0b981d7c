/*
 * Tests ZUVKeychainSecretStore against the real system keyring over the session bus, and against
 * ManualKeyring, whose answers the test releases by hand. value answers from memory at once, while
 * load, or whenLoaded on its own, starts keyring reads in the background. setValue and remove
 * change memory at once and queue changes that isSettled and whenSettled report on. Tests of the
 * real keyring use a service name private to the process and test and are skipped without a
 * session bus. The test without a keyring reruns the binary in a child process whose bus cannot be
 * reached.
 */
#include "platform/secrets/ZUVKeychainSecretStore.h"

#include "MessageRecorder.h"
#include "support/ManualKeyring.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A service name of this test run's own, so parallel test processes and a developer's real
// entries under the application's service never meet.
QString privateService()
{
    // Requires a running test: outside one, current_test_info returns null and test->name() would
    // dereference it.
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("ZUVClassroom-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromLatin1(test->name()));
}

QStringList filesContaining(const QString &root, const QByteArray &needle)
{
    QStringList found;
    // Walks every file under root, hidden and system files and all subdirectories included,
    // reading each one whole; files that cannot be opened are skipped.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

// Its presence in the environment tells the rerun child that it is the child, so it runs the test
// body instead of spawning another child.
const char *const childMarker = "ZUV_KEYCHAIN_TEST_WITHOUT_BUS";

// What the next run of the application would find: the values once the keyring has answered.
QString loaded(ZUVKeychainSecretStore &store, const QString &key)
{
    // The local QObject is the callback's context, tying the callback to this call; after up to 10
    // s of event processing the function returns value(key) even if no answer came, having
    // recorded the failure.
    QObject context;
    bool done = false;
    store.whenLoaded({key}, &context, [&done] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 10000)) << "no answer from the keyring";
    return store.value(key);
}

void settle(ZUVKeychainSecretStore &store)
{
    // Spins the event loop until no write or removal is waiting, for at most 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&store] { return store.isSettled(); }, 10000)) << "writes still waiting";
}

} // namespace

TEST(KeychainSecretStore, KeepsSecretsInTheSystemKeyring)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under dbus-run-session with an unlocked gnome-keyring (scripts/test)";

    // Installed before any store exists so that every warning of the run is captured; the test
    // ends by expecting none.
    MessageRecorder console;
    const QString service = privateService();
    // The token contains the service name, which makes it unique to this run, so the scan of HOME
    // cannot match a file left by another run.
    const QString token = QStringLiteral("tok-") + service;
    // Spaces and non-ASCII characters check that such text survives the round trip through the
    // keyring.
    const QString password = QStringLiteral("pa ss 密码");
    {
        ZUVKeychainSecretStore store(service);
        EXPECT_EQ(loaded(store, QStringLiteral("token")), QString()) << "nothing stored yet";
        store.setValue(QStringLiteral("token"), token);
        store.setValue(QStringLiteral("password"), password);
        // value answers from memory right after setValue, before the keyring has finished writing.
        EXPECT_EQ(store.value(QStringLiteral("token")), token);
        settle(store);
        // Reachability is asserted only after settling, since it follows from the keyring's
        // answers; the recorded messages are printed if it fails.
        ASSERT_TRUE(store.keyringReachable()) << console.lines().join(u'\n').toStdString();
    }
    {
        // A new store reads from the keyring, as the next run of the application does.
        ZUVKeychainSecretStore store(service);
        // load starts both reads together; each loaded call then waits for its own key.
        store.load({QStringLiteral("token"), QStringLiteral("password")});
        EXPECT_EQ(loaded(store, QStringLiteral("token")), token);
        EXPECT_EQ(loaded(store, QStringLiteral("password")), password);
        store.remove(QStringLiteral("token"));
        // Setting the empty text counts as removal: the next store finds no password.
        store.setValue(QStringLiteral("password"), QString());
        EXPECT_EQ(store.value(QStringLiteral("token")), QString());
        settle(store);
    }
    {
        ZUVKeychainSecretStore store(service);
        EXPECT_EQ(loaded(store, QStringLiteral("token")), QString());
        EXPECT_EQ(loaded(store, QStringLiteral("password")), QString());
        // Removing a key that was never stored must not count as a failure: reachability stays
        // true and no warning is written.
        store.remove(QStringLiteral("never-stored"));
        settle(store);
        EXPECT_TRUE(store.keyringReachable());
    }
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(u'\n').toStdString();
    // The token's bytes must appear in no file under HOME, so no plain-text copy was written to
    // disk.
    EXPECT_TRUE(filesContaining(QDir::homePath(), token.toUtf8()).isEmpty());
}

// A sign-out right after a sign-in: the removal waits for the write and then removes, so the
// token does not outlive the session in the keyring.
TEST(KeychainSecretStore, ARemovalRightAfterAWriteLeavesNothingInTheSystemKeyring)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under dbus-run-session with an unlocked gnome-keyring (scripts/test)";
    const QString service = privateService();
    {
        ZUVKeychainSecretStore store(service);
        // Five writes, each followed by a removal, are all queued before the keyring answers any
        // of them.
        for (int i = 0; i < 5; ++i) {
            store.setValue(QStringLiteral("token"), QStringLiteral("tok-%1").arg(i));
            store.remove(QStringLiteral("token"));
        }
        store.setValue(QStringLiteral("password"), QStringLiteral("kept"));
        settle(store);
    }
    // Created only after the first store has settled and been destroyed, so it reads just what
    // reached the keyring.
    ZUVKeychainSecretStore nextRun(service);
    EXPECT_EQ(loaded(nextRun, QStringLiteral("token")), QString());
    EXPECT_EQ(loaded(nextRun, QStringLiteral("password")), QStringLiteral("kept"));
    // Removes the kept password so the private service leaves no entry behind.
    nextRun.remove(QStringLiteral("password"));
    settle(nextRun);
}

// Runs itself again in a child process whose session bus address leads nowhere: a process
// keeps its first bus connection, so this cannot share a process with a reachable keyring.
TEST(KeychainSecretStore, WithoutAKeyringKeepsSecretsInMemoryOnlyAndSaysSoOnce)
{
    // Parent side: runs this binary again, filtered to this one test, and judges the child by its
    // exit code and output.
    if (!qEnvironmentVariableIsSet(childMarker)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An address that points to no bus, so the child's connection to the keyring fails.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zuv-no-bus"));
        env.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
        env.remove(QStringLiteral("DISPLAY")); // no bus autolaunch through X11
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral(
                "--gtest_filter=KeychainSecretStore.WithoutAKeyringKeepsSecretsInMemoryOnlyAndSaysSoOnce")});
        ASSERT_TRUE(child.waitForFinished(8000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A filter that matched no test would also exit with 0; the summary line confirms that
        // exactly one test ran and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    MessageRecorder console;
    const QString secret = QStringLiteral("secret-kept-in-memory-only");
    {
        ZUVKeychainSecretStore store(privateService());
        EXPECT_EQ(loaded(store, QStringLiteral("token")), QString());
        // With no bus, the keyring is already known to be unreachable once the first read has been
        // answered.
        EXPECT_FALSE(store.keyringReachable());
        store.setValue(QStringLiteral("token"), secret);
        store.setValue(QStringLiteral("password"), secret);
        EXPECT_EQ(store.value(QStringLiteral("token")), secret) << "kept for the rest of the run";
        store.remove(QStringLiteral("password"));
        // A removal clears the value in memory at once, even though the keyring cannot be reached.
        EXPECT_EQ(store.value(QStringLiteral("password")), QString());
        settle(store);
        EXPECT_EQ(store.value(QStringLiteral("token")), secret) << "a failed write loses nothing in memory";
        // Exactly one warning is expected for the whole run: one failed read, two writes and a
        // removal.
        EXPECT_EQ(console.lines().size(), 1) << console.lines().join(u'\n').toStdString();
    }
    {
        // A second store in the same process starts empty, since the values lived only in the
        // first store's memory.
        ZUVKeychainSecretStore nextRun(privateService());
        EXPECT_EQ(loaded(nextRun, QStringLiteral("token")), QString()) << "not kept beyond the run";
    }
    EXPECT_TRUE(filesContaining(QDir::homePath(), secret.toUtf8()).isEmpty()) << "no clear-text copy in HOME";
    // No warning may quote the secret.
    for (const QString &line : console.lines())
        EXPECT_FALSE(line.contains(secret));
}

namespace {

// Each store gets a ManualKeyring over shared State, so a test can inspect the operations and
// stored entries and decide when requests are answered.
class SlowKeyring : public ::testing::Test
{
protected:
    // The 10 s default keeps read timeouts out of the tests that do not test them; the timeout
    // test passes 100 ms.
    std::unique_ptr<ZUVKeychainSecretStore> makeStore(std::chrono::milliseconds readTimeout = std::chrono::seconds(10))
    {
        // The keyring is built on the current m_keyring, so a test that replaces the state must do
        // so before calling makeStore, as the ordered-changes test does for each case.
        return std::make_unique<ZUVKeychainSecretStore>(std::make_unique<ManualKeyring>(m_keyring), readTimeout);
    }
    std::shared_ptr<ManualKeyring::State> m_keyring = std::make_shared<ManualKeyring::State>();
};

} // namespace

// Changes in the order they are made, each one after the previous has been answered; a change
// overtaken by a later one before it started is skipped, none is lost.
TEST_F(SlowKeyring, ChangesReachTheKeyringInOrderAndNoneIsDropped)
{
    using Change = std::pair<const char *, QString>; // "set" or "remove", value
    const struct
    {
        const char *name;
        QList<Change> changes;
        QStringList operations;
        std::optional<QString> stored; // nothing: removed
    } cases[] = {
        {"a removal after a slow write still removes", {{"set", "a"}, {"remove", ""}},
            {"write token=a", "remove token"}, std::nullopt},
        {"a write after a slow removal still writes", {{"remove", ""}, {"set", "b"}}, {"remove token", "write token=b"},
            QStringLiteral("b")},
        {"changes waiting behind a slow one: the latest is made", {{"set", "a"}, {"set", "b"}, {"set", "c"}},
            {"write token=a", "write token=c"}, QStringLiteral("c")},
        {"setting the empty text removes", {{"set", "a"}, {"set", ""}}, {"write token=a", "remove token"},
            std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh keyring for each case, already holding "old", so removals have something to
        // remove and each case's operations start empty.
        m_keyring = std::make_shared<ManualKeyring::State>();
        m_keyring->stored.insert(QStringLiteral("token"), QStringLiteral("old"));
        // Made after the reset so the store uses this case's state.
        auto store = makeStore();
        for (const auto &[kind, value] : c.changes) {
            if (QByteArray(kind) == "set")
                store->setValue(QStringLiteral("token"), value);
            else
                store->remove(QStringLiteral("token"));
            // For a removal the expected value is the pair's empty text, so in both kinds memory
            // holds the new value at once.
            EXPECT_EQ(store->value(QStringLiteral("token")), value) << "memory changes at once";
        }
        // Nothing has been answered yet, so changes are still waiting.
        EXPECT_FALSE(store->isSettled());
        // Once all answers are released, every queued change must have been made.
        ManualKeyring::answerEverything(*m_keyring);
        EXPECT_TRUE(store->isSettled());
        // In the three-write case, b and c wait behind a; c overtakes b before b starts, so only a
        // and c are written.
        EXPECT_EQ(m_keyring->operations, c.operations);
        const auto stored = m_keyring->stored.contains(QStringLiteral("token"))
            ? std::optional<QString>(m_keyring->stored.value(QStringLiteral("token")))
            : std::nullopt;
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(SlowKeyring, StoredValuesArriveInTheBackgroundAndWaitersContinueThen)
{
    m_keyring->stored.insert(QStringLiteral("token"), QStringLiteral("stored-token"));
    m_keyring->stored.insert(QStringLiteral("password"), QStringLiteral("stored-password"));
    auto store = makeStore();
    // Starts both reads; nothing is answered until the test releases the answers.
    store->load({QStringLiteral("token"), QStringLiteral("password")});
    EXPECT_EQ(store->value(QStringLiteral("token")), QString()) << "not known yet: no wait";

    QObject context;
    QStringList seen;
    store->whenLoaded({QStringLiteral("token"), QStringLiteral("password")}, &context, [&] {
        seen << store->value(QStringLiteral("token")) + QStringLiteral("+") + store->value(QStringLiteral("password"));
    });
    {
        // This waiter's context is destroyed before the answers arrive, so its callback must never
        // run.
        QObject gone;
        store->whenLoaded({QStringLiteral("token")}, &gone, [&] { seen << QStringLiteral("context gone"); });
    }
    EXPECT_TRUE(seen.isEmpty());
    // The surviving waiter runs once, after both keys are known, and sees both stored values.
    ManualKeyring::answerAll(*m_keyring);
    EXPECT_EQ(seen, QStringList {QStringLiteral("stored-token+stored-password")});
    // Each key is read exactly once, in the order load named them.
    EXPECT_EQ(m_keyring->operations, (QStringList {QStringLiteral("read token"), QStringLiteral("read password")}));

    // Both keys are known now, so the callback runs inside whenLoaded itself.
    store->whenLoaded({QStringLiteral("token")}, &context, [&] { seen << QStringLiteral("at once"); });
    EXPECT_EQ(seen.size(), 2) << "known values: the waiter runs at once";
    EXPECT_EQ(m_keyring->operations.size(), 2) << "each key is read once";
}

TEST_F(SlowKeyring, AChangeMadeWhileReadingWinsOverTheOldStoredValue)
{
    m_keyring->stored.insert(QStringLiteral("token"), QStringLiteral("old"));
    auto store = makeStore();
    store->load({QStringLiteral("token")});
    // A change made while the read is still unanswered; the read's old answer must not replace it.
    store->setValue(QStringLiteral("token"), QStringLiteral("new"));
    ManualKeyring::answerEverything(*m_keyring);
    EXPECT_EQ(store->value(QStringLiteral("token")), QStringLiteral("new"));
    EXPECT_EQ(m_keyring->stored.value(QStringLiteral("token")), QStringLiteral("new"));
    // The write is sent only after the read has been answered.
    EXPECT_EQ(m_keyring->operations, (QStringList {QStringLiteral("read token"), QStringLiteral("write token=new")}));
}

TEST_F(SlowKeyring, AReadWithoutAnAnswerInTimeLetsWaitersGoOnAndALateAnswerStillCounts)
{
    MessageRecorder console;
    m_keyring->stored.insert(QStringLiteral("token"), QStringLiteral("late"));
    auto store = makeStore(std::chrono::milliseconds(100));
    QObject context;
    bool continued = false;
    QElapsedTimer clock;
    clock.start();
    // No load came first, so whenLoaded starts the read itself; answering it later still fills in
    // the value.
    store->whenLoaded({QStringLiteral("token")}, &context, [&] { continued = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued; }, 3000));
    // At least 90 ms, allowing timer slack below the 100 ms timeout: the waiter went on because of
    // the timeout, not an answer.
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_EQ(store->value(QStringLiteral("token")), QString());
    // The timeout is reported with a single warning.
    EXPECT_EQ(console.lines().size(), 1);
    ManualKeyring::answerAll(*m_keyring);
    // The answer that arrives after the timeout still fills in the value.
    EXPECT_EQ(store->value(QStringLiteral("token")), QStringLiteral("late"));
}

TEST_F(SlowKeyring, AFailingKeyringKeepsValuesInMemoryAndSaysSoOnce)
{
    MessageRecorder console;
    // Every request to this keyring fails.
    m_keyring->failing = true;
    auto store = makeStore();
    store->setValue(QStringLiteral("token"), QStringLiteral("secret-a"));
    store->setValue(QStringLiteral("password"), QStringLiteral("secret-b"));
    ManualKeyring::answerEverything(*m_keyring);
    EXPECT_FALSE(store->keyringReachable());
    EXPECT_EQ(store->value(QStringLiteral("token")), QStringLiteral("secret-a"));
    EXPECT_EQ(store->value(QStringLiteral("password")), QStringLiteral("secret-b"));
    // One warning covers both failed writes, and it must not contain either secret.
    EXPECT_EQ(console.lines().size(), 1) << console.lines().join(u'\n').toStdString();
    EXPECT_FALSE(console.lines().join(u'\n').contains(QStringLiteral("secret-")));
}

TEST_F(SlowKeyring, SettlingWaitsForEveryChangeButNotForReads)
{
    auto store = makeStore();
    QObject context;
    int settled = 0;
    store->load({QStringLiteral("token")});
    store->whenSettled(&context, [&] { ++settled; });
    // Only a read is waiting, so the callback runs inside whenSettled at once.
    EXPECT_EQ(settled, 1) << "a read alone is nothing to wait for";
    // Removing a key that was never loaded or stored still queues a change, so the next waiter
    // must wait for it.
    store->remove(QStringLiteral("password"));
    store->whenSettled(&context, [&] { ++settled; });
    EXPECT_EQ(settled, 1);
    ManualKeyring::answerAll(*m_keyring);
    // Releasing the answers completes the removal and runs the second waiter.
    EXPECT_EQ(settled, 2);
}
