#include "platform/modal/ZUVModalSession.h"
#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebView.h"
#include "platform/web/engine/ZUVScriptBridge.h"
#include "support/ConsoleCapture.h"
#include "support/ForeignOriginPage.h"
#include "support/PageEvaluation.h"
#include "support/SchoolSimProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Posted first thing by an inline script of each test page, before the bridge can be connected,
// and in this order. JSON text, so the page and the test read the same values.
const char *const kBodies = R"([
  "text with 'quotes', \"double\", \\ and 中文",
  42,
  -3.5,
  true,
  null,
  {"lessonId": "1001", "nested": {"list": [1, "two", false]}},
  [1, "two", {"three": 3}]
])";

QString pageWithBodies(const QString &handler, const QString &extraBody)
{
    return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script>
var post = function (body) { window.webkit.messageHandlers.%1.postMessage(body); };
post('cookie:' + document.cookie);
var bodies = %2;
for (var i = 0; i < bodies.length; ++i) post(bodies[i]);
post('other:' + typeof window.webkit.messageHandlers.Other);
// Straight at the bridge's event, with a name nobody registered: must be dropped.
document.dispatchEvent(new CustomEvent('zuvscriptmessage', { detail: JSON.stringify(['Other', '1']) }));
</script></head>
<body>%3</body></html>
)")
        .arg(handler, QString::fromUtf8(kBodies), extraBody);
}

// A body as JSON text, for readable failures; a null body reads "null".
std::string show(const QVariant &body)
{
    return QJsonDocument(QJsonArray {QJsonValue::fromVariant(body)}).toJson(QJsonDocument::Compact).toStdString();
}

struct Message
{
    QString name;
    QVariant body;
};

