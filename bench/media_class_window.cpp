// The client in class: the main thread's processor time while the class window shows the class's
// moving pictures, against a bare Qt Widgets program painting the same pictures at the same rates
// in a window of the same size beside one web view (bench/class_window/bare_class_window.cpp).
// Run inside tools/sfu/local-school-net.sh on a desktop of its own (bench/on-desktop.sh: Xvfb and
// openbox, Qt's and the web engine's defaults); scripts/bench does both.
// - BM_ClassWindow1Client / BM_ClassWindow1Bare: one incoming stream, the teacher's.
// - BM_ClassWindow4Client / BM_ClassWindow4Bare: four, the teacher's and three classmates'.
// Target: the client within 1.5x the bare program. Its slowest picture must show at least 90 % of
// the distinct pictures a second that the bare program's slowest shows (shown_fps_min below):
// scripts/bench compares the two sides' medians and fails the pair otherwise, since a side that
// shows fewer pictures does less work for it.
//
// Ours is the client itself as a student runs it: zuv-classroom-soak-student (the client's start-up
// and screens with a player that signs in, passes the first-run device test and enters the class
// from the home page on commands), with glibc's malloc as it comes, a fresh HOME and runtime
// folder and the engine's test devices. The local school's lesson 1001 (bench/data/media-class.json)
// has the scripted teacher (tools/school-teacher) and, for four streams, publisher1 to publisher3
// (tools/rtc-publisher), all publishing the engine's moving test picture. The class window then
// shows the teacher's tile and a row per student present: the student's own camera (its preview)
// and each classmate. The student subscribes to the others' low streams (320x180 at 20 fps); its own
// camera is the client's default profile (640x360 at 15 fps). The teacher turns the course page
// until the student has seen a turn, then stops, so that the page is still while measured.
//
// The bare program gets the same window (the screen's available area, where the class window
// goes), one web view where the course page is, and a tile at each video picture of the class
// window, fed frames of the same size at the same rate from threads of its own.
//
// Each side is measured from outside: once every picture of its window has been seen moving on
// the screen, the main thread's user and system time (/proc/<pid>/task/<pid>/stat) over
// kMeasureSeconds of wall time, reported as the benchmark's time. Right after it, how often each
// picture changes on the screen (looked at every 10 ms for 3 s); none may stand still. Counters:
// cpu_pct, the main thread's share of one core; shown_fps and shown_fps_min, the pictures' changes
// per second on the screen, on average and of the slowest, which tell whether a side kept up with
// its streams (a look every 10 ms counts rates near 100/s short).
//   bench_media_class_window [benchmark flags] [--grab <folder>]
// --grab saves a picture of the screen at the end of each measurement there.
#include "BenchSchoolSim.h"
#include "soak/ProcessFigures.h"

#include "classroom/ZUVRoomLayout.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVVideoCanvasLayout.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <numeric>

namespace {

constexpr int kMeasureSeconds = 15;
constexpr char kLessonId[] = "1001";
constexpr char kStudentUid[] = "10001";
constexpr quint64 kFirstClassmateUid = 30001;
// Generous bounds for a busy machine; a run that meets one fails with what it waited for.
constexpr qint64 kHomeBoundMs = 6 * 60000; // the web engine's first start and the device test
constexpr qint64 kStepBoundMs = 3 * 60000;
constexpr qint64 kMovingBoundMs = 60000;
// The pictures' rates are looked at this long after the measurement, a look every kLookMs.
constexpr qint64 kShownSampleMs = 3000;
constexpr int kLookMs = 10;
// The teacher turns the course page this often and this many times once the student has come
// into the class: the student enters once it has seen a turn, and the page is still afterwards.
constexpr int kPageTurnMs = 1000;
constexpr int kPageTurns = 25;

QString g_grabFolder;

// Runs the event loop until `done` holds, looking every 100 ms and sleeping in between, so that the
// benchmark takes no processor from the programs it measures; false after `boundMs`.
bool waitFor(const std::function<bool()> &done, qint64 boundMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    QElapsedTimer clock;
    bool held = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || clock.hasExpired(boundMs))
            loop.quit();
    });
    clock.start();
    look.start(100);
    loop.exec();
    return held;
}

