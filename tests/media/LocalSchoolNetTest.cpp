#include "SfuKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

const QString kWrapper = QStringLiteral(ZUV_SCHOOL_SIM_DIR "/../sfu/local-school-net.sh");

struct WrapperRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs COMMAND (a bash script) through the wrapper: a namespace and a Janus of its own, nested in
// the one this test runs in.
WrapperRun runWrapped(const QString &script, const QStringList &options = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kWrapper, options + QStringList {QStringLiteral("bash"), QStringLiteral("-c"), script});
    WrapperRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("the wrapper did not finish within a minute");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class LocalSchoolNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QProcess::execute(kWrapper, {QStringLiteral("--check")}) != 0)
            GTEST_SKIP() << "the local school's network cannot be made here (see " << qPrintable(kWrapper)
                         << " --check)";
    }
};

// COMMAND sees the SFU answering, the secret file and the ICE address, and its status comes back;
// loopback traffic (TCP to the SFU, UDP to 127.0.0.1) passes the packet check; the temporary files
// go with the run.
TEST_F(LocalSchoolNetTest, RunsTheCommandBesideAnAnsweringSfuAndPassesItsStatusOn)
{
    const WrapperRun run = runWrapped(QStringLiteral(R"sh(
        echo "$ZUV_SFU_SECRET_FILE"
        [ "$ZUV_SFU_URL" = ws://127.0.0.1:8188/ ] || exit 11
        [ "$ZUV_RTC_ICE_ADDRESS" = 127.0.0.2 ] || exit 12
        [ "$(wc -c < "$ZUV_SFU_SECRET_FILE")" -gt 32 ] || exit 13
        [ "$(stat -c %a "$ZUV_SFU_SECRET_FILE")" = 600 ] || exit 14
        [ "$ZUV_JANUS_URL" = ws://127.0.0.1:8189/ ] || exit 18
        (exec 3<>/dev/tcp/127.0.0.1/8189) || exit 15
        ip -br addr show | grep -q '127.0.0.2/32' || exit 16
        echo probe > /dev/udp/127.0.0.1/9 || exit 17
        exit 7)sh"));
    EXPECT_EQ(run.exitCode, 7) << qPrintable(run.errors);
    const QString secretFile = run.output.trimmed();
    ASSERT_FALSE(secretFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(secretFile)) << "the secret is removed with the run";
}

// A packet addressed outside 127.0.0.0/8 fails a run that would otherwise succeed. Nothing can
// leave the nested namespace: the multicast route leads only to its own ifb link.
TEST_F(LocalSchoolNetTest, FailsARunThatSentAPacketOutside127)
{
    const WrapperRun run = runWrapped(QStringLiteral(R"sh(
        ip route add 239.255.255.250/32 dev zuvsfu0
        echo probe > /dev/udp/239.255.255.250/1900)sh"));
    EXPECT_EQ(run.exitCode, 3) << qPrintable(run.errors);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("239.255.255.250.1900"))) << qPrintable(run.errors);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("outside 127.0.0.0/8"))) << qPrintable(run.errors);
    // (That loopback traffic passes is shown by the run above.)
}