// One school server for the suite, serving pages the tests write into a folder of their own.
class WebView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pages = std::make_unique<QTemporaryDir>();
        writePage(QStringLiteral("frame.html"), pageWithBodies(QStringLiteral("Frame"), {}));
        writePage(QStringLiteral("remote.html"), pageWithBodies(QStringLiteral("Remote"), {}));
        writePage(QStringLiteral("dialogs.html"), QStringLiteral(R"(<!DOCTYPE html><html><body><script>
alert('shown?');
var confirmed = confirm('sure?');
var answer = prompt('name?', 'default');
window.webkit.messageHandlers.Main.postMessage([confirmed, answer]);
</script></body></html>)"));
        writePage(QStringLiteral("leave.html"), QStringLiteral(R"(<!DOCTYPE html><html><body style="margin:0">
<div id="area" style="width:400px;height:300px"></div><script>
window.addEventListener('beforeunload', function (event) { event.preventDefault(); event.returnValue = 'stay'; });
document.getElementById('area').addEventListener('mousedown', function () {
  window.webkit.messageHandlers.Main.postMessage('touched');
});
</script></body></html>)"));
        writePage(QStringLiteral("calls.html"), QStringLiteral(R"(<!DOCTYPE html><html><body><script>
function report(kind, value) { window.webkit.messageHandlers.Main.postMessage([kind, value, location.search]); }
function state(value) { report('state', value); }
function stroke(value) { report('stroke', value); }
</script></body></html>)"));
        writePage(QStringLiteral("embed.html"), QStringLiteral("<!DOCTYPE html><html><body></body></html>"));
        writePage(QStringLiteral("notes.bin"), QStringLiteral("not a page: the engine downloads it"));
        writePage(QStringLiteral("asks.html"), QStringLiteral(R"(<!DOCTYPE html><html><body><script>
window.webkit.messageHandlers.Main.postMessage('open');
</script></body></html>)"));
        writePage(QStringLiteral("storage.html"), QStringLiteral(R"(<!DOCTYPE html><html><body><script>
var seen = { cookie: document.cookie, stored: localStorage.getItem('probe') };
document.cookie = 'probe=1; max-age=3600';
localStorage.setItem('probe', '1');
window.webkit.messageHandlers.Main.postMessage(seen);
</script></body></html>)"));
        const QStringList arguments {QStringLiteral("--pages"), s_pages->path(), QStringLiteral("--data"),
            QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json")};
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start(arguments));
        // A second server on another port is another origin: its frame gets no handlers.
        s_otherOrigin = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_otherOrigin->start(arguments));
        const QString remote = s_otherOrigin->baseUrl().resolved(QUrl(QStringLiteral("pages/remote.html"))).toString();
        writePage(QStringLiteral("main.html"),
            pageWithBodies(QStringLiteral("Main"),
                QStringLiteral("<iframe src=\"frame.html\"></iframe><iframe src=\"%1\"></iframe>"
                               "<script>function receive(text) { post(['received', text]); }</script>")
                    .arg(remote)));
    }

    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_otherOrigin.reset();
        s_pages.reset();
    }

    static void writePage(const QString &name, const QString &html)
    {
        QFile file(QDir(s_pages->path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
    }

    static QUrl page(const QString &name) { return s_sim->baseUrl().resolved(QUrl(QStringLiteral("pages/") + name)); }

    std::unique_ptr<ZUVWebView> makeView(
        const QStringList &handlers = {QStringLiteral("Main"), QStringLiteral("Frame"), QStringLiteral("Remote")})
    {
        auto view = std::make_unique<ZUVWebView>();
        view->resize(400, 300);
        for (const QString &name : handlers)
            view->addScriptMessageHandler(name);
        QObject::connect(
            view.get(), &ZUVWebView::scriptMessageReceived, [this](const QString &name, const QVariant &body) {
                messages.append({name, body});
            });
        return view;
    }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
    {
        return PageEvaluation::waitUntil(done, timeoutMs);
    }

    QList<QVariant> bodiesFor(const QString &name) const
    {
        QList<QVariant> bodies;
        for (const Message &message : messages) {
            if (message.name == name)
                bodies.append(message.body);
        }
        return bodies;
    }

    qsizetype countFor(const QString &name) const { return bodiesFor(name).size(); }

    // What calls.html received under "Main", one line per call: "<kind> <value> <its query>".
    QStringList receivedCalls() const
    {
        QStringList lines;
        for (const QVariant &body : bodiesFor(QStringLiteral("Main"))) {
            const QVariantList parts = body.toList();
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(parts.value(0).toString(), parts.value(1).toString(), parts.value(2).toString()));
        }
        return lines;
    }
    bool waitForCall(const QString &line)
    {
        return waitUntil([&] { return receivedCalls().contains(line); });
    }

    // Runs `calls` once, as the engine reports the page's next navigation started.
    static void callAsTheNextNavigationStarts(ZUVWebView *view, std::function<void()> calls)
    {
        QObject::connect(view->engineView()->page(), &QWebEnginePage::loadingChanged, view,
            [calls = std::move(calls), called = false](const QWebEngineLoadingInfo &info) mutable {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !std::exchange(called, true))
                    calls();
            });
    }

    // How often the school server has been asked for `path` since its last reset.
    static qsizetype requestsFor(const QString &path)
    {
        const QList<SchoolSimProcess::Request> requests = s_sim->requests();
        return std::count_if(requests.cbegin(), requests.cend(),
            [&path](const SchoolSimProcess::Request &request) { return request.path == path; });
    }

    QList<Message> messages;

    static inline std::unique_ptr<QTemporaryDir> s_pages;
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::unique_ptr<SchoolSimProcess> s_otherOrigin;
};

QList<QVariant> expectedBodies(const QString &cookieLine)
{
    QList<QVariant> bodies {cookieLine};
    const QVariantList table = QJsonDocument::fromJson(kBodies).array().toVariantList();
    for (const QVariant &body : table)
        bodies.append(body.isNull() ? QVariant() : body);
    bodies.append(QStringLiteral("other:undefined"));
    return bodies;
}

TEST_F(WebView, everyBodyTypeArrivesInOrderFromTheMainFrameAndFromSameOriginIframesAfterTheUserScriptRan)
{
    auto view = makeView();
    // Each frame reads the cookie as its first deed: the user script must have run before.
    view->addUserScript(QStringLiteral("document.cookie = 'token=abc';"));
    view->load(page(QStringLiteral("main.html")));
    const qsizetype expectedCount = expectedBodies({}).size();
    ASSERT_TRUE(waitUntil([&] {
        return countFor(QStringLiteral("Main")) >= expectedCount && countFor(QStringLiteral("Frame")) >= expectedCount;
    }));

    const QList<QVariant> expected = expectedBodies(QStringLiteral("cookie:token=abc"));
    for (const QString &frame : {QStringLiteral("Main"), QStringLiteral("Frame")}) {
        const QList<QVariant> bodies = bodiesFor(frame);
        ASSERT_EQ(bodies.size(), expected.size()) << frame.toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(show(bodies.at(i)), show(expected.at(i))) << frame.toStdString() << " body " << i;
            EXPECT_EQ(bodies.at(i).typeId(), expected.at(i).typeId()) << frame.toStdString() << " body " << i;
        }
    }
    // The frame from the other port has no handlers at all.
    EXPECT_EQ(countFor(QStringLiteral("Remote")), 0);
    EXPECT_EQ(countFor(QStringLiteral("Other")), 0);
}