// A program of the run: its standard output read line by line, its standard error into a log
// beside the benchmark. Asked to quit, then killed, when it goes.
class Program
{
public:
    explicit Program(QString name)
        : m_name(std::move(name))
    { }
    ~Program()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool start(const QString &path, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setStandardErrorFile(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("class-window-%1.log").arg(m_name)));
        m_process.setProcessEnvironment(environment);
        m_process.start(path, arguments);
        return m_process.waitForStarted(10000);
    }

    // Takes the lines up to the first that starts with `prefix`; false (nothing taken) when none
    // has come yet. `rest` gets what follows the prefix.
    bool heard(const QString &prefix, QString *rest = nullptr)
    {
        read();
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

    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QString name() const { return m_name; }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            m_lines.push_back(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QString m_name;
    QProcess m_process;
    QByteArray m_pending;
    std::deque<QString> m_lines;
};

// The environment of the measured program: a student's computer, not the shell the benchmark runs
// in. glibc's malloc as it comes, a fresh HOME and runtime folder, Qt's and the web engine's own
// defaults.
QProcessEnvironment freshEnvironment(const QTemporaryDir &scratch)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("MALLOC_")) || name.startsWith(QLatin1String("XDG_")))
            environment.remove(name);
    }
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    const QString home = scratch.filePath(QStringLiteral("home"));
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

// Where the class window and its video pictures are: the client's own layout for the screen's
// available area, which the window fills, with the teacher's tile and `studentRows` rows of
// students present (the own tile first, then the classmates, in the order of the class's list).
struct ClassWindowGeometry
{
    QRect window; // on the screen
    QRect coursePage; // in the window
    QList<QRect> pictures; // in the window: the teacher's first, then the rows from the top
};

ClassWindowGeometry classWindowGeometry(int studentRows)
{
    // Placed as the client's widgets are: each frame against its parent's height, in whole pixels.
    const auto place = [](const QRectF &yUpFrame, int parentHeight) {
        return ZUVGeometry::toPixels(ZUVGeometry::toQt(yUpFrame, parentHeight));
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const ZUVRoomLayout layout = ZUVRoomLayout::make(available.size(), ZUVRoomViewController::kTitleBarHeight);
    ClassWindowGeometry geometry;
    geometry.window = available;
    geometry.coursePage = place(layout.coursePage, available.height());
    const QRect column = place(layout.column, available.height());
    QList<qint64> students;
    for (int row = 0; row < studentRows; ++row)
        students.append(row + 1);
    const ZUVRoomLayout::StudentPlacement placement = ZUVRoomLayout::placeStudents(
        layout.teacherTile, students, [](qint64) { return true; }, {}, studentRows);
    QList<QRectF> tiles {layout.teacherTile};
    for (const ZUVRoomLayout::StudentPlace &student : placement.places)
        tiles.append(student.frame);
    for (const QRectF &frame : tiles) {
        const QRect tile = place(frame, column.height());
        const ZUVVideoCanvasLayout parts = ZUVVideoCanvasLayout::make(frame.size(), 0, 0);
        const QRect video = place(parts.videoArea, tile.height());
        const QRect picture = place(parts.content, video.height());
        geometry.pictures.append(picture.translated(column.topLeft() + tile.topLeft() + video.topLeft()));
    }
    return geometry;
}

// Areas of the screen, each watched for a change of its picture.
class ScreenWatch
{
public:
    explicit ScreenWatch(QList<QRect> areas)
        : m_areas(std::move(areas))
        , m_first(grab())
        , m_changed(m_areas.size(), false)
    { }

    // Looks again; true once every area has changed since the first look.
    bool allChanged()
    {
        const QList<QImage> now = grab();
        for (qsizetype i = 0; i < m_areas.size(); ++i)
            m_changed[i] = m_changed[i] || now.at(i) != m_first.at(i);
        return std::all_of(m_changed.cbegin(), m_changed.cend(), [](bool changed) { return changed; });
    }

    // The areas that have not changed since the first look, counted from 1.
    QString unchanged() const
    {
        QStringList still;
        for (qsizetype i = 0; i < m_areas.size(); ++i) {
            if (!m_changed.at(i))
                still.append(QString::number(i + 1));
        }
        return still.join(QStringLiteral(", "));
    }

private:
    QList<QImage> grab() const
    {
        QList<QImage> pictures;
        QScreen *screen = QGuiApplication::primaryScreen();
        for (const QRect &area : m_areas)
            pictures.append(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
        return pictures;
    }

    QList<QRect> m_areas;
    QList<QImage> m_first;
    QList<bool> m_changed;
};

// How often each area of the screen shows a new picture: looks at all of them every kLookMs for
// `ms`; the changes per second of each. A look sees one change however many pictures came since
// the look before, so rates near the looks' own are counted short.
QList<double> changesPerSecond(const QList<QRect> &areas, qint64 ms)
{
    QRect bounds;
    for (const QRect &area : areas)
        bounds |= area;
    QList<QImage> last(areas.size());
    QList<int> changes(areas.size(), 0);
    QScreen *screen = QGuiApplication::primaryScreen();
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        // One grab of all the areas, so that each look costs one round trip to the display.
        const QImage now = screen->grabWindow(0, bounds.x(), bounds.y(), bounds.width(), bounds.height()).toImage();
        for (qsizetype i = 0; i < areas.size(); ++i) {
            const QImage picture = now.copy(areas.at(i).translated(-bounds.topLeft()));
            if (!last.at(i).isNull() && picture != last.at(i))
                ++changes[i];
            last[i] = picture;
        }
        if (clock.hasExpired(ms))
            loop.quit();
    });
    clock.start();
    look.start(kLookMs);
    loop.exec();
    QList<double> perSecond;
    for (int count : changes)
        perSecond.append(count * 1000.0 / double(clock.elapsed()));
    return perSecond;
}

