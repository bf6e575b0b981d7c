#include "platform/secrets/ZUVKeychainSecretStore.h"

#include "MessageRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A service name of this test run's own, so parallel test processes and a developer's real
// entries under the application's service never meet.
QString privateService()
{
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("ZUVClassroom-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromLatin1(test->name()));
}

QStringList filesContaining(const QString &root, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

const char *const childMarker = "ZUV_KEYCHAIN_TEST_WITHOUT_BUS";

} // namespace

TEST(KeychainSecretStore, KeepsSecretsInTheSystemKeyring)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under dbus-run-session with an unlocked gnome-keyring (scripts/test)";

    MessageRecorder console;
    const QString service = privateService();
    const QString token = QStringLiteral("tok-") + service;
    const QString password = QStringLiteral("pa ss 密码");
    {
        ZUVKeychainSecretStore store(service);
        EXPECT_EQ(store.value(QStringLiteral("token")), QString()) << "nothing stored yet";
        store.setValue(QStringLiteral("token"), token);
        store.setValue(QStringLiteral("password"), password);
        EXPECT_EQ(store.value(QStringLiteral("token")), token);
        ASSERT_TRUE(store.keyringReachable()) << console.lines().join(u'\n').toStdString();
    }
    {
        // A new store reads from the keyring, as the next run of the application does.
        ZUVKeychainSecretStore store(service);
        EXPECT_EQ(store.value(QStringLiteral("token")), token);
        EXPECT_EQ(store.value(QStringLiteral("password")), password);
        store.remove(QStringLiteral("token"));
        store.setValue(QStringLiteral("password"), QString());
        EXPECT_EQ(store.value(QStringLiteral("token")), QString());
    }
    {
        ZUVKeychainSecretStore store(service);
        EXPECT_EQ(store.value(QStringLiteral("token")), QString());
        EXPECT_EQ(store.value(QStringLiteral("password")), QString());
        store.remove(QStringLiteral("never-stored"));
        EXPECT_TRUE(store.keyringReachable());
    }
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(filesContaining(QDir::homePath(), token.toUtf8()).isEmpty());
}

// Runs itself again in a child process whose session bus address leads nowhere: a process
// keeps its first bus connection, so this cannot share a process with a reachable keyring.
TEST(KeychainSecretStore, WithoutAKeyringKeepsSecretsInMemoryOnlyAndSaysSoOnce)
{
    if (!qEnvironmentVariableIsSet(childMarker)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    MessageRecorder console;
    const QString secret = QStringLiteral("secret-kept-in-memory-only");
    {
        ZUVKeychainSecretStore store(privateService());
        EXPECT_EQ(store.value(QStringLiteral("token")), QString());
        EXPECT_FALSE(store.keyringReachable());
        store.setValue(QStringLiteral("token"), secret);
        store.setValue(QStringLiteral("password"), secret);
        EXPECT_EQ(store.value(QStringLiteral("token")), secret) << "kept for the rest of the run";
        store.remove(QStringLiteral("password"));
        EXPECT_EQ(store.value(QStringLiteral("password")), QString());
        EXPECT_EQ(console.lines().size(), 1) << console.lines().join(u'\n').toStdString();
    }
    {
        ZUVKeychainSecretStore nextRun(privateService());
        EXPECT_EQ(nextRun.value(QStringLiteral("token")), QString()) << "not kept beyond the run";
    }
    EXPECT_TRUE(filesContaining(QDir::homePath(), secret.toUtf8()).isEmpty()) << "no clear-text copy in HOME";
    for (const QString &line : console.lines())
        EXPECT_FALSE(line.contains(secret));
}