// Another origin is another port on this host, or another host; as a frame in the school's page
// or in the main frame once the page navigated there, it finds no cookie of the school's and no
// handler, and what it posts (also handed up as the school's own frames do) is refused.
class WebViewForeignOrigin : public WebView, public ::testing::WithParamInterface<ForeignOriginCase>
{ };

TEST_P(WebViewForeignOrigin, getsNeitherTheCookiesNorTheHandlersAndItsPostsAreRefused)
{
    const std::unique_ptr<ForeignOriginPage> foreign = ForeignOriginPage::serve(GetParam(), {QStringLiteral("Main")});
    if (!foreign)
        GTEST_SKIP() << GetParam().address << " cannot be bound here";
    ZUVWebView::removeAllWebsiteData(); // no cookie of an earlier test in the program
    auto view = makeView({QStringLiteral("Main")});
    view->addUserScript(QStringLiteral("document.cookie = 'token=abc';"));
    view->load(page(QStringLiteral("embed.html")));
    ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
    ASSERT_EQ(PageEvaluation::evaluate(view.get(), QStringLiteral("document.cookie")).toString(),
        QStringLiteral("token=abc"));
    ConsoleCapture console;
    // The school's own address inside the other origin's makes no difference.
    EXPECT_TRUE(foreign->showIn(view.get(), console, QStringLiteral("via=") + s_sim->baseUrl().toString()));
    foreign->expectNothingOfTheSchool();
    EXPECT_EQ(countFor(QStringLiteral("Main")), 0);
}

INSTANTIATE_TEST_SUITE_P(Origins, WebViewForeignOrigin, foreignOriginCases(), foreignOriginCaseName);

TEST_F(WebView, aBodyOver64KiBIsRefusedWithAConsoleLine)
{
    ASSERT_EQ(ZUVScriptBridge::kMaxBodyBytes, 65536);
    struct Case
    {
        const char *what;
        const char *body; // JavaScript
        bool arrives;
    };
    const Case cases[] {
        {"64 KiB of JSON", "'x'.repeat(65534)", true},
        {"one byte more", "'x'.repeat(65535)", false},
        {"64 KiB + 1 in UTF-8, fewer characters", "'中'.repeat(21845)", false},
        {"2,000,000 characters", "'x'.repeat(2000000)", false},
        {"a list of 2,000,000 characters", "['x'.repeat(2000000)]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A view of its own: the console line about refusals is written at most once a second.
        auto view = makeView({QStringLiteral("Main")});
        view->load(page(QStringLiteral("embed.html")));
        ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
        ConsoleCapture console;
        messages.clear();
        PageEvaluation::evaluate(view.get(),
            QStringLiteral("window.webkit.messageHandlers.Main.postMessage(%1);"
                           "window.webkit.messageHandlers.Main.postMessage('end')")
                .arg(QLatin1String(c.body)));
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty() && messages.last().body == QStringLiteral("end"); }));
        EXPECT_EQ(messages.size(), c.arrives ? 2 : 1);
        EXPECT_EQ(console.lines().filter(QStringLiteral("refused")).size(), c.arrives ? 0 : 1)
            << console.lines().join(u'\n').toStdString();
    }
}

TEST_F(WebView, aNameThatWasNotRegisteredIsUndefinedInThePageAndNeverDelivered)
{
    auto view = makeView({QStringLiteral("Main")}); // the iframes' names are not registered here
    view->load(page(QStringLiteral("main.html")));
    ASSERT_TRUE(waitUntil([&] { return countFor(QStringLiteral("Main")) >= expectedBodies({}).size(); }));
    // Give the frame's posts, which must not arrive, time to arrive.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(bodiesFor(QStringLiteral("Main")).last(), QVariant(QStringLiteral("other:undefined")));
    EXPECT_EQ(countFor(QStringLiteral("Frame")), 0);
    EXPECT_EQ(countFor(QStringLiteral("Remote")), 0);
    EXPECT_EQ(countFor(QStringLiteral("Other")), 0);
}

