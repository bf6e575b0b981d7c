// The client soak: whether the client a student runs holds its memory through a class, how much
// of a core its main thread takes there, and whether leaving a class hands back what it took. Run
// on demand inside tools/sfu/local-school-net.sh, on a desktop of its own (bench/on-desktop.sh:
// Xvfb and a window manager, Qt's and the web engine's defaults); scripts/bench --soak does:
//   client_soak [minutes] [rounds] [--device-tests K] [--leave close-button|desktop]
//
// The local school server (tools/school-sim, its default school) holds lesson 1001; its teacher is
// tools/school-teacher, publishing its test picture and tone and turning a page of the course
// every few seconds for the whole run. The student is the client itself, zuv-classroom-soak-student
// (student_main.cpp): the client's own start-up beside its web engine module, and a player that
// clicks through the screens as the end-to-end tests do. It runs in a process of its own with what
// a student's computer gives it: glibc's malloc as it is (no MALLOC_* settings; GLIBC_TUNABLES only
// when the person running the soak set one), a fresh HOME and runtime folder (a newcomer: it
// signs in as student1 and passes the first-run device test), the engine's test devices, and the
// desktop's display with Qt's own choice of platform (offscreen only when there is no display).
//
// The student enters the lesson from the home page and stays `minutes` (8), its RSS and the
// teacher's taken every minute, with the processor time its main thread used over that minute,
// then leaves with the class window's close button and 确定 (with --leave desktop: with the
// desktop's close, as a window manager's close or Alt+F4 reaches the client, and 确定). After that
// come more rounds up to `rounds` (12) leaves in all, each entering again from the home page,
// seeing the teacher's moving picture and a page turn, staying 20 s (its main thread's processor
// time taken over them) and leaving the same way. Then, with --device-tests K, the device test K
// times from the home window's button. All figures are read from /proc of the student's process
// and of the processes it started (the web engine's) by this one, at the same point each time: the
// window closed is hidden, the home window is shown, and StudentPlayer::kSettleMs have passed.
// (The client destroys a closed screen's window only once another screen becomes its current one;
// the student says each time what became of it.)
// Exits 0 whatever the figures; non-zero only when the run could not be done.
#include "ProcessFigures.h"
#include "QuitProcess.h"
#include "SoakReport.h"
#include "Steps.h"
#include "StudentPlayer.h"

#include "BenchSchoolSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

constexpr int kDefaultMinutes = 8;
constexpr int kDefaultRounds = 12;
constexpr char kLessonId[] = "1001";
constexpr qint64 kMinuteMs = 60000;
// A round's stay in the class between seeing the page turn and leaving.
constexpr qint64 kStayMs = 20000;
// The teacher turns a page this often.
constexpr int kPageTurnMs = 4000;
// Generous bounds for what the student reports; it says itself which of its steps did not come.
constexpr qint64 kFirstHomeBoundMs = 6 * 60000; // the web engine's first start and the device test
constexpr qint64 kCommandBoundMs = 5 * 60000;
constexpr qint64 kTeacherStartBoundMs = 60000;
constexpr qint64 kQuitBoundMs = 30000;
// A student's footprint is the client with all the processes it started: their RSS together may
// grow this much a round.
constexpr double kWithDescendantsRoundGrowthTargetMiB = 5.0;
// The client's main thread draws every window and answers every input: in class it may take this
// much of one core, so that a student's laptop keeps the rest for the class's media and pages.
constexpr double kMainThreadCpuTargetPercent = 15.0;
// Its figure counts from the class's second minute: the first still opens the class's pages.
constexpr int kCpuCountedFromMinute = 2;

// How the student leaves each class (--leave), the student's own words for it.
constexpr char kLeaveByCloseButton[] = "close-button";
constexpr char kLeaveByDesktop[] = "desktop";

QString leaveDescribed(const QString &leave)
{
    return leave == QLatin1String(kLeaveByDesktop)
        ? QStringLiteral("the desktop's close (a window manager's close) and 确定")
        : QStringLiteral("the close button and 确定");
}

void progress(const QString &line)
{
    std::fprintf(stderr, "client_soak: %s\n", qPrintable(line));
}

