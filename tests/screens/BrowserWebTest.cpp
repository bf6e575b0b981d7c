/*
 * Drives the in-app browser window against a local school-simulation server that is started once
 * for the suite. Each test opens a ZUVURLWindowController from a fixed-size opener window and
 * waits until the page's own document reports it has loaded. It then checks the layout, address
 * filtering, removal of stored site data, new-window and file-chooser handling, and how closing
 * returns to the opener. Page state is read by running scripts in the page and polling for the
 * answer; every free helper ends in PageEvaluation::waitUntil. TearDown closes both windows and
 * clears the main-window registration before releasing the controllers.
 */
#include "app/AppDelegate.h"
#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVButton.h"
#include "platform/MessageRecorder.h"
#include "platform/web/ZUVWebView.h"
#include "screens/browser/ZUVURLViewController.h"
#include "screens/browser/ZUVURLWindowController.h"
#include "support/DesktopClose.h"
#include "support/PageEvaluation.h"
#include "support/SchoolSimProcess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Defaults to 15 s, the budget for page loads; evaluateValue shortens it to 5 s for each script
// answer.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return PageEvaluation::waitUntil(done, timeoutMs);
}

void settle(int ms)
{
    // The condition never holds, so the call always lasts the full ms; it is used where the test
    // must give the page time rather than wait for a known state.
    waitUntil([] { return false; }, ms);
}

// Runs a script in the page's own world and waits for its value.
QVariant evaluateValue(ZUVWebView *view, const QString &script)
{
    // Filled by the script callback; has_value tells an answer that arrived from one still
    // pending, even when the answer is itself an invalid QVariant.
    std::optional<QVariant> result;
    view->engineView()->page()->runJavaScript(script, [&](const QVariant &value) { result = value; });
    // After 5 s with no callback, a string QVariant is returned, so a failure message shows "<no
    // answer>" rather than an empty value.
    if (!waitUntil([&] { return result.has_value(); }, 5000))
        return QStringLiteral("<no answer>");
    return *result;
}

// The value as text, for readable failures; a script that threw gives "<invalid>".
std::string evaluate(ZUVWebView *view, const QString &script)
{
    const QVariant value = evaluateValue(view, script);
    return value.isValid() ? value.toString().toStdString() : std::string("<invalid>");
}

bool waitForPage(ZUVWebView *view, const QString &fileName)
{
    // Asked of the document itself: the view's address changes before the new document exists.
    return waitUntil([&] {
        // For link.html the wait needs exactly "/pages/link.html complete", so a wrong page and a
        // page still loading both keep it polling; each poll is an evaluate with its own 5 s
        // limit.
        return evaluate(view, QStringLiteral("location.pathname + ' ' + document.readyState"))
            == QStringLiteral("/pages/%1 complete").arg(fileName).toStdString();
    });
}

// The window the browser is opened from, standing in for the home window.
class OpenerWindowController : public ZUVBaseWindowController
{
protected:
    void loadWindow() override
    {
        // The opener has the same fixed 1280 x 800 content size that the browser window is later
        // expected to have.
        auto window = ZUVBaseWindow::windowWithContentViewController(std::make_unique<ZUVBaseViewController>());
        window->setFixedContentSize(QSizeF(1280, 800));
        setWindow(std::move(window));
    }
};