// The home page's first message opens the device test as a modal window (a nested event loop).
// Run straight from inside the engine's delivery of the message, that loop left the engine's own
// work waiting: the window's page never loaded until the window closed.
TEST_F(WebView, aModalWindowOpenedForAPageMessageLoadsItsPage)
{
    auto view = makeView({QStringLiteral("Main")});
    bool opened = false;
    bool innerPageLoaded = false;
    QObject::connect(view.get(), &ZUVWebView::scriptMessageReceived, [&] {
        if (std::exchange(opened, true))
            return;
        QWidget window;
        window.resize(400, 300);
        ZUVWebView inner(&window);
        inner.resize(400, 300);
        QObject::connect(&inner, &ZUVWebView::navigationFinished, &window, [&] {
            innerPageLoaded = true;
            window.close();
        });
        // A page that never loads ends the session after a minute, and the test with it.
        QTimer::singleShot(60000, &window, &QWidget::close);
        inner.load(page(QStringLiteral("embed.html")));
        ZUVModalSession::runModalForWindow(&window);
    });
    view->load(page(QStringLiteral("asks.html")));
    ASSERT_TRUE(waitUntil([&] { return opened; })) << "the page's message never arrived";
    ASSERT_TRUE(waitUntil([&] { return innerPageLoaded; }, 1000))
        << "the modal window's page did not load while the window was open";
}

TEST_F(WebView, aPageFunctionReceivesItsTextExactlyAndNothingElseRuns)
{
    auto view = makeView();
    view->load(page(QStringLiteral("main.html")));
    const qsizetype expectedCount = expectedBodies({}).size();
    // Loaded, so that each call runs at once (a state-like call made earlier waits as its latest).
    ASSERT_TRUE(waitUntil([&] {
        return countFor(QStringLiteral("Main")) >= expectedCount && countFor(QStringLiteral("Frame")) >= expectedCount
            && view->isPageReady();
    }));
    messages.clear();

    const QStringList texts {
        QStringLiteral("plain"),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("back\\slash \\' \\\" \\u0041"),
        QStringLiteral("</script><script>post('injected')</script>"),
        QStringLiteral("line\nbreak\r\nand\u2028separators\u2029"),
        QStringLiteral("'); post('injected'); ('"),
        QStringLiteral("\"); post(\"injected\"); (\""),
        QStringLiteral("${post('injected')}` + post('injected') + `"),
        QString(),
    };
    for (const QString &text : texts)
        view->callPageFunction(QStringLiteral("receive"), text);
    // Not a function name: nothing of it may run.
    view->callPageFunction(QStringLiteral("receive('injected');receive"), QStringLiteral("x"));
    view->callPageFunction(QStringLiteral("receive"), QStringLiteral("end"));
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty() && messages.last().body.toList().value(1) == "end"; }));

    QList<QVariant> received;
    for (const Message &message : std::as_const(messages)) {
        ASSERT_EQ(message.name, QStringLiteral("Main"));
        ASSERT_EQ(message.body.toList().value(0), QStringLiteral("received")) << message.body.toString().toStdString();
        received.append(message.body.toList().value(1));
    }
    ASSERT_EQ(received.size(), texts.size() + 1);
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(received.at(i).toString(), texts.at(i)) << "text " << i;
}

// Calls made while no document is ready (the first load, a navigation on its way) are not run in
// the document that is going, where the function is missing: they wait for the next one.
TEST_F(WebView, callsMadeBeforeTheDocumentIsReadyWaitForItWithTheLatestStateAndEveryStroke)
{
    using PageCall = ZUVWebView::PageCall;
    auto view = makeView({QStringLiteral("Main")});

    view->load(page(QStringLiteral("calls.html?n=1")));
    EXPECT_FALSE(view->isPageReady());
    view->callPageFunction(QStringLiteral("state"), QStringLiteral("first"));
    view->callPageFunction(QStringLiteral("stroke"), 1, PageCall::EveryCall);
    view->callPageFunction(QStringLiteral("state"), QStringLiteral("second"));
    view->callPageFunction(QStringLiteral("stroke"), 2, PageCall::EveryCall);
    ASSERT_TRUE(waitForCall(QStringLiteral("stroke 2 ?n=1"))) << receivedCalls().join(u'|').toStdString();
    EXPECT_TRUE(view->isPageReady());
    EXPECT_EQ(receivedCalls(),
        QStringList(
            {QStringLiteral("stroke 1 ?n=1"), QStringLiteral("state second ?n=1"), QStringLiteral("stroke 2 ?n=1")}));

    // A navigation within the document leaves it ready.
    PageEvaluation::evaluate(view.get(), QStringLiteral("location.hash = '#two'"));
    view->callPageFunction(QStringLiteral("state"), QStringLiteral("after-hash"));
    ASSERT_TRUE(waitForCall(QStringLiteral("state after-hash ?n=1"))) << receivedCalls().join(u'|').toStdString();

    // A call made as the next page is asked for goes to that page, once.
    messages.clear();
    view->load(page(QStringLiteral("calls.html?n=2")));
    view->callPageFunction(QStringLiteral("state"), QStringLiteral("next"));
    ASSERT_TRUE(waitForCall(QStringLiteral("state next ?n=2"))) << receivedCalls().join(u'|').toStdString();
    view->callPageFunction(QStringLiteral("state"), QStringLiteral("end"));
    ASSERT_TRUE(waitForCall(QStringLiteral("state end ?n=2")));
    EXPECT_EQ(receivedCalls(), QStringList({QStringLiteral("state next ?n=2"), QStringLiteral("state end ?n=2")}));
}