// The local school's lesson with its teacher and `classmates` publishing students.
class School
{
public:
    // Empty when the class is up, else what failed.
    QString start(int classmates)
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return QStringLiteral("no SFU: run inside tools/sfu/local-school-net.sh (scripts/bench does)");
        if (!m_sim.start({QStringLiteral("--data"), QStringLiteral(ZUV_BENCH_DATA_DIR "/media-class.json")}))
            return QStringLiteral("the school server did not start");
        if (!m_script.open() || m_script.write(classScript()) < 0 || !m_script.flush())
            return QStringLiteral("no class script");
        if (!m_teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH),
                {QStringLiteral("--school"), m_sim.baseUrl().toString(), QStringLiteral("--relay"),
                    m_sim.relayUrl().toString(), QStringLiteral("--lesson"), QLatin1String(kLessonId),
                    QStringLiteral("--script"), m_script.fileName()}))
            return QStringLiteral("the teacher did not start");
        for (int i = 0; i < classmates; ++i) {
            // Each classmate with a key of its own: the school's gateway admits a key only under its uid.
            const QString account = QStringLiteral("publisher%1").arg(i + 1);
            const QJsonObject grant = m_sim.joinRoom(account, account);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ZUV_CHANNEL_KEY"), grant.value(QLatin1String("channel_key")).toString());
            auto classmate = std::make_unique<Program>(account);
            if (!classmate->start(QStringLiteral(ZUV_RTC_PUBLISHER_PATH),
                    {QStringLiteral("--channel"), grant.value(QLatin1String("channel_name")).toString(),
                        QStringLiteral("--uid"), QString::number(kFirstClassmateUid + i)},
                    environment))
                return QStringLiteral("%1 did not start").arg(account);
            m_classmates.push_back(std::move(classmate));
        }
        for (const auto &classmate : m_classmates) {
            if (!waitFor([&] { return classmate->heard(QStringLiteral("joined ")); }, kStepBoundMs))
                return QStringLiteral("%1 did not join the class").arg(classmate->name());
        }
        // The teacher plays its script once in the relay's channels.
        if (!waitFor([&] { return m_teacher.heard(QStringLiteral("script start")); }, kStepBoundMs))
            return QStringLiteral("the teacher did not start the class");
        return {};
    }

    Program &teacher() { return m_teacher; }
    QUrl baseUrl() const { return m_sim.baseUrl(); }
    QUrl relayUrl() const { return m_sim.relayUrl(); }

