// From the sign-in answer to the home page showing the student's lessons: the client's home
// screen (window, tool bar, version check, website-data removal, cookie script and page bridge)
// against a bare QWebEngineView that gets the same cookies through its cookie store and loads the
// same page. Both end when the page logs that its lessons are on screen. The student is signed in
// once before the timing; each iteration opens a new screen or view and closes it afterwards.
#include "BenchSchoolSim.h"

#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "platform/secrets/ZUVMemorySecretStore.h"
#include "screens/home/ZUVHomePageWindowController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

namespace {

// Set by the message handler when a page logs that its lessons are shown.
bool g_lessonsShown = false;

void watchConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("home: lessons shown")))
        g_lessonsShown = true;
}

template<typename Open>
void timeFirstPaints(benchmark::State &state, Open open)
{
    for (auto _ : state) {
        g_lessonsShown = false;
        auto screen = open();
        if (!waitUntil([] { return g_lessonsShown; }, 15000)) {
            state.SkipWithError("the home page did not show the lessons");
            return;
        }
        state.PauseTiming();
        screen.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state.ResumeTiming();
    }
}

// What the sign-in screen does with a successful answer: the home window over it.
struct HomeScreen
{
    std::shared_ptr<ZUVHomePageWindowController> controller = std::make_shared<ZUVHomePageWindowController>();
    ~HomeScreen() { controller->window()->close(); }
};

void BM_HomeScreenFirstPaint(benchmark::State &state)
{
    timeFirstPaints(state, [] {
        auto home = std::make_unique<HomeScreen>();
        home->controller->showWindow();
        return home;
    });
}

// A bare view with the session's cookies in its profile's store, loading the home page.
std::unique_ptr<QWebEngineView> openBareView()
{
    const QUrl page(ZUVUser::getUserInfo()->homeurl());
    auto view = std::make_unique<QWebEngineView>();
    view->resize(1280, 766);
    QWebEngineCookieStore *cookies = view->page()->profile()->cookieStore();
    const std::pair<const char *, QString> values[] {{"token", ZUVUser::getToken()},
        {"uid", ZUVUser::getUserInfo()->userk()}, {"identity", ZUVUser::getUserIdentity()}};
    for (const auto &[name, value] : values) {
        QNetworkCookie cookie(name, value.toUtf8());
        cookie.setPath(QStringLiteral("/pages"));
        cookies->setCookie(cookie, page);
    }
    view->show();
    view->load(page);
    return view;
}

void BM_BareWebEngineViewFirstPaint(benchmark::State &state)
{
    timeFirstPaints(state, openBareView);
}

} // namespace

BENCHMARK(BM_HomeScreenFirstPaint)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebEngineViewFirstPaint)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A private HOME: the settings, the daily log and the pass flag of this run go there.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication app(argc, argv);
    ZUVSecretStore::setInstance(std::make_unique<ZUVMemorySecretStore>());
    ZUVWrite::setupFilePath(home.path(), QStringLiteral("log.txt"));
    benchmark::Initialize(&argc, argv);

    BenchSchoolSim sim;
    if (!sim.start())
        return 1;
    qputenv("ZUV_API_BASE_URL", sim.baseUrl().toString().toUtf8());
    bool signedIn = false;
    bool answered = false;
    ZUVAPIService::login(
        QStringLiteral("student1"), QStringLiteral("123456"), false, [&](bool success, std::shared_ptr<ZUVUserModel>) {
            signedIn = success;
            answered = true;
        });
    if (!waitUntil([&] { return answered; }) || !signedIn)
        return 1;
    // Neither the first-run device test nor the guide's test may open over the timing.
    ZUVUserDefaults::setValue(1, QStringLiteral("Test_Run_First"));
    ZUVUserDefaults::setValue(true, ZUVUser::getUserInfo()->userk());

    // Pages' console lines reach Qt's "js" category, whose lower levels are off by default.
    QLoggingCategory::setFilterRules(QStringLiteral("js.debug=true\njs.info=true"));
    qInstallMessageHandler(watchConsole);
    // Start the engine before anything is timed: the first view of a process pays for it.
    {
        g_lessonsShown = false;
        HomeScreen warmUp;
        warmUp.controller->showWindow();
        if (!waitUntil([] { return g_lessonsShown; }, 30000))
            return 1;
        g_lessonsShown = false;
        auto bare = openBareView();
        if (!waitUntil([] { return g_lessonsShown; }, 30000))
            return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