class Browser : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<SchoolSimProcess>();
        // Started once for the whole suite with the simulator's pages folder and default data
        // file; a failed start is a fatal failure in the suite's setup.
        ASSERT_TRUE(s_sim->start({QStringLiteral("--pages"), QStringLiteral(ZUV_SCHOOL_SIM_DIR "/pages"),
            QStringLiteral("--data"), QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json")}));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override
    {
        // A fresh opener for each test, shown first so the browser has a visible window to hide
        // and later return to.
        opener = std::make_shared<OpenerWindowController>();
        opener->showWindow();
    }

    void TearDown() override
    {
        // controller is null in a test that never calls open, and its window may never have been
        // loaded, so both are checked before closing.
        if (controller && controller->isWindowLoaded())
            controller->window()->close();
        opener->window()->close();
        // Opening the browser makes it the app's main window controller, as the first test checks;
        // clearing that drops the app's reference before the fixture releases its own.
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        controller.reset();
        opener.reset();
        // Lets the closes and releases posted above run before the next test builds its windows.
        QCoreApplication::processEvents();
    }

    static QString pageAddress(const QString &fileName)
    {
        // Resolved against the simulator's base URL, so "link.html" becomes the base plus
        // pages/link.html; QUrl::resolved replaces the base's last path segment when it has no
        // trailing slash.
        return s_sim->baseUrl().resolved(QUrl(QStringLiteral("pages/") + fileName)).toString();
    }

    // As the home screen opens it: the opener goes out of sight, the browser takes its place.
    void open(const QString &address)
    {
        // Each call builds a new controller and drops the fixture's reference to any earlier one,
        // so the loops close the previous window first.
        controller = std::make_shared<ZUVURLWindowController>();
        // The window to return to is named before showWindow, and the opener is hidden only once
        // the browser is up.
        controller->setBeforeWindow(opener->window());
        controller->setUrlString(address);
        controller->showWindow();
        opener->window()->hide();
    }

    ZUVURLViewController *content() const
    {
        // The content of a URL window controller is taken to be a ZUVURLViewController; the cast
        // is not checked.
        return static_cast<ZUVURLViewController *>(controller->contentViewController());
    }
    ZUVWebView *webView() const { return content()->webView(); }

    // A click on the page where the element is, as the student's mouse would give it.
    void clickElement(const QString &id)
    {
        // The element's centre from getBoundingClientRect, in viewport coordinates, comes back as
        // a two-element list and is used directly as a point in the view's input widget.
        const QVariantList box = evaluateValue(webView(),
            QStringLiteral("(function (r) { return [r.left + r.width / 2, r.top + r.height / 2]; })"
                           "(document.getElementById('%1').getBoundingClientRect())")
                .arg(id))
                                     .toList();
        // A fatal assertion here leaves only clickElement; the calling test continues.
        ASSERT_EQ(box.size(), 2);
        // The focus proxy is the widget inside the web view that receives input, so the synthetic
        // click goes to it rather than to the outer view.
        QWidget *target = webView()->engineView()->focusProxy();
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(box.at(0).toInt(), box.at(1).toInt()));
    }

    // One simulator for the suite, shared by every test and by the static pageAddress.
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    std::shared_ptr<OpenerWindowController> opener;
    std::shared_ptr<ZUVURLWindowController> controller;
};

TEST_F(Browser, showsThePageUnderTheBarWithoutAPageBridge)
{
    open(pageAddress(QStringLiteral("link.html")));
    ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));

    ZUVBaseWindow *window = controller->window();
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window cannot be resized";
    // 34 points of title bar above 766 points of page make up the 800-point window height.
    EXPECT_EQ(webView()->geometry(), QRect(0, 34, 1280, 766));
    EXPECT_EQ(window->titleBarHeight(), 34);
    EXPECT_EQ(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->geometry().x(), 16);
    EXPECT_EQ(window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->geometry().x(), 40);
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController().get(), controller.get());
    // A plain viewer: the page finds no handler to post to.
    EXPECT_TRUE(webView()->scriptMessageHandlerNames().isEmpty());
    // window.webkit.messageHandlers must itself exist for this to read "undefined"; if it were
    // missing, the script would throw and give "<invalid>".
    EXPECT_EQ(
        evaluate(webView(), QStringLiteral("typeof window.webkit.messageHandlers.CallNativeBrowser")), "undefined");
    EXPECT_EQ(evaluate(webView(), QStringLiteral("document.title")), "学习资料");

    settle(300); // let the compositor draw the page before the picture is taken
    const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    // Saved for visual inspection; only the success of the save is checked.
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/browser_link_page.png")));
}

