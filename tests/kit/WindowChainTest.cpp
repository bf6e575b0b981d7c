#include "app/AppDelegate.h"
#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in for the sign-in screen's controller until that screen exists: the walk back stops here.
class SignInStandInViewController : public ZUVBaseViewController
{
public:
    bool isRootOfWindowChain() const override { return true; }
};

// A screen that sets its bar height before the base set-up, as screens with a tool bar do.
class BarScreenViewController : public ZUVBaseViewController
{
public:
    explicit BarScreenViewController(double barHeight)
        : m_barHeight(barHeight)
    { }

protected:
    void loadView() override
    {
        auto root = std::make_unique<ZUVView>();
        root->resize(600, 400);
        setView(std::move(root));
    }
    void viewDidLoad() override
    {
        toolBar()->setTitleBarHeight(m_barHeight);
        ZUVBaseViewController::viewDidLoad();
    }

private:
    double m_barHeight;
};

// A screen as the windows of the client build theirs: the content controller gets beforeWindow
// and is wrapped in a base window of fixed size.
template<typename ContentController>
class StandInWindowController : public ZUVBaseWindowController
{
protected:
    void loadWindow() override
    {
        auto content = std::make_unique<ContentController>();
        content->setBeforeWindow(beforeWindow());
        std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
        window->setFixedContentSize(QSizeF(400, 300));
        window->center();
        setWindow(std::move(window));
    }
};

using SignInWindowController = StandInWindowController<SignInStandInViewController>;
using PlainWindowController = StandInWindowController<ZUVBaseViewController>;

// Opens a screen the way openers do: beforeWindow, then showWindow.
template<typename Controller>
std::shared_ptr<Controller> open(ZUVBaseWindow *opener)
{
    auto controller = std::make_shared<Controller>();
    controller->setBeforeWindow(opener);
    controller->showWindow();
    return controller;
}

void letReleasesRun()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Sign-in, then home over it (sign-in ordered out, as after a sign-in), then a class room over home.
class WindowChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signIn = open<SignInWindowController>(nullptr);
        auto home = open<PlainWindowController>(signIn->window());
        signIn->window()->hide();
        auto classRoom = open<PlainWindowController>(home->window());
        homeWindow = home->window();
        classRoomWindow = classRoom->window();
        homeController = home.get();
        classRoomController = classRoom.get();
        classRoomContent = classRoom->contentViewController();
        // From here on only the application holds home and class room, as after real openings.
    }

    void TearDown() override
    {
        for (QWidget *window : {static_cast<QWidget *>(homeWindow), static_cast<QWidget *>(classRoomWindow)}) {
            if (window)
                window->close();
        }
        signIn->window()->close();
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        letReleasesRun();
    }

    std::shared_ptr<SignInWindowController> signIn;
    QPointer<ZUVBaseWindow> homeWindow;
    QPointer<ZUVBaseWindow> classRoomWindow;
    QPointer<ZUVBaseWindowController> homeController;
    QPointer<ZUVBaseWindowController> classRoomController;
    QPointer<ZUVBaseViewController> classRoomContent;
};

} // namespace

TEST_F(WindowChain, EachOpenerIsHandedOnToTheContentControllerAndTheLastShownIsCurrent)
{
    EXPECT_EQ(classRoomContent->beforeWindow(), homeWindow);
    EXPECT_EQ(homeWindow->contentViewController()->beforeWindow(), signIn->window());
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController().get(), classRoomController.data());
}

TEST_F(WindowChain, PopRootClosesClassRoomAndHomeAndBringsTheSignInWindowForward)
{
    classRoomContent->popRootWindowController();

    EXPECT_FALSE(classRoomWindow->isVisible());
    EXPECT_FALSE(homeWindow->isVisible());
    EXPECT_TRUE(signIn->window()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(signIn->window(), 2000));
}

TEST_F(WindowChain, ClosedScreensGoOnceNothingHoldsThemAndTheRootStays)
{
    classRoomContent->popRootWindowController();
    letReleasesRun();
    // A closed window's screen is no longer the current one: both go with their windows, and with
    // them everything they held (pages and their renderer processes).
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController(), nullptr);
    EXPECT_FALSE(classRoomController);
    EXPECT_FALSE(homeController);
    EXPECT_TRUE(signIn->window()->isVisible());
}

TEST_F(WindowChain, ShowingAScreenOverAnotherKeepsTheOneBeneathAliveUntilItsWindowCloses)
{
    auto over = open<PlainWindowController>(classRoomWindow);
    over->window()->close();
    over.reset();
    AppDelegate::sharedInstance()->setMainWindowController(nullptr);
    letReleasesRun();
    ASSERT_TRUE(classRoomController); // its window is still open
    EXPECT_TRUE(classRoomWindow->isVisible());

    classRoomWindow->close();
    letReleasesRun();
    EXPECT_FALSE(classRoomController);
    EXPECT_TRUE(homeController); // open as well
}

TEST_F(WindowChain, PopWindowControllerGoesBackOneWindow)
{
    classRoomContent->popWindowController();

    EXPECT_FALSE(classRoomWindow->isVisible());
    EXPECT_TRUE(homeWindow->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(homeWindow, 2000));
    EXPECT_FALSE(signIn->window()->isVisible());
}