// A navigation of the page that ends without a document of its own leaves the one shown in place:
// it is ready again, and the calls held while the navigation was on its way reach it, once.
TEST_F(WebView, aNavigationThatBringsNoDocumentLeavesTheShownOneReadyForTheCallsHeldMeanwhile)
{
    using PageCall = ZUVWebView::PageCall;
    enum class End { ByItself, StoppedByTheView, StoppedByThePage };
    struct Case
    {
        const char *what;
        const char *path; // on the school server
        End end;
    };
    const Case cases[] {
        {"a 204 answer", "nocontent", End::ByItself},
        {"a download", "pages/notes.bin", End::ByItself},
        {"stopped by the view", "slow", End::StoppedByTheView},
        {"stopped by the page", "slow", End::StoppedByThePage},
    };
    ASSERT_TRUE(s_sim->setKnobRules({QJsonObject {{"path", "nocontent"}, {"httpStatus", 204}},
        QJsonObject {{"path", "slow"}, {"delayMs", 600000}}}));
    const auto resetServer = qScopeGuard([] { s_sim->reset(); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        auto view = makeView({QStringLiteral("Main")});
        view->load(page(QStringLiteral("calls.html?n=1")));
        ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
        callAsTheNextNavigationStarts(view.get(), [&view] {
            view->callPageFunction(QStringLiteral("state"), QStringLiteral("held"));
            view->callPageFunction(QStringLiteral("stroke"), 1, PageCall::EveryCall);
            view->callPageFunction(QStringLiteral("stroke"), 2, PageCall::EveryCall);
        });
        QSignalSpy ended(view.get(), &ZUVWebView::navigationFailed);
        const QString path = QString::fromLatin1(c.path);
        PageEvaluation::followLink(view.get(), s_sim->baseUrl().resolved(QUrl(path)));
        if (c.end != End::ByItself) {
            ASSERT_TRUE(waitUntil([&] { return requestsFor(path) > 0; })) << "the navigation never left";
            if (c.end == End::StoppedByTheView)
                view->stopLoading();
            else
                PageEvaluation::evaluate(view.get(), QStringLiteral("window.stop(); true"));
        }
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); })) << "the navigation did not end";
        view->callPageFunction(QStringLiteral("state"), QStringLiteral("after"));
        if (!waitForCall(QStringLiteral("state after ?n=1"))) {
            ADD_FAILURE() << "the calls still wait; received: " << receivedCalls().join(u'|').toStdString();
            continue;
        }
        EXPECT_EQ(receivedCalls(),
            QStringList({QStringLiteral("state held ?n=1"), QStringLiteral("stroke 1 ?n=1"),
                QStringLiteral("stroke 2 ?n=1"), QStringLiteral("state after ?n=1")}));
        EXPECT_EQ(view->url(), page(QStringLiteral("calls.html?n=1")));

        // Nothing of it waits any longer for a document to come.
        messages.clear();
        view->load(page(QStringLiteral("calls.html?n=2")));
        view->callPageFunction(QStringLiteral("state"), QStringLiteral("end"));
        ASSERT_TRUE(waitForCall(QStringLiteral("state end ?n=2")));
        EXPECT_EQ(receivedCalls(), QStringList {QStringLiteral("state end ?n=2")});
    }
}

