// The media soak: whether a class holds its memory, and whether leaving it hands back what it
// took. Run on demand inside tools/sfu/local-school-net.sh (scripts/bench --soak-engine does):
//   media_soak [minutes] [rounds]        a class of `minutes` (10) and `rounds` (6) leaves
//
// The local school server holds lesson 1001 (bench/data/media-class.json); the teacher is
// tools/rtc-publisher publishing its test pattern and tone for the whole run. The student is
// measured twice, one side after the other so that neither receives the other, each side in a
// process of its own (this program again, with --side):
// - engine: the media engine as the class sets it up, own camera and microphone published (test
//   devices), the teacher's picture shown, volume reports on;
// - bare: the baseline, bare webrtcbin publishing the same test sources and decoding the same
//   stream of the teacher, over the same Janus session API.
// Each side stays in the class for `minutes`, its RSS and the teacher's taken every minute, then
// leaves `rounds` times (entering again in between, staying 20 s) and takes its file handles,
// threads, UDP sockets and RSS after each leave. The tables and the targets follow at the end.
// Exits 0 whatever the figures; non-zero only when the run could not be done.
//
// The measured processes run with a fixed malloc mmap threshold (kMallocTunables); a
// GLIBC_TUNABLES set in the environment, even empty (glibc's defaults), is used instead.
#include "BareStudent.h"
#include "EngineStudent.h"
#include "ProcessFigures.h"
#include "QuitProcess.h"
#include "SoakReport.h"
#include "SoakSide.h"

#include "BenchSchoolSim.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr quint64 kTeacherUid = 20001;
constexpr int kDefaultMinutes = 10;
constexpr int kDefaultRounds = 6;
constexpr int kTeacherJoinTimeoutMs = 60000;
// What a side may take beyond its class, per round and in all (generous: it says itself when
// something does not come).
constexpr int kRoundBoundMs = 150000;
constexpr int kSideSlackMs = 180000;
// glibc raises its mmap threshold to the largest block freed so far (up to 32 MiB): once a
// picture's buffer has been freed, later ones come from the malloc arenas, whose free tops it does
// not hand back, and RSS climbs with every new set of streaming threads whatever is freed (bare
// webrtcbin: 55 to 86 MiB over six rounds, 53 to 56 MiB with this). A fixed threshold maps and
// unmaps large blocks, so that RSS follows what a process holds.
constexpr char kMallocTunables[] = "glibc.malloc.mmap_threshold=131072";

// The environment of the processes measured.
QProcessEnvironment measuredEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("GLIBC_TUNABLES")))
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(kMallocTunables));
    return environment;
}

void progress(const QString &line)
{
    std::fprintf(stderr, "media_soak: %s\n", qPrintable(line));
}

int fail(const QString &why)
{
    std::fprintf(stderr, "media_soak: the run could not be done: %s\n", qPrintable(why));
    return 1;
}

soak::Grant grantOf(const QJsonObject &answer)
{
    return {answer.value(QLatin1String("channel_key")).toString(),
        answer.value(QLatin1String("channel_name")).toString(),
        answer.value(QLatin1String("uid")).toString().toULongLong()};
}

// tools/rtc-publisher as the teacher, for the whole run.
class Teacher
{
public:
    bool start(const soak::Grant &grant, QString *why)
    {
        QProcessEnvironment environment = measuredEnvironment();
        // The key through the environment: never on a command line.
        environment.insert(QStringLiteral("ZUV_CHANNEL_KEY"), grant.channelKey);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QByteArray joined = "joined " + QByteArray::number(grant.uid) + '\n';
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this, joined] {
            const QByteArray more = m_process.readAllStandardOutput();
            if (!m_joined) { // afterwards only drained
                m_output += more;
                m_joined = m_output.contains(joined);
            }
        });
        m_process.start(QStringLiteral(ZUV_RTC_PUBLISHER_PATH),
            {QStringLiteral("--channel"), grant.channel, QStringLiteral("--uid"), QString::number(grant.uid)});
        if (soak::runUntil([&] { return m_joined || !running(); }, kTeacherJoinTimeoutMs) && m_joined)
            return true;
        *why = QStringLiteral("the teacher (rtc-publisher) did not join: %1")
                   .arg(QString::fromUtf8(m_output.trimmed()).right(300));
        return false;
    }
    ~Teacher() { soak::quitProcess(m_process); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    pid_t pid() const { return pid_t(m_process.processId()); }

private:
    QProcess m_process;
    QByteArray m_output; // what it said until it joined
    bool m_joined = false;
};