TEST_F(Browser, removesAllWebsiteDataBeforeItLoadsThePage)
{
    // The home page left a cookie and stored data behind in the shared store.
    ZUVWebView home;
    // A separate view, not the browser's, writes the cookie and the local storage entry that
    // opening the browser must remove.
    home.load(QUrl(pageAddress(QStringLiteral("home.html"))));
    ASSERT_TRUE(waitForPage(&home, QStringLiteral("home.html")));
    evaluate(
        &home, QStringLiteral("document.cookie = 'token=secret; max-age=3600'; localStorage.setItem('probe', '1')"));
    ASSERT_EQ(evaluate(&home, QStringLiteral("document.cookie")), "token=secret");

    open(pageAddress(QStringLiteral("link.html")));
    ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));
    // The cookie and local storage are checked separately; the last check reads the cookie through
    // the home view, which stays loaded.
    EXPECT_EQ(evaluate(webView(), QStringLiteral("document.cookie")), "");
    EXPECT_EQ(evaluate(webView(), QStringLiteral("String(localStorage.getItem('probe'))")), "null");
    EXPECT_EQ(evaluate(&home, QStringLiteral("document.cookie")), "") << "the home page's cookies go too";
}

TEST_F(Browser, loadsNothingButWebAddressesWithAHost)
{
    // None of these is a web address with a host: script, file, data and ftp schemes, an http
    // address with no host, free text and an empty string.
    const QStringList refused {
        QStringLiteral("javascript:document.title='ran'"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("data:text/html,<title>ran</title>"),
        QStringLiteral("ftp://127.0.0.1/file"),
        QStringLiteral("http://"),
        QStringLiteral("not an address"),
        QString(),
    };
    for (const QString &address : refused) {
        // A new recorder each round, so the count of refusal messages below covers only this
        // address.
        MessageRecorder console;
        open(address);
        settle(300);
        // Nothing loaded shows either as an empty URL or as about:blank, and both pass.
        EXPECT_TRUE(webView()->url().isEmpty() || webView()->url() == QUrl(QStringLiteral("about:blank")))
            << address.toStdString() << " loaded " << webView()->url().toString().toStdString();
        EXPECT_TRUE(console.lines().filter(QStringLiteral("Browser: not loading")).size() == 1)
            << address.toStdString();
        // Closed before the next round's open replaces the controller.
        controller->window()->close();
    }
}

TEST_F(Browser, aNewWindowLinkDoesNothing)
{
    open(pageAddress(QStringLiteral("link.html")));
    ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));
    // Counted after the page has loaded, so any window opened by the link or the script would show
    // as a larger count.
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();

    // Two routes to a new window are tried: a click on the page's link and a direct window.open
    // call, each followed by a pause.
    clickElement(QStringLiteral("newWindow"));
    settle(1000);
    evaluate(webView(), QStringLiteral("window.opened = window.open('index.html')"));
    settle(500);
    // Chromium hands the script a window before asking whether one may open; it is gone at once.
    EXPECT_EQ(evaluate(webView(), QStringLiteral("String(!window.opened || window.opened.closed)")), "true");

    // The browser still shows link.html, so the new-window request did not turn into navigation of
    // the current view.
    EXPECT_EQ(webView()->url().fileName(), QStringLiteral("link.html"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

TEST_F(Browser, aFileInputThatAllowsSeveralFilesGetsAtMostOne)
{
    // The temporary folder and its file are removed when folder goes out of scope at the end of
    // the test.
    QTemporaryDir folder;
    const QString work = folder.filePath(QStringLiteral("作品.sb3"));
    QFile file(work);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("project");
    file.close();

    struct Case
    {
        const char *what;
        QString chosen; // empty: the student cancels
        QString expectedFiles;
    };
    const Case cases[] {
        {"chosen", work, QStringLiteral("作品.sb3")},
        {"cancelled", QString(), QString()},
    };
    // Each case opens a fresh browser; the first check confirms that the upload input accepts
    // several files.
    for (const Case &c : cases) {
        open(pageAddress(QStringLiteral("link.html")));
        ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));
        ASSERT_EQ(evaluate(webView(), QStringLiteral("String(document.getElementById('upload').multiple)")), "true");
        int asked = 0;
        // The chooser takes the place of the file dialog: it counts its calls, checks its parent
        // window and answers with the case's path.
        webView()->setFileChooser([&](QWidget *window) {
            ++asked;
            EXPECT_EQ(window, controller->window()) << "the chooser belongs to the browser's window";
            return c.chosen;
        });

        clickElement(QStringLiteral("upload"));
        // An ASSERT inside the loop ends the whole test, so a chooser that is never asked skips
        // the remaining case.
        ASSERT_TRUE(waitUntil([&] { return asked > 0; })) << c.what;
        settle(500);
        // Asked exactly once even though the input accepts several files; the 500 ms pause gives a
        // second request time to arrive.
        EXPECT_EQ(asked, 1) << c.what;
        // The chosen files' names joined with '|': "作品.sb3" when a file was chosen, and empty text
        // when the dialog was cancelled.
        EXPECT_EQ(evaluate(webView(),
                      QStringLiteral("Array.prototype.map.call(document.getElementById('upload').files, "
                                     "function (f) { return f.name; }).join('|')")),
            c.expectedFiles.toStdString())
            << c.what;
        controller->window()->close();
    }
}

