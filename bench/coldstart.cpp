// Cold start: from process start to the first window mapped, for the client (its sign-in window)
// against a bare Qt Widgets program that shows one window of the same size and kind
// (bench/coldstart/bare_window.cpp). Both run on a private Xvfb server with nothing stored, so the
// client's start is exactly what a student meets at first launch; the map notification on the root
// window marks the moment the window is shown, without any help from the program measured.
// "Cold" means a new process each time; the file cache is warm after the first run, which is not
// timed (a launch of each program first), and each figure is the median of single launches.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <memory>
#include <optional>

namespace {

constexpr int kMapTimeoutMs = 20000;

// A private X server for the whole run, stopped at exit.
class PrivateXServer
{
public:
    static PrivateXServer &instance()
    {
        static PrivateXServer server;
        return server;
    }

    bool isRunning() const { return m_connection != nullptr; }
    QString display() const { return m_display; }

    // Starts watching for windows being mapped; call before starting the program.
    void watchMaps()
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        while (xcb_generic_event_t *stale = xcb_poll_for_event(m_connection))
            free(stale);
    }

    // Waits for the first top-level window mapped; false on time-out.
    bool waitForMap(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        pollfd fd {xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY
                    && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
                free(event);
                if (mapped)
                    return true;
            }
            poll(&fd, 1, 50);
        }
        return false;
    }

private:
    PrivateXServer()
    {
        for (int number = 90 + int(QCoreApplication::applicationPid() % 400); number < 1000; number += 7) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            m_display = QStringLiteral(":%1").arg(number);
            m_process.start(QStringLiteral("Xvfb"),
                {m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24")});
            if (!m_process.waitForStarted(5000))
                return;
            for (int attempt = 0; attempt < 100 && !m_connection; ++attempt) {
                QThread::msleep(50);
                xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
                if (xcb_connection_has_error(connection))
                    xcb_disconnect(connection);
                else
                    m_connection = connection;
            }
            if (m_connection) {
                m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
                return;
            }
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    ~PrivateXServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

    QProcess m_process;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

void coldStart(benchmark::State &state, const QString &program)
{
    auto &server = PrivateXServer::instance();
    if (!server.isRunning()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    // A first-launch home: no settings, no account, an empty log folder; its own runtime folder,
    // so no other running client takes the launch over.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    // Milliseconds from the start of the program to its first window mapped, or nothing.
    const auto launch = [&] {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        server.watchMaps();
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        const bool shown = server.waitForMap(kMapTimeoutMs);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        process.kill();
        process.waitForFinished(5000);
        return shown ? std::optional(ms) : std::nullopt;
    };
    static QSet<QString> warmed;
    if (!warmed.contains(program)) {
        warmed.insert(program);
        launch();
    }
    for (auto _ : state) {
        const std::optional<double> ms = launch();
        if (!ms) {
            state.SkipWithError("no window was shown");
            return;
        }
        state.SetIterationTime(*ms / 1e3);
    }
}

void BM_ColdStartClient(benchmark::State &state)
{
    coldStart(state, QStringLiteral(ZUV_CLIENT_PATH));
}
void BM_ColdStartBareWidgets(benchmark::State &state)
{
    coldStart(state, QStringLiteral(ZUV_COLDSTART_BARE_PATH));
}

// The client first: scripts/bench prints the ratio of the first benchmark over the second.
// The median of single launches: scripts/bench reads the median where a program reports one.
BENCHMARK(BM_ColdStartClient)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ColdStartBareWidgets)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