// The class the teacher plays: once a student has come, the course opened and a page turn every
// kPageTurnMs through its five pages, for `seconds` in all.
QByteArray classScript(qint64 seconds)
{
    QJsonArray steps {
        QJsonObject {{QStringLiteral("waitFor"), QStringLiteral("student")}, {QStringLiteral("timeoutSeconds"), 600}},
        QJsonObject {{QStringLiteral("send"),
            QJsonObject {{QStringLiteral("opType1"), QStringLiteral("ppt")},
                {QStringLiteral("opType2"), QStringLiteral("open")}}}}};
    for (qint64 turn = 0; turn * kPageTurnMs < seconds * 1000; ++turn) {
        steps.append(QJsonObject {{QStringLiteral("delayMs"), kPageTurnMs},
            {QStringLiteral("send"),
                QJsonObject {{QStringLiteral("opType1"), QStringLiteral("ppt")},
                    {QStringLiteral("opType2"), QStringLiteral("goPage")},
                    {QStringLiteral("opParam2"), QString::number(turn % 5 + 1)}}}});
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("steps"), steps}}).toJson(QJsonDocument::Compact);
}

// A program of the run whose standard output comes line by line (also into `log`), its standard
// error into `log` too.
class LineProcess : public QObject
{
public:
    explicit LineProcess(QString name)
        : m_name(std::move(name))
    {
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            m_pending += m_process.readAllStandardOutput();
            for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
                const QByteArray line = m_pending.left(end);
                m_pending.remove(0, end + 1);
                m_log.write(line + '\n');
                m_log.flush();
                m_lines.push_back(QString::fromUtf8(line));
            }
        });
    }
    ~LineProcess() override { soak::quitProcess(m_process); }

    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        const QString &logPath)
    {
        m_log.setFileName(logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        m_log.close();
        m_process.setStandardErrorFile(logPath, QIODevice::Append);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    pid_t pid() const { return pid_t(m_process.processId()); }
    QString name() const { return m_name; }

    // Takes the lines up to the first that starts with `prefix`; false (nothing taken) when none has
    // come yet. `rest` gets what follows the prefix.
    bool take(const QString &prefix, QString *rest = nullptr)
    {
        for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
            if (it->startsWith(prefix)) {
                if (rest)
                    *rest = it->mid(prefix.size()).trimmed();
                m_lines.erase(m_lines.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_pending;
    QFile m_log;
    std::deque<QString> m_lines;
};

// The processor time of a process's main thread between two readings, as a share of one core:
// utime and stime of /proc/<pid>/task/<pid>/stat over the wall time between the readings.
class MainThreadCpu
{
public:
    void start(pid_t pid)
    {
        m_pid = pid;
        m_cpuMs = soak::threadCpuMs(pid, pid);
        m_wall.start();
    }

    // % of one core since the last start() or take(), which starts the next interval; -1 when
    // either end could not be read.
    double take()
    {
        if (!m_wall.isValid())
            return -1;
        const qint64 wallMs = m_wall.restart();
        const qint64 cpuMs = soak::threadCpuMs(m_pid, m_pid);
        const qint64 before = std::exchange(m_cpuMs, cpuMs);
        if (before < 0 || cpuMs < 0 || wallMs <= 0)
            return -1;
        return 100.0 * double(cpuMs - before) / double(wallMs);
    }

private:
    pid_t m_pid = 0;
    qint64 m_cpuMs = -1;
    QElapsedTimer m_wall;
};

QString percent(double share)
{
    return QString::number(share, 'f', 1);
}

soak::Figures figuresOf(pid_t pid, int at)
{
    soak::Figures figures {at, soak::fileHandles(pid), soak::threads(pid), soak::udpSockets(pid),
        soak::residentKiB(pid), soak::iceThreads(pid)};
    if (figures.residentKiB < 0)
        return figures; // the client has ended
    figures.webRenderers = 0;
    figures.residentWithDescendantsKiB = figures.residentKiB;
    for (const soak::Descendant &started : soak::descendants(pid)) {
        figures.webRenderers += soak::isWebRenderer(started) ? 1 : 0;
        figures.residentWithDescendantsKiB +=
            std::max<qint64>(soak::residentKiB(started.pid), 0); // -1: ended meanwhile
    }
    return figures;
}

// One figure of each of `taken`, by its minute, round or test.
QMap<int, qint64> byAt(const QList<soak::Figures> &taken, qint64 soak::Figures::*field)
{
    QMap<int, qint64> figures;
    for (const soak::Figures &r : taken)
        figures.insert(r.at, r.*field);
    return figures;
}

// What the student's process is given: a student's computer, not the shell the soak runs in.
QProcessEnvironment studentEnvironment(const QString &home, const QString &runtime, const BenchSchoolSim &sim)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        // glibc's malloc as it comes; the person running the soak may still set GLIBC_TUNABLES.
        // The folders all follow the fresh HOME.
        if (name.startsWith(QLatin1String("MALLOC_")) || name.startsWith(QLatin1String("XDG_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("ZUV_RTC_TEST_DEVICES"), QStringLiteral("1"));
    // On a desktop Qt picks its platform itself, as on a student's; offscreen only without a display.
    if (environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()
        && environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZUV_API_BASE_URL"), sim.baseUrl().toString());
    environment.insert(QStringLiteral("ZUV_RELAY_URL"), sim.relayUrl().toString());
    return environment;
}

QString mallocSetting(const QProcessEnvironment &environment)
{
    return environment.contains(QStringLiteral("GLIBC_TUNABLES"))
        ? QStringLiteral("GLIBC_TUNABLES=%1").arg(environment.value(QStringLiteral("GLIBC_TUNABLES")))
        : QStringLiteral("glibc's malloc defaults");
}

// The figures of the run, printed as they come and summed up at the end.
class ClientSoakReport
{
public:
    ClientSoakReport(int minutes, int rounds, int deviceTests, QString leave)
        : m_minutes(minutes)
        , m_rounds(rounds)
        , m_deviceTests(deviceTests)
        , m_leave(std::move(leave))
    {
        m_client.name = QStringLiteral("client");
    }

    // `mainThreadCpu`: % of one core over the minute that ended (-1: none, as at minute 0).
    void takeMinute(
        int minute, const soak::Figures &client, qint64 teacherKiB, const QString &picture, double mainThreadCpu)
    {
        m_client.residentKiB.insert(minute, client.residentKiB);
        m_client.teacherResidentKiB.insert(minute, teacherKiB);
        if (picture == QLatin1String("still"))
            m_client.stillMinutes.append(minute);
        if (mainThreadCpu >= 0)
            m_client.mainThreadCpuPercent.insert(minute, mainThreadCpu);
        const std::optional<double> growth = soak::growthFrom(m_client.residentKiB, soak::kClassSettledMinute);
        progress(QStringLiteral("client: minute %1 of %2: RSS %3 MiB (growth after minute %4 so far: %5; target ≤ %6 "
                                "MiB/min); teacher RSS %7 MiB; the teacher's picture %8%9")
                     .arg(minute)
                     .arg(m_minutes)
                     .arg(soak::mib(client.residentKiB))
                     .arg(soak::kClassSettledMinute)
                     .arg(growth ? QStringLiteral("%1 MiB/min").arg(*growth, 0, 'f', 2) : QStringLiteral("n/a"))
                     .arg(soak::kMinuteGrowthTargetMiB)
                     .arg(soak::mib(teacherKiB), picture,
                         minute == 0 ? QString()
                                     : QStringLiteral("; main thread %1 % of a core (target ≤ %2 %)")
                                           .arg(mainThreadCpu >= 0 ? percent(mainThreadCpu) : QStringLiteral("n/a"))
                                           .arg(kMainThreadCpuTargetPercent)));
    }

    // The main thread's share of a core over a later round's stay in class.
    void takeStay(int round, double mainThreadCpu)
    {
        if (mainThreadCpu >= 0)
            m_stayCpuPercent.insert(round, mainThreadCpu);
    }

    void takeLeave(const soak::Figures &figures, const QString &window)
    {
        m_client.rounds.append(figures);
        const auto rss = [&](qint64 soak::Figures::*field, double target) {
            const std::optional<double> growth =
                soak::growthFrom(byAt(m_client.rounds, field), soak::kSettledRound, m_rounds);
            return QStringLiteral("RSS %1 MiB (growth from round %2 so far: %3; target ≤ %4 MiB/round)")
                .arg(soak::mib(figures.*field))
                .arg(soak::kSettledRound)
                .arg(growth ? QStringLiteral("%1 MiB/round").arg(*growth, 0, 'f', 2) : QStringLiteral("n/a"))
                .arg(target);
        };
        const auto stay = m_stayCpuPercent.constFind(figures.at);
        const QString cpu = figures.at == 1 ? QStringLiteral("main thread in class: its minutes above")
            : stay == m_stayCpuPercent.cend()
            ? QStringLiteral("main thread over its %1 s in class: n/a").arg(kStayMs / 1000)
            : QStringLiteral("main thread %1 % of a core over its %2 s in class (target ≤ %3 %)")
                  .arg(percent(*stay))
                  .arg(kStayMs / 1000)
                  .arg(kMainThreadCpuTargetPercent);
        progress(QStringLiteral("client: after leave %1 of %2 (the class window %3): %4; %5; with its processes %6, "
                                "web renderers %7 (round 1: %8); %9")
                     .arg(figures.at)
                     .arg(m_rounds)
                     .arg(window, cpu, rss(&soak::Figures::residentKiB, soak::kRoundGrowthTargetMiB),
                         rss(&soak::Figures::residentWithDescendantsKiB, kWithDescendantsRoundGrowthTargetMiB))
                     .arg(figures.webRenderers)
                     .arg(m_client.rounds.first().webRenderers)
                     .arg(handlesAgainst(figures, m_client.rounds.first(), QStringLiteral("round 1"))));
    }

    void takeDeviceTest(const soak::Figures &figures, const QString &window)
    {
        m_deviceTestFigures.append(figures);
        progress(
            QStringLiteral("client: after device test %1 of %2 (its window %3): RSS %4 MiB; %5")
                .arg(figures.at)
                .arg(m_deviceTests)
                .arg(window)
                .arg(soak::mib(figures.residentKiB))
                .arg(handlesAgainst(figures, m_deviceTestFigures.first(), QStringLiteral("the first device test"))));
    }

    void print(const QString &malloc, const QString &platform, int pageTurns, const QString &error) const
    {
        using soak::out;
        out();
        out(QStringLiteral("Client soak: the client as student1 runs it (zuv-classroom-soak-student: the client's "
                           "start-up and screens,\nits web engine module beside it), a class of %1 minutes in lesson "
                           "%2, then %3 leaves in all (the first\nclass's leave is round 1; each later round enters "
                           "from the home page, sees the teacher's moving\npicture and a page turn, stays %4 s and "
                           "leaves;\neach class is left with %5)%6.")
                .arg(m_minutes)
                .arg(QLatin1String(kLessonId))
                .arg(m_rounds)
                .arg(kStayMs / 1000)
                .arg(leaveDescribed(m_leave),
                    m_deviceTests > 0 ? QStringLiteral(", then %1 device tests from the home window").arg(m_deviceTests)
                                      : QString()));
        out(QStringLiteral("Teacher: school-teacher, its test picture and tone; %1 page turns sent (one each %2 s).")
                .arg(pageTurns)
                .arg(kPageTurnMs / 1000));
        out(QStringLiteral("malloc of the client: %1").arg(malloc));
        out(QStringLiteral("Qt platform of the client: %1").arg(platform));
        out(QStringLiteral("Figures read from /proc/<client>/ by the soak: after each leave (and device test) once the "
                           "window closed\nis hidden and the home window shown again, after a settle of %1 s, the same "
                           "each time. The client\ndestroys a closed window only once another screen becomes its "
                           "current one (the next class or\ndevice test): the lines above say what became of it. "
                           "renderers: the web renderer processes\namong the processes the client started "
                           "(QtWebEngineProcess --type=renderer, or forked by its zygote);\nall MiB: the RSS of the "
                           "client and all those processes together; main thread %: the processor time of "
                           "the client's\nmain thread (/proc/<client>/task/<client>/stat, utime and stime) over the "
                           "wall time, in % of one\ncore: each minute of the class, and over each later round's %2 s "
                           "in class.")
                .arg(soak::StudentPlayer::kSettleMs / 1000)
                .arg(kStayMs / 1000));
        out();
        soak::printClassTable({m_client}, m_minutes);
        out();
        printTable(QStringLiteral("After each leave"), QStringLiteral("round"), m_client.rounds, m_stayCpuPercent);
        if (!m_deviceTestFigures.isEmpty()) {
            out();
            printTable(QStringLiteral("After each device test from the home window"), QStringLiteral("test"),
                m_deviceTestFigures);
        }
        out();
        out(QStringLiteral("Summary (growth: the least-squares slope of RSS over minutes %1 to the last of the class, "
                           "and over rounds %2 to %3)")
                .arg(soak::kClassSettledMinute)
                .arg(soak::kSettledRound)
                .arg(m_rounds));
        const QString minuteGrowth =
            QStringLiteral("RSS growth in class after minute %1").arg(soak::kClassSettledMinute);
        const QString minutesNeeded =
            QStringLiteral("a class of %1 minutes or more").arg(soak::kClassSettledMinute + 1);
        out(soak::growthLine(m_client.name, minuteGrowth,
            soak::growthFrom(m_client.residentKiB, soak::kClassSettledMinute), QStringLiteral("MiB/min"),
            soak::kMinuteGrowthTargetMiB, minutesNeeded));
        out(soak::growthLine(QStringLiteral("teacher"), minuteGrowth,
            soak::growthFrom(m_client.teacherResidentKiB, soak::kClassSettledMinute), QStringLiteral("MiB/min"),
            soak::kMinuteGrowthTargetMiB, minutesNeeded));
        const QString roundGrowth =
            QStringLiteral("RSS growth after each leave, rounds %1 to %2").arg(soak::kSettledRound).arg(m_rounds);
        const QString roundsNeeded = QStringLiteral("%1 rounds or more").arg(soak::kSettledRound + 1);
        out(soak::growthLine(m_client.name, roundGrowth,
            soak::growthFrom(byAt(m_client.rounds, &soak::Figures::residentKiB), soak::kSettledRound, m_rounds),
            QStringLiteral("MiB/round"), soak::kRoundGrowthTargetMiB, roundsNeeded));
        out(soak::growthLine(QStringLiteral("client with all its processes"), roundGrowth,
            soak::growthFrom(
                byAt(m_client.rounds, &soak::Figures::residentWithDescendantsKiB), soak::kSettledRound, m_rounds),
            QStringLiteral("MiB/round"), kWithDescendantsRoundGrowthTargetMiB, roundsNeeded));
        out(mainThreadCpuLine());
        out(renderersLine(m_client.rounds));
        out(soak::levelLine(m_client.name,
            QStringLiteral("file handles and threads level after each leave, rounds %1 to %2")
                .arg(soak::kSettledRound)
                .arg(m_rounds),
            m_client.rounds, QStringLiteral("round"), soak::kSettledRound, m_rounds));
        if (!m_deviceTestFigures.isEmpty()) {
            out(soak::growthLine(m_client.name, QStringLiteral("RSS growth per device test, all of them"),
                soak::growthFrom(byAt(m_deviceTestFigures, &soak::Figures::residentKiB), 1), QStringLiteral("MiB/test"),
                soak::kRoundGrowthTargetMiB, QStringLiteral("2 device tests or more")));
            out(soak::levelLine(m_client.name,
                QStringLiteral("file handles and threads level after each device test, all of them"),
                m_deviceTestFigures, QStringLiteral("test"), 1));
        }
        if (!error.isEmpty())
            out(QStringLiteral("client: not measured to the end: %1").arg(error));
        std::fflush(stdout);
    }

private:
    // "fds 81, threads 60, UDP sockets 0, ICE threads 0 (<of>: fds 80, threads 58, ...)"; the summary
    // judges their trend.
    static QString handlesAgainst(const soak::Figures &now, const soak::Figures &first, const QString &of)
    {
        const auto figures = [](const soak::Figures &f) {
            return QStringLiteral("fds %1, threads %2, UDP sockets %3, ICE threads %4")
                .arg(f.fileHandles)
                .arg(f.threads)
                .arg(f.udpSockets)
                .arg(f.iceThreads);
        };
        return QStringLiteral("%1 (%2: %3)").arg(figures(now), of, figures(first));
    }

    // The median and the highest of the main thread's share of a core in the class's minutes from
    // kCpuCountedFromMinute on; the median is judged.
    QString mainThreadCpuLine() const
    {
        const QString what = QStringLiteral("main thread's processor time in class, minutes %1 to %2")
                                 .arg(kCpuCountedFromMinute)
                                 .arg(m_minutes);
        QList<double> counted;
        int highestMinute = 0;
        for (auto it = m_client.mainThreadCpuPercent.cbegin(); it != m_client.mainThreadCpuPercent.cend(); ++it) {
            if (it.key() < kCpuCountedFromMinute)
                continue;
            if (counted.isEmpty() || *it > m_client.mainThreadCpuPercent.value(highestMinute))
                highestMinute = it.key();
            counted.append(*it);
        }
        if (counted.isEmpty())
            return QStringLiteral("%1: %2: n/a (needs a class of %3 minutes or more)")
                .arg(m_client.name, what)
                .arg(kCpuCountedFromMinute);
        std::sort(counted.begin(), counted.end());
        const qsizetype middle = counted.size() / 2;
        const double median =
            counted.size() % 2 ? counted.at(middle) : (counted.at(middle - 1) + counted.at(middle)) / 2;
        return QStringLiteral("%1: %2: median %3 % of a core, highest %4 % in minute %5 (target: median ≤ %6 %): %7")
            .arg(m_client.name, what, percent(median), percent(counted.last()))
            .arg(highestMinute)
            .arg(kMainThreadCpuTargetPercent)
            .arg(median <= kMainThreadCpuTargetPercent ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    }

    // Whether no leave left more web renderers behind than the first: a class's renderers end with it.
    static QString renderersLine(const QList<soak::Figures> &rounds)
    {
        const QString what = QStringLiteral("client: web renderer processes after each leave, all rounds");
        if (rounds.isEmpty() || rounds.first().webRenderers < 0)
            return QStringLiteral("%1: n/a (needs a leave)").arg(what);
        const soak::Figures *most = &rounds.first();
        for (const soak::Figures &r : rounds) {
            if (r.webRenderers > most->webRenderers)
                most = &r;
        }
        const qint64 first = rounds.first().webRenderers;
        return QStringLiteral("%1: at most %2 (round %3; target: at most round 1's, %4): %5")
            .arg(what)
            .arg(most->webRenderers)
            .arg(most->at)
            .arg(first)
            .arg(most->webRenderers <= first ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    }

    // `mainThreadCpu`, when given: the main thread's share of a core in the class before each, by
    // round ("-" where not taken: round 1's class has its minutes).
    static void printTable(const QString &title, const QString &each, const QList<soak::Figures> &taken,
        const QMap<int, double> &mainThreadCpu = {})
    {
        soak::out(title);
        QStringList header;
        for (const QString &name :
            {each, QStringLiteral("fds"), QStringLiteral("threads"), QStringLiteral("udp"), QStringLiteral("ice"),
                QStringLiteral("RSS MiB"), QStringLiteral("renderers"), QStringLiteral("all MiB")})
            header.append(soak::cell(name, 10));
        if (!mainThreadCpu.isEmpty())
            header.append(soak::cell(QStringLiteral("main thread %"), 15));
        soak::out(header.join(QString()));
        for (const soak::Figures &r : taken) {
            QString row = soak::cell(QString::number(r.at), 10) + soak::cell(QString::number(r.fileHandles), 10)
                + soak::cell(QString::number(r.threads), 10) + soak::cell(QString::number(r.udpSockets), 10)
                + soak::cell(QString::number(r.iceThreads), 10) + soak::cell(soak::mib(r.residentKiB), 10)
                + soak::cell(QString::number(r.webRenderers), 10)
                + soak::cell(soak::mib(r.residentWithDescendantsKiB), 10);
            if (!mainThreadCpu.isEmpty()) {
                const auto cpu = mainThreadCpu.constFind(r.at);
                row += soak::cell(cpu == mainThreadCpu.cend() ? QStringLiteral("-") : percent(*cpu), 15);
            }
            soak::out(row);
        }
    }

    int m_minutes;
    int m_rounds;
    int m_deviceTests;
    QString m_leave; // kLeaveByCloseButton or kLeaveByDesktop
    soak::SideFigures m_client;
    QMap<int, double> m_stayCpuPercent; // by round, from round 2
    QList<soak::Figures> m_deviceTestFigures;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("ZUV_SCHOOL_SIM_PATH"))
        qputenv("ZUV_SCHOOL_SIM_PATH", ZUV_SCHOOL_SIM_PATH);
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Client soak: the client's RSS through a class, and its handles, threads and RSS after each leave."));
    cli.addHelpOption();
    cli.addPositionalArgument(
        QStringLiteral("minutes"), QStringLiteral("Length of the first class (8)."), QStringLiteral("[minutes]"));
    cli.addPositionalArgument(
        QStringLiteral("rounds"), QStringLiteral("Leaves in all (12; at least 2)."), QStringLiteral("[rounds]"));
    const QCommandLineOption deviceTestsOption(QStringLiteral("device-tests"),
        QStringLiteral("Afterwards, run the device test this many times from the home window (0)."),
        QStringLiteral("K"), QStringLiteral("0"));
    cli.addOption(deviceTestsOption);
    const QCommandLineOption leaveOption(QStringLiteral("leave"),
        QStringLiteral("Leave each class with the class window's close button (close-button) or with the desktop's "
                       "close, as a window manager's close or Alt+F4 reaches the client (desktop); then 确定."),
        QStringLiteral("close-button|desktop"), QLatin1String(kLeaveByCloseButton));
    cli.addOption(leaveOption);
    cli.process(app);

    const QStringList positional = cli.positionalArguments();
    bool minutesRead = true;
    bool roundsRead = true;
    bool deviceTestsRead = true;
    const int minutes = positional.size() > 0 ? positional.at(0).toInt(&minutesRead) : kDefaultMinutes;
    const int rounds = positional.size() > 1 ? positional.at(1).toInt(&roundsRead) : kDefaultRounds;
    const int deviceTests = cli.value(deviceTestsOption).toInt(&deviceTestsRead);
    const QString leave = cli.value(leaveOption);
    if (!minutesRead || !roundsRead || !deviceTestsRead || minutes < 1 || rounds < 2 || deviceTests < 0
        || positional.size() > 2
        || (leave != QLatin1String(kLeaveByCloseButton) && leave != QLatin1String(kLeaveByDesktop))) {
        std::fputs("usage: client_soak [minutes (at least 1)] [rounds (at least 2)] [--device-tests K] "
                   "[--leave close-button|desktop (close-button)]\n",
            stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE")) {
        progress(QStringLiteral("no SFU: run inside tools/sfu/local-school-net.sh (scripts/bench --soak does)"));
        return 1;
    }

    BenchSchoolSim sim;
    if (!sim.start()) {
        progress(QStringLiteral("the school server did not start"));
        return 1;
    }
    QTemporaryDir scratch;
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    if (!scratch.isValid() || !QDir().mkpath(home) || !QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        progress(QStringLiteral("no temporary folder"));
        return 1;
    }
    QFile script(scratch.filePath(QStringLiteral("class.json")));
    const qint64 runSeconds = qint64(minutes) * 60 + qint64(rounds) * 120 + qint64(deviceTests) * 120 + 600;
    if (!script.open(QIODevice::WriteOnly) || script.write(classScript(runSeconds)) < 0)
        return 1;
    script.close();

    const QDir logs(QCoreApplication::applicationDirPath());
    LineProcess teacher(QStringLiteral("teacher"));
    if (!teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH),
            {QStringLiteral("--school"), sim.baseUrl().toString(), QStringLiteral("--relay"), sim.relayUrl().toString(),
                QStringLiteral("--lesson"), QLatin1String(kLessonId), QStringLiteral("--script"), script.fileName()},
            QProcessEnvironment::systemEnvironment(), logs.filePath(QStringLiteral("client-soak-teacher.log")))) {
        progress(QStringLiteral("the teacher (school-teacher) did not start"));
        return 1;
    }
    const QProcessEnvironment environment = studentEnvironment(home, runtime, sim);
    LineProcess student(QStringLiteral("student"));
    ClientSoakReport report(minutes, rounds, deviceTests, leave);
    int pageTurns = 0;
    QString error;
    QString said; // what the student said after its last report's word
    QString platform = QStringLiteral("n/a (the client did not say)");
    MainThreadCpu mainThreadCpu;
    bool finished = false;
    const auto finish = [&](const QString &why) {
        if (std::exchange(finished, true))
            return;
        error = why;
        if (!why.isEmpty())
            progress(why);
        while (teacher.take(QStringLiteral("sent ppt goPage")))
            ++pageTurns;
        report.print(mallocSetting(environment), platform, pageTurns, error);
        QCoreApplication::exit(error.isEmpty() ? 0 : 1);
    };
    soak::Steps steps(finish);

    // Waits for the student's report `word` on a command, then runs `then`; ends the run when the
    // student reports an error or ends instead.
    const auto studentDid = [&](const QString &word, qint64 boundMs, std::function<void()> then) {
        auto failure = std::make_shared<QString>();
        steps.then(
            QStringLiteral("the student's \"%1\"").arg(word),
            [&, word, failure] {
                if (student.take(QStringLiteral("soak error"), failure.get()))
                    return true;
                if (!student.running()) {
                    *failure = QStringLiteral("the client ended");
                    return true;
                }
                return student.take(QStringLiteral("soak ") + word, &said);
            },
            [&, failure, then] {
                if (!failure->isEmpty()) {
                    steps.clear();
                    finish(QStringLiteral("the student: %1").arg(*failure));
                    return;
                }
                then();
            },
            boundMs);
    };
    const auto command = [&](const QByteArray &line) {
        steps.now(QString::fromUtf8(line), [&, line] { student.send(line); });
    };

    steps.then(
        QStringLiteral("the teacher's \"script start\""), [&] { return teacher.take(QStringLiteral("script start")); },
        [&] {
            progress(QStringLiteral("the teacher is in lesson %1; the client signs in (%2)")
                         .arg(QLatin1String(kLessonId), mallocSetting(environment)));
            if (!student.start(QStringLiteral(ZUV_SOAK_STUDENT_PATH),
                    {QStringLiteral("--grab"), logs.filePath(QStringLiteral("client-soak-class.png"))}, environment,
                    logs.filePath(QStringLiteral("client-soak-client.log"))))
                finish(QStringLiteral("the client did not start"));
        },
        kTeacherStartBoundMs);
    studentDid(QStringLiteral("home"), kFirstHomeBoundMs, [&] {
        platform = QStringLiteral("%1 (DISPLAY %2)")
                       .arg(said, environment.value(QStringLiteral("DISPLAY"), QStringLiteral("unset")));
        progress(QStringLiteral("client: at home; Qt platform %1").arg(platform));
    });
    command("enter");
    const auto takeMinute = [&](int minute, const QString &picture, double cpu) {
        report.takeMinute(minute, figuresOf(student.pid(), minute), soak::residentKiB(teacher.pid()), picture, cpu);
    };
    studentDid(QStringLiteral("in-class"), kCommandBoundMs, [&] {
        mainThreadCpu.start(student.pid());
        takeMinute(0, QStringLiteral("moving"), -1);
    });
    // Each minute the student looks whether the teacher's picture still moves; then its figures.
    for (int minute = 1; minute <= minutes; ++minute) {
        steps.after(kMinuteMs, QStringLiteral("minute %1").arg(minute), [&] { student.send("look"); });
        studentDid(
            QStringLiteral("looked"), kCommandBoundMs, [&, minute] { takeMinute(minute, said, mainThreadCpu.take()); });
    }
    for (int round = 1; round <= rounds; ++round) {
        if (round > 1) {
            command("enter");
            studentDid(QStringLiteral("in-class"), kCommandBoundMs, [&] { mainThreadCpu.start(student.pid()); });
            steps.after(kStayMs, QStringLiteral("the stay of round %1").arg(round),
                [&, round] { report.takeStay(round, mainThreadCpu.take()); });
        }
        command("leave " + leave.toUtf8());
        studentDid(QStringLiteral("left"), kCommandBoundMs,
            [&, round] { report.takeLeave(figuresOf(student.pid(), round), said); });
    }
    for (int test = 1; test <= deviceTests; ++test) {
        command("device-test");
        studentDid(QStringLiteral("device-test-closed"), kCommandBoundMs,
            [&, test] { report.takeDeviceTest(figuresOf(student.pid(), test), said); });
    }
    command("quit");
    steps.then(
        QStringLiteral("the client's end"), [&] { return !student.running(); }, [&] { finish({}); }, kQuitBoundMs);
    return QCoreApplication::exec();
}
