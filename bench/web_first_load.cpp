// The first page load in a new web view: ours (with the page script bridge, the web channel and a
// cookie user script, as the home page gets them) against a bare QWebEngineView, both loading the
// sample link page from the local school server until the load has finished. Each iteration makes
// a new view and loads once; the engine itself is started before the timing begins.
#include "platform/web/ZUVWebView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The school server serving its sample pages, for the whole run.
class SchoolSim
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(ZUV_SCHOOL_SIM_PATH),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0"),
                QStringLiteral("--pages"), QStringLiteral(ZUV_SCHOOL_SIM_DIR "/pages"), QStringLiteral("--data"),
                QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json")});
        QString output;
        const QRegularExpression http(QStringLiteral("school-sim http (\\S+)"));
        return waitUntil([&] {
            output += QString::fromUtf8(m_process.readAllStandardOutput());
            const auto match = http.match(output);
            if (match.hasMatch())
                m_baseUrl = QUrl(match.captured(1));
            return m_baseUrl.isValid() || m_process.state() == QProcess::NotRunning;
        }) && m_baseUrl.isValid();
    }

    ~SchoolSim()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    QUrl page() const { return m_baseUrl.resolved(QUrl(QStringLiteral("pages/link.html"))); }

private:
    QProcess m_process;
    QUrl m_baseUrl;
};

SchoolSim *g_sim = nullptr;

template<typename MakeAndLoad>
void timeFirstLoads(benchmark::State &state, MakeAndLoad makeAndLoad)
{
    for (auto _ : state) {
        bool finished = false;
        auto view = makeAndLoad(finished);
        if (!waitUntil([&] { return finished; })) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OurWebViewFirstLoad(benchmark::State &state)
{
    timeFirstLoads(state, [](bool &finished) {
        auto view = std::make_unique<ZUVWebView>();
        view->resize(1280, 766);
        for (const char *name : {"EndInstruction", "OnTokenFailed", "CallLiveClient", "CallNativeBrowser"})
            view->addScriptMessageHandler(QString::fromLatin1(name));
        view->addUserScript(QStringLiteral(
            "document.cookie='token=abc';document.cookie ='uid=stu10001';document.cookie='identity=0';"));
        QObject::connect(view.get(), &ZUVWebView::navigationFinished, [&finished] { finished = true; });
        view->show();
        view->load(g_sim->page());
        return view;
    });
}

void BM_BareWebEngineViewFirstLoad(benchmark::State &state)
{
    timeFirstLoads(state, [](bool &finished) {
        auto view = std::make_unique<QWebEngineView>();
        view->resize(1280, 766);
        QObject::connect(view.get(), &QWebEngineView::loadFinished, [&finished](bool ok) { finished = ok; });
        view->show();
        view->load(g_sim->page());
        return view;
    });
}

} // namespace

BENCHMARK(BM_OurWebViewFirstLoad)->Iterations(25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebEngineViewFirstLoad)->Iterations(25)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SchoolSim sim;
    if (!sim.start())
        return 1;
    g_sim = &sim;
    // Start the engine and both profiles before anything is timed: the first view of a process,
    // and the first in each profile, pay for setting them up.
    {
        QWebEngineView bare;
        ZUVWebView ours;
        int finished = 0;
        QObject::connect(&bare, &QWebEngineView::loadFinished, [&finished] { ++finished; });
        QObject::connect(&ours, &ZUVWebView::navigationFinished, [&finished] { ++finished; });
        bare.load(sim.page());
        ours.load(sim.page());
        if (!waitUntil([&] { return finished == 2; }))
            return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