// Calls made while a new document is on its way wait for it, whoever asked for it: the page's
// link, or the view while the page's scripted navigation was still on its way. The engine reports
// that overlap one way or the other from one time to the next (now and then the page's navigation
// as stopped, with the new document's address, in place of the view's load): thirty rounds of it.
TEST_F(WebView, callsMadeWhileANewDocumentIsOnItsWayReachItOnce)
{
    using PageCall = ZUVWebView::PageCall;
    enum class Start { ByALink, ByTheViewOverThePagesScriptedNavigation };
    struct Case
    {
        const char *what;
        Start start;
        int rounds;
        QStringList expected; // without the query, which names the new document
    };
    const Case cases[] {
        {"a link", Start::ByALink, 1,
            {QStringLiteral("state held"), QStringLiteral("stroke 1"), QStringLiteral("stroke 2"),
                QStringLiteral("state end")}},
        {"the view, over the page's scripted navigation", Start::ByTheViewOverThePagesScriptedNavigation, 30,
            {QStringLiteral("stroke 1"), QStringLiteral("stroke 2"), QStringLiteral("state asked"),
                QStringLiteral("state end")}},
    };
    ASSERT_TRUE(s_sim->setKnobs({{"path", "slow"}, {"delayMs", 600000}}));
    const auto resetServer = qScopeGuard([] { s_sim->reset(); });
    const QUrl slow = s_sim->baseUrl().resolved(QUrl(QStringLiteral("slow")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto view = makeView({QStringLiteral("Main")});
        view->load(page(QStringLiteral("calls.html?n=1")));
        ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
        for (int round = 1; round <= c.rounds; ++round) {
            SCOPED_TRACE(round);
            messages.clear();
            const QString next = QStringLiteral("calls.html?n=%1").arg(round + 1);
            callAsTheNextNavigationStarts(view.get(), [&view] {
                view->callPageFunction(QStringLiteral("state"), QStringLiteral("held"));
                view->callPageFunction(QStringLiteral("stroke"), 1, PageCall::EveryCall);
                view->callPageFunction(QStringLiteral("stroke"), 2, PageCall::EveryCall);
            });
            if (c.start == Start::ByALink) {
                PageEvaluation::followLink(view.get(), page(next));
            } else {
                PageEvaluation::evaluate(view.get(),
                    QStringLiteral("location.href = %1; true").arg(ZUVPageScript::stringLiteral(slow.toString())));
                ASSERT_TRUE(waitUntil([&] { return requestsFor(QStringLiteral("slow")) == round; }))
                    << "the page's navigation never left";
                view->load(page(next));
                view->callPageFunction(QStringLiteral("state"), QStringLiteral("asked"));
            }
            QStringList expected;
            for (const QString &call : c.expected)
                expected.append(call + QStringLiteral(" ?n=%1").arg(round + 1));
            ASSERT_TRUE(waitForCall(expected.at(2))) << receivedCalls().join(u'|').toStdString();
            view->callPageFunction(QStringLiteral("state"), QStringLiteral("end"));
            ASSERT_TRUE(waitForCall(expected.at(3))) << receivedCalls().join(u'|').toStdString();
            EXPECT_EQ(receivedCalls(), expected);
        }
    }
}

// A screen runs pages hidden beside the one it shows (the whiteboard behind the course) that must
// keep up with the class. Lowered to a background priority, such a page's process waits for the
// processor behind everything else on a busy machine, and its load does not end for tens of seconds.
TEST_F(WebView, aHiddenPagesProcessKeepsTheClientsPriority)
{
    auto view = makeView({QStringLiteral("Main")});
    view->load(page(QStringLiteral("calls.html?n=1")));
    ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
    ASSERT_FALSE(view->isVisible());
    const qint64 renderer = view->engineView()->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    const auto niceness = [](qint64 pid) {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, id_t(pid));
        return errno == 0 ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> own = niceness(QCoreApplication::applicationPid());
    ASSERT_TRUE(own.has_value());
    // The engine lowers it once the process has started: look again after the page has answered.
    EXPECT_EQ(PageEvaluation::evaluate(view.get(), QStringLiteral("1 + 1")).toInt(), 2);
    EXPECT_EQ(niceness(renderer), own) << "the hidden page's process runs at a lower priority";
}

// In a process of its own: after the renderer this test ends, a page created next in the same
// process at times gets its first document without its scripts (Qt WebEngine 6.4), which failed
// whichever test came next.
using WebViewRendererLoss = WebView;

// A load asked for over the page's own navigation waits for the page to stop it: a page busy in a
// long script answers once free (asking before then, the load ends without its document once the
// page's navigation ends late), a page whose renderer ended never does and the load is asked at
// once. Either way the load reaches its page, and the calls made meanwhile arrive there once.
TEST_F(WebViewRendererLoss, aLoadOverAPageThatCannotAnswerStillReachesItsPage)
{
    using PageCall = ZUVWebView::PageCall;
    enum class Page { Busy, RendererEnded };
    const std::pair<const char *, Page> cases[] {
        {"a busy page", Page::Busy}, {"a renderer that ended", Page::RendererEnded}};
    const auto resetServer = qScopeGuard([] { s_sim->reset(); });
    const QUrl slow = s_sim->baseUrl().resolved(QUrl(QStringLiteral("slow")));
    // The busy page asks for this file, synchronously, until the test writes it.
    const QString release = QStringLiteral("release.txt");
    const auto asked = [](const QString &path, const QString &n = {}) {
        const QList<SchoolSimProcess::Request> requests = s_sim->requests();
        return std::any_of(requests.cbegin(), requests.cend(), [&](const SchoolSimProcess::Request &request) {
            return request.path == path && (n.isEmpty() || request.parameters.value(QStringLiteral("n")) == n);
        });
    };
    for (const auto &[what, kind] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(s_sim->reset());
        ASSERT_TRUE(s_sim->setKnobs({{"path", "slow"}, {"delayMs", 600000}}));
        QFile::remove(QDir(s_pages->path()).filePath(release));
        messages.clear();
        auto view = makeView({QStringLiteral("Main")});
        view->load(page(QStringLiteral("calls.html?n=1")));
        ASSERT_TRUE(waitUntil([&] { return view->isPageReady(); }));
        PageEvaluation::evaluate(
            view.get(), QStringLiteral("location.href = %1; true").arg(ZUVPageScript::stringLiteral(slow.toString())));
        ASSERT_TRUE(waitUntil([&] { return requestsFor(QStringLiteral("slow")) == 1; }))
            << "the page's navigation never left";
        QWebEnginePage *enginePage = view->engineView()->page();
        if (kind == Page::Busy) {
            enginePage->runJavaScript(QStringLiteral(R"(for (;;) {
  var request = new XMLHttpRequest();
  request.open('GET', '%1', false);
  request.send();
  if (request.status === 200) break;
  for (var start = Date.now(); Date.now() - start < 50;) {}
})")
                                          .arg(release));
            ASSERT_TRUE(waitUntil([&] { return asked(QStringLiteral("pages/") + release); }))
                << "the page never got busy";
        } else {
            const qint64 renderer = enginePage->renderProcessPid();
            ASSERT_GT(renderer, 0);
            ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
        }
        view->load(page(QStringLiteral("calls.html?n=2")));
        view->callPageFunction(QStringLiteral("stroke"), 1, PageCall::EveryCall);
        view->callPageFunction(QStringLiteral("state"), QStringLiteral("asked"));
        if (kind == Page::Busy)
            writePage(release, QStringLiteral("free"));
        ASSERT_TRUE(waitUntil([&] { return asked(QStringLiteral("pages/calls.html"), QStringLiteral("2")); }))
            << "the load was never asked for";
        ASSERT_TRUE(waitForCall(QStringLiteral("state asked ?n=2"))) << receivedCalls().join(u'|').toStdString();
        EXPECT_TRUE(view->isPageReady());
        view->callPageFunction(QStringLiteral("state"), QStringLiteral("end"));
        ASSERT_TRUE(waitForCall(QStringLiteral("state end ?n=2"))) << receivedCalls().join(u'|').toStdString();
        EXPECT_EQ(receivedCalls(),
            QStringList({QStringLiteral("stroke 1 ?n=2"), QStringLiteral("state asked ?n=2"),
                QStringLiteral("state end ?n=2")}));
    }
}