// Alt+F4 or the task bar: the window system closes the window, with the close control's effect.
TEST_F(Browser, aCloseByTheWindowSystemBringsTheOpenerBackLikeTheCloseControl)
{
    open(pageAddress(QStringLiteral("link.html")));
    ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));
    ZUVBaseWindow *window = controller->window();
    ASSERT_FALSE(opener->window()->isVisible());
    ASSERT_NE(window->windowHandle(), nullptr);

    closeFromDesktop(window);
    // Allows up to 20 s, longer than the default wait.
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }, 20000)) << "the browser window closes";
    EXPECT_TRUE(opener->window()->isVisible()) << "the client keeps a window";
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == opener->window(); }, 2000));
    // webView() still answers because the fixture keeps the controller; the page reset to
    // about:blank shows that the closed browser stopped its page.
    EXPECT_TRUE(waitUntil([&] { return evaluate(webView(), QStringLiteral("location.href")) == "about:blank"; }));
}

TEST_F(Browser, theCloseControlBringsTheOpenerBackAndUnloadsThePageWhileMinimiseOnlyMinimises)
{
    open(pageAddress(QStringLiteral("link.html")));
    ASSERT_TRUE(waitForPage(webView(), QStringLiteral("link.html")));
    ZUVBaseWindow *window = controller->window();
    ASSERT_FALSE(opener->window()->isVisible());

    ZUVButton *minimise = window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise);
    QTest::mouseClick(minimise, Qt::LeftButton, Qt::NoModifier, minimise->rect().center());
    // The minimise control only changes the window state: the opener stays hidden and the page
    // stays loaded.
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(opener->window()->isVisible());
    EXPECT_EQ(webView()->url().fileName(), QStringLiteral("link.html")) << "minimising keeps the page";
    // Restored before the close control is clicked, so the close starts from a normal window.
    window->showNormal();

    ZUVButton *close = window->standardWindowButton(ZUVBaseWindow::StandardButton::Close);
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    // No wait comes between the click and these two checks, so the close control must hide the
    // browser and show the opener at once.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(opener->window()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == opener->window(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return evaluate(webView(), QStringLiteral("location.href")) == "about:blank"; }))
        << "the closed browser's page keeps running";
}

} // namespace