private:
    // Waits for "go", opens the course and turns its pages kPageTurns times.
    static QByteArray classScript()
    {
        QJsonArray steps {QJsonObject {{QStringLiteral("waitFor"), QStringLiteral("go")}},
            QJsonObject {{QStringLiteral("send"),
                QJsonObject {{QStringLiteral("opType1"), QStringLiteral("ppt")},
                    {QStringLiteral("opType2"), QStringLiteral("open")}}}}};
        for (int turn = 0; turn < kPageTurns; ++turn) {
            steps.append(QJsonObject {{QStringLiteral("delayMs"), kPageTurnMs},
                {QStringLiteral("send"),
                    QJsonObject {{QStringLiteral("opType1"), QStringLiteral("ppt")},
                        {QStringLiteral("opType2"), QStringLiteral("goPage")},
                        {QStringLiteral("opParam2"), QString::number(turn % 5 + 1)}}}});
        }
        return QJsonDocument(QJsonObject {{QStringLiteral("steps"), steps}}).toJson(QJsonDocument::Compact);
    }

    BenchSchoolSim m_sim;
    QTemporaryFile m_script;
    Program m_teacher {QStringLiteral("teacher")};
    std::vector<std::unique_ptr<Program>> m_classmates;
};

// Measures the main thread of `program` once every picture of its window moves; false (the
// benchmark skipped with why) when they do not.
bool measureMainThread(
    benchmark::State &state, const Program &program, const ClassWindowGeometry &geometry, const QString &grabName)
{
    QList<QRect> pictures;
    for (const QRect &picture : geometry.pictures)
        pictures.append(picture.translated(geometry.window.topLeft()));
    ScreenWatch moving(pictures);
    if (!waitFor([&] { return moving.allChanged(); }, kMovingBoundMs)) {
        state.SkipWithError(qPrintable(QStringLiteral("pictures %1 of %2 did not move within %3 s")
                                           .arg(moving.unchanged())
                                           .arg(pictures.size())
                                           .arg(kMovingBoundMs / 1000)));
        return false;
    }
    QElapsedTimer clock;
    const qint64 before = soak::threadCpuMs(pid_t(program.pid()), pid_t(program.pid()));
    clock.start();
    waitFor([] { return false; }, kMeasureSeconds * 1000);
    const qint64 after = soak::threadCpuMs(pid_t(program.pid()), pid_t(program.pid()));
    const double wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    if (before < 0 || after < 0) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 ended while measured").arg(program.name())));
        return false;
    }
    // Right after the window, how often each picture changes on the screen: none may stand still.
    const QList<double> shown = changesPerSecond(pictures, kShownSampleMs);
    if (const auto slowest = std::min_element(shown.cbegin(), shown.cend()); *slowest <= 0) {
        state.SkipWithError(qPrintable(QStringLiteral("picture %1 of %2 no longer moved after the measurement")
                                           .arg(slowest - shown.cbegin() + 1)
                                           .arg(shown.size())));
        return false;
    }
    const double cpuSeconds = double(after - before) / 1000;
    state.SetIterationTime(cpuSeconds);
    state.counters["cpu_pct"] = 100 * cpuSeconds / wallSeconds;
    state.counters["shown_fps"] = std::accumulate(shown.cbegin(), shown.cend(), 0.0) / double(shown.size());
    state.counters["shown_fps_min"] = *std::min_element(shown.cbegin(), shown.cend());
    if (!g_grabFolder.isEmpty()) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(g_grabFolder).filePath(grabName + QStringLiteral(".png")));
    }
    return true;
}

// Waits for the line `prefix` of `program`; fails the benchmark when it does not come, or when the
// program says an error first (`errorPrefix`) or ends.
bool awaitLine(benchmark::State &state, Program &program, const QString &prefix, qint64 boundMs,
    const QString &errorPrefix = {}, QString *rest = nullptr)
{
    QString error;
    const bool came = waitFor(
        [&] {
            if (!errorPrefix.isEmpty() && program.heard(errorPrefix, &error))
                return true;
            if (!program.running()) {
                error = QStringLiteral("ended");
                return true;
            }
            return program.heard(prefix, rest);
        },
        boundMs);
    if (came && error.isEmpty())
        return true;
    const QString why = !error.isEmpty()
        ? QStringLiteral("%1 before \"%2\": %3").arg(program.name(), prefix, error)
        : QStringLiteral("%1's \"%2\": not within %3 s").arg(program.name(), prefix).arg(boundMs / 1000);
    state.SkipWithError(qPrintable(why));
    return false;
}