// One side in a process of its own, its figures read from its output as they come.
soak::SideFigures measureSide(
    const QString &side, const soak::Grant &grant, const Teacher &teacher, int minutes, int rounds)
{
    soak::SideFigures figures;
    figures.name = side;
    QProcess process;
    QProcessEnvironment environment = measuredEnvironment();
    environment.insert(QStringLiteral("ZUV_CHANNEL_KEY"), grant.channelKey);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray pending;
    const auto take = [&](const QList<QByteArray> &fields) {
        const QByteArray &kind = fields.value(0);
        if ((kind == "minute" || kind == "round") && fields.size() >= 6) {
            const soak::Figures taken {fields.at(1).toInt(), fields.at(2).toLongLong(), fields.at(3).toLongLong(),
                fields.at(4).toLongLong(), fields.at(5).toLongLong()};
            QString line = QStringLiteral("%1: %2 %3 of %4: RSS %5 MiB (fds %6, threads %7, UDP sockets %8)")
                               .arg(side, kind == "minute" ? QStringLiteral("minute") : QStringLiteral("after leave"))
                               .arg(taken.at)
                               .arg(kind == "minute" ? minutes : rounds)
                               .arg(double(taken.residentKiB) / 1024.0, 0, 'f', 1)
                               .arg(taken.fileHandles)
                               .arg(taken.threads)
                               .arg(taken.udpSockets);
            if (kind == "round") {
                figures.rounds.append(taken);
            } else {
                const qint64 teacherKiB = teacher.running() ? soak::residentKiB(teacher.pid()) : -1;
                figures.residentKiB.insert(taken.at, taken.residentKiB);
                figures.teacherResidentKiB.insert(taken.at, teacherKiB);
                if (fields.value(6) == "still")
                    figures.stillMinutes.append(taken.at);
                line += QStringLiteral("; teacher RSS %1 MiB").arg(double(teacherKiB) / 1024.0, 0, 'f', 1);
            }
            progress(line);
        } else if (kind == "error") {
            figures.error = QString::fromUtf8(fields.mid(1).join(' '));
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        pending += process.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            take(pending.left(end).split(' '));
            pending.remove(0, end + 1);
        }
    });
    process.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--side"), side, QStringLiteral("--channel"), grant.channel, QStringLiteral("--uid"),
            QString::number(grant.uid), QString::number(minutes), QString::number(rounds)});
    progress(QStringLiteral("%1: entering the class").arg(side));
    const qint64 bound = qint64(minutes) * 60000 + qint64(rounds) * kRoundBoundMs + kSideSlackMs;
    if (!soak::runUntil([&] { return process.state() == QProcess::NotRunning; }, bound)) {
        process.kill();
        process.waitForFinished(5000);
        if (figures.error.isEmpty())
            figures.error = QStringLiteral("did not finish within %1 minutes").arg(bound / 60000);
    } else if (figures.error.isEmpty() && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        figures.error = QStringLiteral("its process ended with status %1").arg(process.exitCode());
    }
    if (figures.error.isEmpty() && !teacher.running())
        figures.error = QStringLiteral("the teacher left during the run");
    if (!figures.error.isEmpty())
        progress(QStringLiteral("%1: %2").arg(side, figures.error));
    return figures;
}

int runSideProcess(const QString &side, const QCommandLineParser &cli, int minutes, int rounds)
{
    const soak::Grant grant {qEnvironmentVariable("ZUV_CHANNEL_KEY"), cli.value(QStringLiteral("channel")),
        cli.value(QStringLiteral("uid")).toULongLong()};
    std::unique_ptr<soak::Student> student;
    if (side == QLatin1String("engine"))
        student = std::make_unique<soak::EngineStudent>(grant, kTeacherUid);
    else if (side == QLatin1String("bare"))
        student = std::make_unique<soak::BareStudent>(grant, kTeacherUid);
    else
        return fail(QStringLiteral("no side called %1").arg(side));
    return soak::runSide(*student, minutes, rounds);
}

} // namespace

