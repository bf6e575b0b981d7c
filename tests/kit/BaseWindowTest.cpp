/*
 * Tests ZUVBaseWindow: its frameless look and drawn title controls, what its close control does
 * with and without a window delegate, and how each way of closing interacts with a ZUVModalSession
 * run for the window. makeWindow builds a 442 by 280 window around a plain content controller.
 * sessionEndsAfter runs the window modally and performs an action once the session is running. Its
 * 2-second watchdog ends a session that would never end, so the test fails instead of hanging. A
 * final test renders a window with a coloured tool bar and checks its pixels.
 */
#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/modal/ZUVModalSession.h"

#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Only records the windows it is told about and never closes them, so the tests can see that the
// delegate is the one deciding.
class RecordingDelegate : public QObject, public ZUVWindowDelegate
{
public:
    void didTapWindowClose(ZUVBaseWindow *window) override { tapped.append(window); }
    QList<ZUVBaseWindow *> tapped;
};

std::unique_ptr<ZUVBaseWindow> makeWindow()
{
    auto content = std::make_unique<ZUVBaseViewController>();
    content->view()->resize(442, 280);
    auto window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    // The frameless test expects the minimum and maximum sizes to be equal once the content size
    // is fixed.
    window->setFixedContentSize(QSizeF(442, 280));
    return window;
}

void click(ZUVButton *button)
{
    // Clicks at the button's centre, in the button's own coordinates.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Runs window modally, does `during` once the session runs, and tells whether the session ended
// by itself (a watchdog ends it otherwise).
bool sessionEndsAfter(ZUVBaseWindow *window, const std::function<void()> &during)
{
    // Set only by the watchdog, so true means the session had to be stopped from outside.
    bool watchdogFired = false;
    // Queued with the window as context. It runs once the event loop inside runModalForWindow is
    // going, and is skipped if the window is destroyed first.
    QTimer::singleShot(0, window, during);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        ZUVModalSession::stopModalForWindow(window);
    });
    watchdog.start(2000);
    // Blocks until the session ends, either through the window's own action or through the
    // watchdog.
    ZUVModalSession::runModalForWindow(window);
    return !watchdogFired;
}

// A window whose close control asks its delegate, as the class room and the in-app browser wire it.
class AskingCloseButton : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Routes the close control to didTapClose in place of its default closing. The 16 is the
        // event number the button tests record for a release inside.
        window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)
            ->zuv_addTarget(window.get(), &ZUVBaseWindow::didTapClose, 16);
        window->show();
    }

    std::unique_ptr<ZUVBaseWindow> window = makeWindow();
    ZUVButton *closeButton() const { return window->standardWindowButton(ZUVBaseWindow::StandardButton::Close); }
};

} // namespace

// The two direct ZUVButton children are the drawn close and minimise controls. Having no maximise
// hint means there is no zoom.
TEST(BaseWindow, IsFramelessWithDrawnCloseAndMinimiseControlsAndNoZoom)
{
    auto window = makeWindow();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->findChildren<ZUVButton *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->contentView()->geometry(), QRect(0, 0, 442, 280));

    // The screens re-lay the strip with their bar height: close at x 16, minimise at x 40, centred.
    window->layoutTitleBar(36);
    // ZUVGeometry::frame is y-up: in the 280-high window with a 36-point bar, the 14-point control
    // centred in the bar sits at y 280 − 36 + 11 = 255. Qt's own geometry, checked next, puts it
    // 11 from the top.
    EXPECT_EQ(ZUVGeometry::frame(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)),
        QRectF(16, 280 - 36 + 11, 14, 14));
    EXPECT_EQ(ZUVGeometry::frame(window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)),
        QRectF(40, 280 - 36 + 11, 14, 14));
    EXPECT_EQ(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->geometry(), QRect(16, 11, 14, 14));
}