TEST_F(WebView, alertCountsAsConfirmedWhileConfirmAndPromptCountAsCancelled)
{
    auto view = makeView();
    view->load(page(QStringLiteral("dialogs.html")));
    ASSERT_TRUE(waitUntil([&] { return countFor(QStringLiteral("Main")) == 1; }));
    EXPECT_EQ(show(bodiesFor(QStringLiteral("Main")).first()), "[[false,null]]");
}

TEST_F(WebView, aPageThatAsksBeforeItUnloadsIsLeftWithoutAQuestion)
{
    auto view = makeView();
    view->show();
    view->load(page(QStringLiteral("leave.html")));
    // The question is only asked of a page the student has touched.
    QWidget *input = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        input = view->engineView()->focusProxy();
        if (input)
            QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        waitUntil([] { return false; }, 100);
        return countFor(QStringLiteral("Main")) > 0;
    }));

    int questionsShown = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++questionsShown;
            modal->close();
        }
    });
    watcher.start(50);
    QSignalSpy finished(view.get(), &ZUVWebView::navigationFinished);
    view->load(QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(
        waitUntil([&] { return view->url() == QUrl(QStringLiteral("about:blank")) && !finished.isEmpty(); }, 5000));
    EXPECT_EQ(questionsShown, 0);
}