TEST_F(WindowChain, EndingTheScreensOpenedFromTheRootClosesThemForGoodAndOnlyThem)
{
    auto overClassRoom = open<PlainWindowController>(classRoomWindow);
    // A second sign-in window with a screen of its own: another chain.
    auto otherSignIn = open<SignInWindowController>(nullptr);
    auto otherHome = open<PlainWindowController>(otherSignIn->window());

    signIn->contentViewController()->endScreensOpenedFromThisWindow();
    EXPECT_FALSE(overClassRoom->window()->isVisible());
    EXPECT_FALSE(classRoomWindow->isVisible());
    EXPECT_FALSE(homeWindow->isVisible());
    EXPECT_FALSE(signIn->window()->isVisible()) << "the root is left as it was (ordered out)";
    EXPECT_TRUE(otherHome->window()->isVisible());
    EXPECT_TRUE(otherSignIn->window()->isVisible());

    // Walking back from an ended screen, or showing one, brings nothing back.
    classRoomContent->popWindowController();
    homeWindow->makeKeyAndOrderFront();
    EXPECT_FALSE(homeWindow->isVisible());
    EXPECT_FALSE(classRoomWindow->isVisible());
    signIn->window()->makeKeyAndOrderFront();
    EXPECT_TRUE(signIn->window()->isVisible());

    otherHome->window()->close();
    otherSignIn->window()->close();
    overClassRoom->window()->close();
}

TEST(WindowChainWithoutRoot, StopsQuietlyWithEveryWindowOnTheWayClosed)
{
    auto home = open<PlainWindowController>(nullptr);
    auto classRoom = open<PlainWindowController>(home->window());
    auto browser = open<PlainWindowController>(classRoom->window());

    browser->contentViewController()->popRootWindowController();

    EXPECT_FALSE(browser->window()->isVisible());
    EXPECT_FALSE(classRoom->window()->isVisible());
    EXPECT_FALSE(home->window()->isVisible());
    AppDelegate::sharedInstance()->setMainWindowController(nullptr);
    letReleasesRun();
}

TEST(BaseViewController, PinsTheToolBarAtTheHeightItHadWhenTheViewLoaded)
{
    BarScreenViewController screen(36);
    ZUVView *view = screen.view();
    view->show(); // a hidden widget hears of a new size only when shown
    ZUVToolBar *bar = screen.toolBar();
    EXPECT_EQ(bar->parentWidget(), view);
    EXPECT_EQ(screen.pinnedToolBarHeight(), 36);
    EXPECT_EQ(ZUVGeometry::frame(bar), QRectF(0, 364, 600, 36));

    bar->setTitleBarHeight(50);
    view->resize(800, 500);
    EXPECT_EQ(ZUVGeometry::frame(bar), QRectF(0, 464, 800, 36));
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 800, 36));
    EXPECT_EQ(bar->titleBarHeight(), 50);
}

TEST(BaseViewController, AScreenThatSetsNoHeightGetsABarOfHeightZeroOnARandomOpaqueBackground)
{
    ZUVBaseViewController screen;
    screen.view()->show();
    screen.view()->resize(300, 200);
    EXPECT_EQ(screen.pinnedToolBarHeight(), 0);
    EXPECT_EQ(ZUVGeometry::frame(screen.toolBar()), QRectF(0, 200, 300, 0));
    EXPECT_TRUE(screen.view()->zuv_backgroundColor().isValid());
    EXPECT_EQ(screen.view()->zuv_backgroundColor().alpha(), 255);
    // One bar, made once.
    EXPECT_EQ(screen.view()->findChildren<ZUVToolBar *>().size(), 1);
}

// The two ends below run only in a process of their own, started by the test after them: each
// returns with a screen whose last reference waits for the event loop's next turn, which never
// comes, so the test program's application object goes while it still waits.
TEST(ApplicationEnd, DISABLED_WithAClosedCurrentScreenWaitingForRelease)
{
    auto screen = open<PlainWindowController>(nullptr);
    const std::weak_ptr<PlainWindowController> waiting = screen;
    screen->window()->close();
    screen.reset();
    ASSERT_FALSE(waiting.expired());
}

TEST(ApplicationEnd, DISABLED_WithAReplacedScreenWaitingForRelease)
{
    auto first = open<PlainWindowController>(nullptr);
    const std::weak_ptr<PlainWindowController> waiting = first;
    first.reset(); // only its open window and the application's current screen hold it now
    auto next = open<PlainWindowController>(nullptr); // replaces it as the current screen
    waiting.lock()->window()->close();
    next->window()->close();
    ASSERT_FALSE(waiting.expired());
}

TEST(ApplicationEnd, ScreensWaitingForReleaseGoBeforeTheApplicationObjectWithoutAHang)
{
    for (const char *end :
        {"DISABLED_WithAClosedCurrentScreenWaitingForRelease", "DISABLED_WithAReplacedScreenWaitingForRelease"}) {
        SCOPED_TRACE(end);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=ApplicationEnd.") + QLatin1String(end)});
        ASSERT_TRUE(child.waitForStarted(30000));
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished(10000);
            FAIL() << "the test program did not end within 60 s of its start: the application object's "
                      "end hung with a screen still waiting for release\n"
                   << child.readAll().toStdString();
        }
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