TEST(BaseWindow, TheCloseControlClosesByDefault)
{
    auto window = makeWindow();
    window->show();
    // With no target added, the close control closes the window.
    click(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AskingCloseButton, ADelegateWithoutItsOwnAnswerLeavesTheWindowOpen)
{
    // A plain ZUVBaseViewController as delegate leaves the window open. So does having no delegate
    // at all, once the control is routed to didTapClose.
    ZUVBaseViewController delegate;
    window->setWindowDelegate(&delegate);
    click(closeButton());
    EXPECT_TRUE(window->isVisible());

    window->setWindowDelegate(nullptr);
    click(closeButton());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AskingCloseButton, TheDelegateIsAskedWithTheWindowAndDecides)
{
    RecordingDelegate delegate;
    window->setWindowDelegate(&delegate);
    click(closeButton());
    EXPECT_TRUE(window->isVisible());
    // The delegate is asked exactly once per click and is given the window itself.
    ASSERT_EQ(delegate.tapped.size(), 1);
    EXPECT_EQ(delegate.tapped.first(), window.get());
}

TEST_F(AskingCloseButton, ADestroyedDelegateIsForgotten)
{
    auto delegate = std::make_unique<RecordingDelegate>();
    window->setWindowDelegate(delegate.get());
    // Destroying the delegate must clear the window's pointer to it, so the click below does not
    // reach a destroyed object.
    delegate.reset();
    EXPECT_EQ(window->windowDelegate(), nullptr);
    click(closeButton());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AskingCloseButton, EndsTheWindowsModalSessionButNotTheWindow)
{
    // The routed close control ends the modal session, yet the window stays shown.
    EXPECT_TRUE(sessionEndsAfter(window.get(), [this] { click(closeButton()); }));
    EXPECT_TRUE(window->isVisible());
}

// A named way of closing a window, used as a test parameter.
struct ClosePath
{
    const char *name;
    std::function<void(ZUVBaseWindow *)> close;
};

class BaseWindowClose : public ::testing::TestWithParam<ClosePath>
{ };

TEST_P(BaseWindowClose, EndsTheModalSessionRunForTheWindow)
{
    auto window = makeWindow();
    // Every close path must end the session by itself, hide the window and leave no modal window
    // recorded.
    EXPECT_TRUE(sessionEndsAfter(window.get(), [&] { GetParam().close(window.get()); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ZUVModalSession::modalWindow(), nullptr);
}

// Four paths: QWidget::close, the default close control, a close through the QWindow handle as the
// window system would send it, and the content controller's popWindowController. Each parameter's
// name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Paths, BaseWindowClose,
    ::testing::Values(ClosePath {"Close", [](ZUVBaseWindow *w) { w->close(); }},
        ClosePath {"CloseControl",
            [](ZUVBaseWindow *w) { click(w->standardWindowButton(ZUVBaseWindow::StandardButton::Close)); }},
        ClosePath {"WindowSystem", [](ZUVBaseWindow *w) { w->windowHandle()->close(); }},
        ClosePath {
            "ContentControllerPop", [](ZUVBaseWindow *w) { w->contentViewController()->popWindowController(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BaseWindow, ClosingAnotherWindowLeavesTheModalSessionRunning)
{
    // Closing an unrelated window inside the session must not end it. The modal window is closed
    // afterwards, so the session still ends by itself.
    auto modal = makeWindow();
    auto other = makeWindow();
    other->show();
    bool stillModalAfterOtherClosed = false;
    EXPECT_TRUE(sessionEndsAfter(modal.get(), [&] {
        other->close();
        // Lets the other window's close events be delivered before the check.
        QCoreApplication::processEvents();
        stillModalAfterOtherClosed = ZUVModalSession::modalWindow() == modal.get() && modal->isVisible();
        modal->close();
    }));
    EXPECT_TRUE(stillModalAfterOtherClosed);
}

namespace {

// A class-room-like screen: a 50-point teal bar with the logo and a title.
class TitledScreen : public ZUVBaseViewController
{
protected:
    // The bar colour (11, 200, 181) and the view colour (248, 248, 248) are the values the
    // screenshot test samples.
    void viewDidLoad() override
    {
        ZUVToolBar *bar = toolBar();
        bar->setTitleBarHeight(50);
        bar->setMarginX(36);
        bar->setZuv_backgroundColor(ZUVColor::colorWithR(11, 200, 181, 1));
        bar->setLogoImage(ZUVImages::pixmap(QStringLiteral("common_app_toolbar_logo")));
        bar->setTitle(QStringLiteral("Python 入门 · 第 3 课"));
        ZUVBaseViewController::viewDidLoad();
        view()->setZuv_backgroundColor(QColor(248, 248, 248));
    }
};

} // namespace

TEST(BaseWindow, ScreenshotOfAWindowWithItsToolBarAndControls)
{
    auto content = std::make_unique<TitledScreen>();
    content->view()->resize(800, 300);
    auto window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    window->setFixedContentSize(QSizeF(800, 300));
    // The strip is laid out for the same 50-point bar height the screen gives its tool bar.
    window->layoutTitleBar(50);
    window->show();
    const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    const QImage picture = window->grab().toImage();
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/base_window_tool_bar.png")));

    // The bar's colour across the top 50 points, the content's below it.
    EXPECT_EQ(picture.pixelColor(600, 5), QColor(11, 200, 181));
    EXPECT_EQ(picture.pixelColor(600, 45), QColor(11, 200, 181));
    EXPECT_EQ(picture.pixelColor(400, 55), QColor(248, 248, 248));
    EXPECT_EQ(picture.pixelColor(400, 290), QColor(248, 248, 248));
    // The close (reddish) and minimise (yellowish) controls at x 16 and x 40, centred in the bar.
    const auto centreOfControlAt = [&](int left) {
        int sumX = 0, sumY = 0, found = 0;
        for (int y = 0; y < 50; ++y) {
            for (int x = left; x < left + 20; ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.blue() < 120) {
                    sumX += x;
                    sumY += y;
                    ++found;
                }
            }
        }
        return found > 20 ? QPoint(sumX / found, sumY / found) : QPoint(-1, -1);
    };
    const QPoint close = centreOfControlAt(16);
    const QPoint minimise = centreOfControlAt(40);
    // Both centres lie near y 25, the middle of the 50-point bar, and 24 apart, matching x 16 and
    // x 40.
    EXPECT_NEAR(close.y(), 25, 2);
    EXPECT_NEAR(minimise.y(), 25, 2);
    EXPECT_NEAR(minimise.x() - close.x(), 24, 2);
    EXPECT_GT(picture.pixelColor(close).red(), picture.pixelColor(close).green() + 60) << "close is red";
    EXPECT_GT(picture.pixelColor(minimise).green(), 120) << "minimise is yellow";
    // The white title text right of the logo.
    int whiteTitlePixels = 0;
    // Counts the near-white pixels right of the logo, where the title is expected.
    for (int y = 10; y < 40; ++y) {
        for (int x = 230; x < 400; ++x)
            whiteTitlePixels += picture.pixelColor(x, y).lightness() > 235 ? 1 : 0;
    }
    EXPECT_GT(whiteTitlePixels, 60);
}