// scripts/run relies on --optional: without Janus the command still runs, only without the SFU.
TEST_F(LocalSchoolNetTest, WithoutJanusRunsTheCommandOnlyWhenAskedTo)
{
    // A PATH with every program of this machine but janus.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    for (const QString &dir :
        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin"), QStringLiteral("/sbin")}) {
        const QStringList programs = QDir(dir).entryList(QDir::Files | QDir::System);
        for (const QString &program : programs) {
            if (program != QLatin1String("janus") && !QFileInfo::exists(bin.filePath(program)))
                QFile::link(QDir(dir).filePath(program), bin.filePath(program));
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), bin.path());
    environment.remove(QStringLiteral("ZUV_SFU_URL"));
    environment.remove(QStringLiteral("ZUV_SFU_SECRET_FILE"));
    const QString script = QStringLiteral("echo \"sfu=${ZUV_SFU_SECRET_FILE:-none}\"; exit 4");

    const WrapperRun optional = runWrapped(script, {QStringLiteral("--optional")}, environment);
    EXPECT_EQ(optional.exitCode, 4) << qPrintable(optional.errors);
    EXPECT_EQ(optional.output.trimmed(), QStringLiteral("sfu=none"));
    EXPECT_TRUE(optional.errors.contains(QStringLiteral("janus is not installed"))) << qPrintable(optional.errors);
    EXPECT_TRUE(optional.errors.contains(QStringLiteral("class media will fail"))) << qPrintable(optional.errors);

    const WrapperRun required = runWrapped(script, {}, environment);
    EXPECT_EQ(required.exitCode, 125) << qPrintable(required.errors);
    EXPECT_TRUE(required.output.isEmpty()) << "the command does not run";
}

// Every command line of the machine's processes, seen while it runs: what any user could read
// in /proc.
class CommandLineWatch
{
public:
    CommandLineWatch()
        : m_thread([this] {
            while (!m_stop) {
                for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
                    if (pid.front().isDigit() && file.open(QIODevice::ReadOnly)) {
                        const QByteArray line = file.readAll();
                        const std::lock_guard lock(m_mutex);
                        m_seen.insert(line);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    { }
    ~CommandLineWatch() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The command lines that hold `text`.
    QList<QByteArray> holding(const QByteArray &text) const
    {
        const std::lock_guard lock(m_mutex);
        QList<QByteArray> found;
        for (const QByteArray &line : m_seen) {
            if (line.contains(text))
                found.append(line);
        }
        return found;
    }
    std::size_t count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen.size();
    }

private:
    mutable std::mutex m_mutex;
    std::set<QByteArray> m_seen;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The SFU starts, the school server runs beside it and a teacher joins with its password: no
// secret is ever on a command line.
TEST_F(LocalSchoolNetTest, NoSecretIsEverOnACommandLine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SIM"), QStringLiteral(ZUV_SCHOOL_SIM_PATH));
    environment.insert(QStringLiteral("PUB"), QStringLiteral(ZUV_RTC_PUBLISHER_PATH));
    environment.insert(QStringLiteral("ZUV_PASSWORD"), QStringLiteral("teacher123"));
    CommandLineWatch watch;
    const WrapperRun run = runWrapped(QStringLiteral(R"sh(
        cat "$ZUV_SFU_SECRET_FILE"
        out=$(mktemp)
        "$SIM" --port 0 --relay-port 0 >"$out" 2>/dev/null &
        sim=$!
        for _ in $(seq 100); do grep -q relay-control-token "$out" && break; sleep 0.1; done
        base=$(sed -n 's/^school-sim http //p' "$out")
        # The publisher stays until it has joined (a minute at most on a busy machine).
        coproc publisher { exec "$PUB" --school "$base" --account teacher1 --userk tea20001 --lesson 1001; }
        joined=0
        while IFS= read -r -t 60 line <&"${publisher[0]}"; do
            case $line in "joined "*) joined=1; break ;; esac
        done
        kill "$publisher_PID" "$sim"; wait
        rm -f "$out"
        [ "$joined" = 1 ] || exit 21
        exit 0)sh"),
        {}, environment);
    watch.stop();
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
    const QByteArray secret = run.output.trimmed().toUtf8();
    ASSERT_GT(secret.size(), 32);
    EXPECT_GT(watch.count(), 5u) << "the watch saw the processes";
    const QByteArray adminKey = SfuKeys(secret).adminKey().toUtf8();
    for (const QByteArray &text : {secret, adminKey, QByteArray("teacher123")})
        EXPECT_EQ(watch.holding(text), QList<QByteArray> {}) << text.constData();
}

} // namespace