TEST_F(WebView, navigationOutcomes)
{
    // A port with nothing listening: refused before any byte arrives.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case
    {
        const char *what;
        QUrl url;
        const char *expectedSignal;
    };
    const Case cases[] {
        {"a page", page(QStringLiteral("dialogs.html")), "finished"},
        {"an HTTP error page", page(QStringLiteral("missing.html")), "finished"},
        {"a refused connection", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), "provisional"},
    };
    for (const Case &c : cases) {
        auto view = makeView();
        QSignalSpy finished(view.get(), &ZUVWebView::navigationFinished);
        QSignalSpy failed(view.get(), &ZUVWebView::navigationFailed);
        QSignalSpy provisional(view.get(), &ZUVWebView::provisionalNavigationFailed);
        view->load(c.url);
        ASSERT_TRUE(waitUntil([&] { return finished.size() + failed.size() + provisional.size() > 0; })) << c.what;
        waitUntil([] { return false; }, 200);
        const QString expected = QString::fromLatin1(c.expectedSignal);
        EXPECT_EQ(finished.size(), expected == QLatin1String("finished") ? 1 : 0) << c.what;
        EXPECT_EQ(failed.size(), 0) << c.what;
        EXPECT_EQ(provisional.size(), expected == QLatin1String("provisional") ? 1 : 0) << c.what;
    }
}

TEST_F(WebView, aStoppedLoadFails)
{
    ASSERT_TRUE(s_sim->setKnobs(
        QJsonObject {{QStringLiteral("path"), QStringLiteral("slow")}, {QStringLiteral("delayMs"), 3000}}));
    auto view = makeView();
    QSignalSpy finished(view.get(), &ZUVWebView::navigationFinished);
    QSignalSpy failed(view.get(), &ZUVWebView::navigationFailed);
    QSignalSpy provisional(view.get(), &ZUVWebView::provisionalNavigationFailed);
    view->load(s_sim->baseUrl().resolved(QUrl(QStringLiteral("slow"))));
    waitUntil([] { return false; }, 300);
    view->stopLoading();
    ASSERT_TRUE(waitUntil([&] { return finished.size() + failed.size() + provisional.size() > 0; }));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(finished.size() + provisional.size(), 0);
    ASSERT_TRUE(s_sim->reset());
}

TEST_F(WebView, dataStoredBeforeARemovalIsGoneForPagesLoadedAfterIt)
{
    // A view made before the removal counts as much as one made after it: both load after it.
    for (const bool viewMadeBeforeRemoval : {false, true}) {
        ZUVWebView::removeAllWebsiteData(); // from a clean store, whatever earlier tests left
        messages.clear();
        auto writer = makeView();
        writer->load(page(QStringLiteral("storage.html")));
        ASSERT_TRUE(waitUntil([&] { return countFor(QStringLiteral("Main")) == 1; }));
        // A second page in the same store sees what the first one left.
        auto witness = makeView();
        witness->load(page(QStringLiteral("storage.html")));
        ASSERT_TRUE(waitUntil([&] { return countFor(QStringLiteral("Main")) == 2; }));
        EXPECT_EQ(show(bodiesFor(QStringLiteral("Main")).at(1)), R"([{"cookie":"probe=1","stored":"1"}])");

        std::unique_ptr<ZUVWebView> reader;
        if (viewMadeBeforeRemoval)
            reader = makeView();
        ZUVWebView::removeAllWebsiteData();
        if (!viewMadeBeforeRemoval)
            reader = makeView();
        reader->load(page(QStringLiteral("storage.html")));
        ASSERT_TRUE(waitUntil([&] { return countFor(QStringLiteral("Main")) == 3; }));
        // The page the earlier data belonged to keeps running, without its cookies.
        std::optional<QString> writerCookie;
        writer->engineView()->page()->runJavaScript(
            QStringLiteral("document.cookie"), [&](const QVariant &value) { writerCookie = value.toString(); });
        ASSERT_TRUE(waitUntil([&] { return writerCookie.has_value(); }));
        EXPECT_EQ(*writerCookie, QString());
        EXPECT_EQ(show(bodiesFor(QStringLiteral("Main")).at(2)), R"([{"cookie":"","stored":null}])")
            << "view made before the removal: " << viewMadeBeforeRemoval;
    }
}

} // namespace
