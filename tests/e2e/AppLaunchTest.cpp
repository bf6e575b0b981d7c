// The built client, started as a student starts it, offscreen, against a running school server:
// what it writes to its daily log, what it asks the server, and how a second launch behaves.
//
// Typing into the running program from outside is not possible offscreen, so the widgets are
// driven in-process by the screen tests (tests/screens). Here the form signs in by itself, the way
// a returning student meets it: settings from an earlier run (account, "AutoLogin", "Remember")
// and the token and password in the keyring of a private session bus, so the automatic sign-in
// goes through the sign-in button's own path and reaches the home screen.
#include "support/SchoolSimProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The time stamp that opens each entry of the daily log.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));

// A first-time user's home for one run of the client.
class ClientRun
{
public:
    ClientRun()
    {
        QDir(m_home.path()).mkpath(QStringLiteral(".config/ZUVClassroom"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    ~ClientRun() { stop(); }

    void pointAt(const SchoolSimProcess &sim)
    {
        m_environment.insert(QStringLiteral("ZUV_API_BASE_URL"), sim.baseUrl().toString());
        m_environment.insert(QStringLiteral("ZUV_RELAY_URL"), sim.relayUrl().toString());
    }

    // What an earlier run left in the settings file.
    void storeSettings(const QVariantMap &values)
    {
        QSettings settings(
            m_home.path() + QStringLiteral("/.config/ZUVClassroom/ZUVClassroom.conf"), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    void start() { startProgram(QStringLiteral(ZUV_CLIENT_PATH), {}); }

    // Two launches at the same moment in this home, as a double click on the icon starts them.
    void startTwice()
    {
        for (QProcess *process : {&m_process, &m_twin}) {
            process->setProcessEnvironment(m_environment);
            process->start(QStringLiteral(ZUV_CLIENT_PATH), {});
        }
        for (QProcess *process : {&m_process, &m_twin})
            ASSERT_TRUE(process->waitForStarted(5000));
    }

    // The instance lock file in the client's runtime folder.
    QString instanceLockPath() const { return m_home.path() + QStringLiteral("/" ZUV_APP_NAME ".instance.lock"); }
    QString runtimeFolder() const { return m_home.path(); }

    // The instance lock file, as a launch killed between creating it and writing it leaves it:
    // empty. Dated long ago, which alone does not make it stale.
    bool leaveEmptyInstanceLock()
    {
        QFile lock(instanceLockPath());
        const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
        return lock.open(QIODevice::WriteOnly) && lock.setFileTime(longAgo, QFileDevice::FileModificationTime);
    }

    // Starts the client in a private session bus whose keyring holds the given secrets, stored
    // under the names the client's keyring access uses.
    void startWithKeyring(const QMap<QString, QString> &secrets)
    {
        QString script = QStringLiteral(
            "printf pw | gnome-keyring-daemon --unlock --replace --components=secrets >/dev/null 2>&1 || exit 90\n");
        int index = 0;
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it, ++index) {
            const QString variable = QStringLiteral("ZUV_E2E_SECRET_%1").arg(index);
            m_environment.insert(variable, it.value());
            script += QStringLiteral("printf %s \"$%1\" | secret-tool store --label=ZUVClassroom user %2 server "
                                     "ZUVClassroom type plaintext || exit 91\n")
                          .arg(variable, it.key());
        }
        script += QStringLiteral("echo $$ > \"$HOME/client.pid\"\nexec \"$0\"\n");
        startProgram(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                QStringLiteral(ZUV_CLIENT_PATH)});
    }

    static bool keyringToolsPresent()
    {
        for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        }
        return true;
    }

    // Runs the program once more in the same home; its exit code, or -1 when it did not end. What
    // it wrote to its console goes to console when given.
    int launchAgain(int timeoutMs = 5000, QString *console = nullptr)
    {
        QProcess second;
        second.setProcessEnvironment(m_environment);
        second.start(QStringLiteral(ZUV_CLIENT_PATH), {});
        const bool ended = second.waitForFinished(timeoutMs);
        if (!ended) {
            second.kill();
            second.waitForFinished();
        }
        if (console)
            *console = QString::fromUtf8(second.readAllStandardError());
        return ended && second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // How many of the processes start() and startTwice() started still run.
    int runningCount() const
    {
        return int(m_process.state() != QProcess::NotRunning) + int(m_twin.state() != QProcess::NotRunning);
    }

    // The exit codes of the started processes that have ended normally.
    QList<int> exitCodes() const
    {
        QList<int> codes;
        for (const QProcess *process : {&m_process, &m_twin}) {
            if (process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit
                && process->error() != QProcess::FailedToStart)
                codes << process->exitCode();
        }
        return codes;
    }

    // Stops or continues the client started by start(): a client too busy to answer.
    void sendSignal(int signal) { ::kill(pid_t(m_process.processId()), signal); }

    void stop()
    {
        if (m_twin.state() != QProcess::NotRunning) {
            m_twin.terminate();
            if (!m_twin.waitForFinished(5000)) {
                m_twin.kill();
                m_twin.waitForFinished();
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Inside the session bus the client runs under its own pid; ending it ends the session.
        QFile pidFile(m_home.path() + QStringLiteral("/client.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            if (pid > 0)
                ::kill(pid_t(pid), SIGTERM);
        } else {
            m_process.terminate();
        }
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The daily log's lines without their time stamps.
    QStringList logLines() const
    {
        const QDir folder(m_home.path() + QStringLiteral("/Documents/ZUVClassroom"));
        const QStringList files = folder.entryList({QStringLiteral("*.txt")}, QDir::Files);
        if (files.size() != 1)
            return {};
        QFile file(folder.filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(kStamp);
        return lines;
    }
    QString logText() const { return logLines().join(u'\n'); }

    bool waitForLogLine(const QString &line, int timeoutMs = 8000)
    {
        return QTest::qWaitFor([&] { return logLines().contains(line) || !isRunning(); }, timeoutMs)
            && logLines().contains(line);
    }

    // Everything the client has written to its console so far.
    QString errorOutput()
    {
        m_errorOutput += QString::fromUtf8(m_process.readAllStandardError());
        return m_errorOutput;
    }

    bool waitForConsoleText(const QString &text, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return errorOutput().contains(text) || !isRunning(); }, timeoutMs)
            && errorOutput().contains(text);
    }

private:
    void startProgram(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(m_environment);
        m_process.start(program, arguments);
        ASSERT_TRUE(m_process.waitForStarted(5000)) << program.toStdString();
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QProcess m_twin; // the second of two launches at the same moment
    QString m_errorOutput;
};

class AppLaunch : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.start()); }

    SchoolSimProcess m_sim;
};

TEST_F(AppLaunch, FirstLaunchLogsTheStartAndShowsTheSignInScreen)
{
    ClientRun client;
    client.pointAt(m_sim);
    client.start();
    ASSERT_TRUE(client.waitForLogLine(QStringLiteral("进入login界面"))) << client.errorOutput().toStdString();
    EXPECT_EQ(client.logLines(), (QStringList {QStringLiteral("启动APP"), QStringLiteral("进入login界面")}));

    // A second launch hands over and leaves; with the sign-in window visible, nothing new opens.
    EXPECT_EQ(client.launchAgain(), 0);
    QTest::qWait(300);
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(client.logLines().count(QStringLiteral("进入login界面")), 1);
    EXPECT_TRUE(m_sim.requests().isEmpty());
}

// A running client that does not answer (busy, or stopped as here) keeps its place: a later
// launch neither takes its socket over nor starts a second client, and once the first answers
// again a launch still reaches it.
TEST_F(AppLaunch, ALaterLaunchNeverTakesOverFromAClientThatDoesNotAnswer)
{
    ClientRun client;
    client.pointAt(m_sim);
    client.start();
    ASSERT_TRUE(client.waitForLogLine(QStringLiteral("进入login界面"))) << client.errorOutput().toStdString();

    client.sendSignal(SIGSTOP);
    const int stoppedAnswer = client.launchAgain(15000);
    client.sendSignal(SIGCONT);
    EXPECT_EQ(stoppedAnswer, 1) << "gives up without starting";
    EXPECT_EQ(client.logLines().count(QStringLiteral("启动APP")), 1) << client.logText().toStdString();

    EXPECT_EQ(client.launchAgain(), 0) << "the first client is still the one reached";
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(client.logLines().count(QStringLiteral("启动APP")), 1) << client.logText().toStdString();
}

// A launch killed between creating its lock file and writing it leaves an empty one that no client
// holds: it keeps no later launch from starting.
TEST_F(AppLaunch, AnEmptyLockLeftByAKilledLaunchDoesNotKeepTheClientFromStarting)
{
    ClientRun client;
    client.pointAt(m_sim);
    ASSERT_TRUE(client.leaveEmptyInstanceLock());
    client.start();
    ASSERT_TRUE(client.waitForLogLine(QStringLiteral("进入login界面"), 20000))
        << "waited for the sign-in screen\n"
        << client.logText().toStdString() << client.errorOutput().toStdString();
    EXPECT_EQ(client.logLines(), (QStringList {QStringLiteral("启动APP"), QStringLiteral("进入login界面")}));
    EXPECT_TRUE(client.errorOutput().contains(QStringLiteral("Took over an instance lock no running client holds")))
        << client.errorOutput().toStdString();

    EXPECT_EQ(client.launchAgain(), 0) << "the client that took the lock over is the one reached";
    EXPECT_TRUE(client.isRunning());
}

// A folder in place of the instance lock, holding a read-only folder with a link to a read-only file
// elsewhere, is moved aside whole: the client starts and says so, and the file elsewhere keeps its
// permissions.
TEST_F(AppLaunch, AFolderInPlaceOfTheLockIsMovedAsideAndTheClientStarts)
{
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0444), 0);
    ClientRun client;
    client.pointAt(m_sim);
    const QString readOnly = client.instanceLockPath() + QStringLiteral("/read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(QFile::link(precious, readOnly + QStringLiteral("/link")));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);

    client.start();
    ASSERT_TRUE(client.waitForLogLine(QStringLiteral("进入login界面"), 20000))
        << "waited for the sign-in screen\n"
        << client.logText().toStdString() << client.errorOutput().toStdString();
    EXPECT_TRUE(client.errorOutput().contains(
        QStringLiteral("Moved a folder that stood in place of the instance lock %1 aside to %1.moved-aside.")
            .arg(client.instanceLockPath())))
        << client.errorOutput().toStdString();
    struct stat kept = {};
    ASSERT_EQ(::stat(QFile::encodeName(precious).constData(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0444u) << "the file elsewhere keeps its permissions";
    EXPECT_EQ(client.launchAgain(), 0) << "the client that moved it aside is the one reached";
    EXPECT_TRUE(client.isRunning());

    // What was moved aside is left for the student; it is made removable for this test's clean-up.
    const QDir runtime(client.runtimeFolder());
    const QStringList movedAside = runtime.entryList({QStringLiteral("*.moved-aside.*")}, QDir::Dirs);
    ASSERT_EQ(movedAside.size(), 1);
    const QString movedReadOnly = runtime.filePath(movedAside.first()) + QStringLiteral("/read-only");
    EXPECT_EQ(QFileInfo(movedReadOnly + QStringLiteral("/link")).symLinkTarget(), precious);
    ::chmod(QFile::encodeName(movedReadOnly).constData(), 0755);
}

// A launch that finds no client holding the lock, but cannot take over what stands in its place
// (here a folder, while another process keeps the runtime folder locked), ends with 1 and says what it
// found and where: not that a running client does not answer.
TEST_F(AppLaunch, ALaunchThatCannotStartSaysWhatItFoundAndWhere)
{
    ClientRun client;
    client.pointAt(m_sim);
    ASSERT_TRUE(QDir().mkdir(client.instanceLockPath()));
    const int folder =
        ::open(QFile::encodeName(client.runtimeFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    QString console;
    const int exitCode = client.launchAgain(30000, &console);
    ::close(folder);
    EXPECT_EQ(exitCode, 1) << console.toStdString();
    EXPECT_TRUE(
        console.contains(QStringLiteral("Cannot start: a folder stands at %1, and another process keeps %2 locked")
                             .arg(client.instanceLockPath(), client.runtimeFolder())))
        << console.toStdString();
    EXPECT_FALSE(console.contains(QStringLiteral("does not answer"))) << console.toStdString();
}

// Two launches at the same moment (a double click), in a fresh home and over an abandoned lock,
// end with one client: the other hands over to it and leaves.
TEST_F(AppLaunch, TwoLaunchesAtTheSameMomentEndWithOneClient)
{
    for (const bool overAnAbandonedLock : {false, true}) {
        SCOPED_TRACE(overAnAbandonedLock ? "over an abandoned empty lock" : "in a fresh home");
        ClientRun client;
        client.pointAt(m_sim);
        if (overAnAbandonedLock) {
            ASSERT_TRUE(client.leaveEmptyInstanceLock());
        }
        client.startTwice();

        ASSERT_TRUE(QTest::qWaitFor([&] { return client.runningCount() < 2; }, 30000))
            << "waited for one of the two launches to leave";
        EXPECT_EQ(client.exitCodes(), QList<int> {0}) << "the one that left handed over";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return client.logLines().contains(QStringLiteral("进入login界面")) || client.runningCount() == 0; },
            20000))
            << "waited for the sign-in screen\n"
            << client.logText().toStdString();
        EXPECT_EQ(client.runningCount(), 1);
        EXPECT_EQ(client.logLines(), (QStringList {QStringLiteral("启动APP"), QStringLiteral("进入login界面")}));
    }
}

TEST_F(AppLaunch, ReturningStudentIsSignedInByTokenAndReachesTheHomeScreen)
{
    if (!ClientRun::keyringToolsPresent())
        GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";

    // The session an earlier run of the client left behind.
    auto parameters = SchoolSimProcess::fixedParameters();
    parameters.insert(QStringLiteral("loginName"), QString::fromLatin1(SchoolSimProcess::kStudentAccount));
    parameters.insert(QStringLiteral("passWord"), QStringLiteral("MTIzNDU2"));
    const QString token = m_sim.post(QStringLiteral("user/userLogin"), parameters)
                              .envelope()
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("token"))
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(m_sim.reset());

    ClientRun client;
    client.pointAt(m_sim);
    client.storeSettings({{QStringLiteral("account"), QStringLiteral("student1")}, {QStringLiteral("AutoLogin"), true},
        {QStringLiteral("Remember"), true}});
    client.startWithKeyring({{QStringLiteral("token"), token},
        {QStringLiteral("password"), QString::fromLatin1(SchoolSimProcess::kStudentPassword)}});
    ASSERT_TRUE(client.waitForLogLine(QStringLiteral("进入Home界面"), 9000))
        << client.logText().toStdString() << client.errorOutput().toStdString();

    const QStringList lines = client.logLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4),
        (QStringList {QStringLiteral("启动APP"), QStringLiteral("进入login界面"), QStringLiteral("API Login"),
            QStringLiteral("ZUVHTTPHelper -- {")}));
    const QString log = client.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("\"token\": \"******\""))) << log.toStdString();
    EXPECT_FALSE(log.contains(token)) << "the token never reaches the log";
    EXPECT_FALSE(log.contains(QStringLiteral("123456")));
    EXPECT_LT(lines.indexOf(QStringLiteral("login界面  didTap Login")), lines.indexOf(QStringLiteral("进入Home界面")));

    const auto requests = m_sim.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QStringLiteral("user/autoLogin"));
    EXPECT_EQ(requests[0].parameters.value(QStringLiteral("token")), token);

    // The program as shipped loads its web engine from the module beside it: the home page comes.
    EXPECT_TRUE(client.waitForConsoleText(QStringLiteral("5-------页面加载完成之后调用"), 60000))
        << "waited for the home page to finish loading\n"
        << client.errorOutput().toStdString();
}

} // namespace