int main(int argc, char **argv)
{
    // Only the test devices, and the null speaker: nothing to play on.
    qputenv("ZUV_RTC_TEST_DEVICES", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZUV_SCHOOL_SIM_PATH"))
        qputenv("ZUV_SCHOOL_SIM_PATH", ZUV_SCHOOL_SIM_PATH);
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Media soak: RSS through a class, and handles, threads and RSS after each leave."));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("minutes"), QStringLiteral("Length of the class (10; at least 3)."),
        QStringLiteral("[minutes]"));
    cli.addPositionalArgument(
        QStringLiteral("rounds"), QStringLiteral("Leaves to take (6; at least 2)."), QStringLiteral("[rounds]"));
    QCommandLineOption sideOption(
        QStringLiteral("side"), QStringLiteral("Run one side here: engine or bare."), QStringLiteral("side"));
    sideOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption channelOption(
        QStringLiteral("channel"), QStringLiteral("The side's channel."), QStringLiteral("name"));
    channelOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption uidOption(QStringLiteral("uid"), QStringLiteral("The side's uid."), QStringLiteral("n"));
    uidOption.setFlags(QCommandLineOption::HiddenFromHelp);
    cli.addOptions({sideOption, channelOption, uidOption});
    cli.process(app);

    const QStringList positional = cli.positionalArguments();
    bool minutesRead = true;
    bool roundsRead = true;
    const int minutes = positional.size() > 0 ? positional.at(0).toInt(&minutesRead) : kDefaultMinutes;
    const int rounds = positional.size() > 1 ? positional.at(1).toInt(&roundsRead) : kDefaultRounds;
    if (!minutesRead || !roundsRead || minutes < 3 || rounds < 2 || positional.size() > 2) {
        std::fputs("usage: media_soak [minutes (at least 3)] [rounds (at least 2)]\n", stderr);
        return 2;
    }
    if (cli.isSet(sideOption))
        return runSideProcess(cli.value(sideOption), cli, minutes, rounds);

    if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
        return fail(
            QStringLiteral("no SFU: run inside tools/sfu/local-school-net.sh (scripts/bench --soak-engine does)"));
    BenchSchoolSim sim;
    if (!sim.start({QStringLiteral("--data"), QStringLiteral(ZUV_BENCH_DATA_DIR "/media-class.json")}))
        return fail(QStringLiteral("the school server did not start"));
    const soak::Grant teacherGrant = grantOf(sim.joinRoom(QStringLiteral("teacher1"), QStringLiteral("teacher123")));
    const soak::Grant engineGrant = grantOf(sim.joinRoom(QStringLiteral("student1"), QStringLiteral("123456")));
    const soak::Grant bareGrant = grantOf(sim.joinRoom(QStringLiteral("publisher1"), QStringLiteral("publisher1")));
    for (const soak::Grant *grant : {&teacherGrant, &engineGrant, &bareGrant}) {
        if (grant->channelKey.isEmpty() || grant->uid == 0)
            return fail(QStringLiteral("the school server gave no room"));
    }
    Teacher teacher;
    QString why;
    if (!teacher.start(teacherGrant, &why))
        return fail(why);
    progress(QStringLiteral("class of %1 minutes, %2 leaves a side; teacher %3 in room %4")
                 .arg(minutes)
                 .arg(rounds)
                 .arg(teacherGrant.uid)
                 .arg(teacherGrant.channel));

    const QList<soak::SideFigures> sides {measureSide(QStringLiteral("engine"), engineGrant, teacher, minutes, rounds),
        measureSide(QStringLiteral("bare"), bareGrant, teacher, minutes, rounds)};
    std::printf("\nMedia soak: a class of %d minutes with the teacher's video and the own camera on, then %d leaves\n"
                "(entering again for 20 s in between). engine: the media engine as student %llu; bare: bare\n"
                "webrtcbin as %llu; teacher: rtc-publisher as %llu, its RSS taken in each side's class.\n",
        minutes, rounds, engineGrant.uid, bareGrant.uid, teacherGrant.uid);
    const QString tunables = measuredEnvironment().value(QStringLiteral("GLIBC_TUNABLES"));
    std::printf("malloc: %s\n", tunables.isEmpty() ? "glibc's defaults" : qPrintable("GLIBC_TUNABLES=" + tunables));
    soak::printReport(sides, minutes, rounds);
    for (const soak::SideFigures &side : sides) {
        if (!side.error.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(side.name, side.error));
    }
    return 0;
}