void classWindowClient(benchmark::State &state, int classmates)
{
    for (auto _ : state) {
        School school;
        if (const QString why = school.start(classmates); !why.isEmpty()) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QTemporaryDir scratch;
        QProcessEnvironment environment = freshEnvironment(scratch);
        environment.insert(QStringLiteral("ZUV_RTC_TEST_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ZUV_API_BASE_URL"), school.baseUrl().toString());
        environment.insert(QStringLiteral("ZUV_RELAY_URL"), school.relayUrl().toString());
        Program client(QStringLiteral("client"));
        if (!client.start(QStringLiteral(ZUV_SOAK_STUDENT_PATH), {}, environment)) {
            state.SkipWithError("the client did not start");
            return;
        }
        const QString error = QStringLiteral("soak error");
        QString platform;
        if (!awaitLine(state, client, QStringLiteral("soak home"), kHomeBoundMs, error, &platform))
            return;
        // A student who says which platform Qt took must be on the desktop's.
        if (!platform.isEmpty() && platform != QLatin1String("xcb")) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the client runs on Qt's %1 platform, not xcb").arg(platform)));
            return;
        }
        client.send("enter");
        // The page turns begin once the student is in the class's room.
        if (!awaitLine(state, school.teacher(), QStringLiteral("student-joined %1").arg(QLatin1String(kStudentUid)),
                kStepBoundMs))
            return;
        school.teacher().send("go");
        if (!awaitLine(state, client, QStringLiteral("soak in-class"), kStepBoundMs, error)
            || !awaitLine(state, school.teacher(), QStringLiteral("script done"), kStepBoundMs))
            return;
        // The own tile and one per classmate under the teacher's.
        if (!measureMainThread(state, client, classWindowGeometry(1 + classmates),
                QStringLiteral("class-window-%1-client").arg(1 + classmates)))
            return;
    }
}

void classWindowBare(benchmark::State &state, int classmates)
{
    // The pictures the class window shows: the others' low streams, the own camera's preview.
    const ZUVRtcVideoFormat remote = defaultLowStreamFormat();
    const ZUVRtcVideoFormat camera = *videoFormatForProfile(kZUVRtcDefaultVideoProfile);
    for (auto _ : state) {
        const ClassWindowGeometry geometry = classWindowGeometry(1 + classmates);
        const auto rect = [](const QRect &r) {
            return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QStringList arguments {
            QStringLiteral("--window"), rect(geometry.window), QStringLiteral("--page"), rect(geometry.coursePage)};
        for (qsizetype i = 0; i < geometry.pictures.size(); ++i) {
            const ZUVRtcVideoFormat &format = i == 1 ? camera : remote; // the own tile is the first row
            arguments << QStringLiteral("--tile")
                      << QStringLiteral("%1,%2,%3,%4")
                             .arg(rect(geometry.pictures.at(i)))
                             .arg(format.width)
                             .arg(format.height)
                             .arg(format.frameRate);
        }
        QTemporaryDir scratch;
        Program bare(QStringLiteral("bare"));
        if (!bare.start(QStringLiteral(ZUV_CLASS_WINDOW_BARE_PATH), arguments, freshEnvironment(scratch))) {
            state.SkipWithError("the bare program did not start");
            return;
        }
        if (!awaitLine(state, bare, QStringLiteral("ready"), kStepBoundMs, QStringLiteral("error"))
            || !measureMainThread(state, bare, geometry, QStringLiteral("class-window-%1-bare").arg(1 + classmates)))
            return;
    }
}

void BM_ClassWindow1Client(benchmark::State &state)
{
    classWindowClient(state, 0);
}
void BM_ClassWindow1Bare(benchmark::State &state)
{
    classWindowBare(state, 0);
}
void BM_ClassWindow4Client(benchmark::State &state)
{
    classWindowClient(state, 3);
}
void BM_ClassWindow4Bare(benchmark::State &state)
{
    classWindowBare(state, 3);
}

} // namespace

// Ours first, then the bare program: scripts/bench prints the ratio of each pair.
BENCHMARK(BM_ClassWindow1Client)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassWindow1Bare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassWindow4Client)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassWindow4Bare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs(
            "class window benchmarks skipped: run on a desktop (bench/on-desktop.sh; scripts/bench does)\n", stderr);
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("ZUV_SCHOOL_SIM_PATH"))
        qputenv("ZUV_SCHOOL_SIM_PATH", ZUV_SCHOOL_SIM_PATH);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--grab") == 0)
            g_grabFolder = QString::fromLocal8Bit(argv[i + 1]);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
