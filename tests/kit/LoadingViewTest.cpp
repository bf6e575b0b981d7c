/*
 * Tests the shared loading cover ZUVLoadingView: one instance, fetched through shareManager(),
 * that showInView() lays over a whole view with its spinner image centred, and that hiding takes
 * out of that view again. The fixture shows two views of different sizes and hides the cover after
 * each case, so every test starts with the cover detached. The cases follow the cover as it moves
 * between views, is hidden in each way a QWidget allows, outlives its view being hidden or
 * destroyed, and paints blue on white.
 */
#include "kit/ZUVLoadingView.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Frame of a widget as ZUVGeometry reports it, compared below with QRectF values in parent
// coordinates.
QRectF frameOf(const QWidget *view)
{
    return ZUVGeometry::frame(view);
}

int coversIn(const QWidget &view)
{
    // Counts covers anywhere among the view's descendants, to show the cover sits in at most one
    // view.
    return int(view.findChildren<ZUVLoadingView *>().size());
}

// Two shown views of different sizes, and the cover taken out of both when a case ends.
class LoadingCover : public ::testing::Test
{
protected:
    QWidget first;
    QWidget second;
    // Taken once when the fixture is built; later checks compare shareManager() against it to show
    // no other instance appears.
    ZUVLoadingView *cover = ZUVLoadingView::shareManager();

    void SetUp() override
    {
        first.resize(600, 400);
        second.resize(300, 200);
        first.show();
        second.show();
    }

    // Hiding detaches the cover (its parentWidget becomes null, as
    // HideTakesItAwayAndStopsTheAnimation checks), so it is not left inside first or second when
    // the fixture destroys them.
    void TearDown() override { ZUVLoadingView::shareManager()->hide(); }
};

TEST_F(LoadingCover, IsOneSharedInstance)
{
    EXPECT_EQ(ZUVLoadingView::shareManager(), cover);
    EXPECT_EQ(cover->imageSize(), QSize(80, 80)) << "the spinner asset's own size";
}

TEST_F(LoadingCover, CoversTheWholeViewWithTheImageCentredAtItsOwnSize)
{
    // A child added before the cover and placed over the centre, to show the cover ends up above
    // it.
    auto *earlierChild = new QLabel(QStringLiteral("page"), &first);
    earlierChild->setGeometry(250, 150, 100, 100);
    earlierChild->show();

    cover->showInView(&first);

    EXPECT_EQ(cover->parentWidget(), &first);
    EXPECT_EQ(frameOf(cover), QRectF(0, 0, 600, 400));
    // Centred at 80×80: (600 − 80) / 2 = 260 and (400 − 80) / 2 = 160.
    EXPECT_EQ(frameOf(cover->loadingView()), QRectF(260, 160, 80, 80));
    EXPECT_EQ(cover->loadingView()->geometry(), QRect(260, 160, 80, 80));
    EXPECT_TRUE(cover->isVisible());
    // Above what the view already showed: the page underneath is hidden.
    EXPECT_EQ(first.childAt(300, 200), cover->loadingView());
    EXPECT_EQ(first.childAt(20, 20), cover);
    // Showing the cover also starts the spinner's movie.
    EXPECT_EQ(cover->loadingView()->movie()->state(), QMovie::Running);
}

TEST_F(LoadingCover, MovesBetweenViewsAndIsNeverInTwo)
{
    cover->showInView(&first);
    cover->showInView(&second);

    EXPECT_EQ(coversIn(first), 0);
    EXPECT_EQ(coversIn(second), 1);
    EXPECT_EQ(frameOf(cover), QRectF(0, 0, 300, 200));
    // In the 300×200 view: (300 − 80) / 2 = 110 and (200 − 80) / 2 = 60.
    EXPECT_EQ(frameOf(cover->loadingView()), QRectF(110, 60, 80, 80));

    cover->showInView(&first);
    EXPECT_EQ(coversIn(first), 1);
    EXPECT_EQ(coversIn(second), 0);
    EXPECT_EQ(frameOf(cover), QRectF(0, 0, 600, 400));
}

TEST_F(LoadingCover, HideTakesItAwayAndStopsTheAnimation)
{
    cover->showInView(&first);
    cover->hide();
    EXPECT_EQ(coversIn(first), 0);
    EXPECT_EQ(cover->parentWidget(), nullptr);
    EXPECT_FALSE(cover->isVisible());
    // Checked with NE rather than one named state, so any state other than Running passes.
    EXPECT_NE(cover->loadingView()->movie()->state(), QMovie::Running);

    cover->hide(); // when not shown, nothing happens
    EXPECT_EQ(cover->parentWidget(), nullptr);

    cover->showInView(&second);
    cover->showInView(nullptr); // no view: taken away as well
    EXPECT_EQ(coversIn(second), 0);
    EXPECT_EQ(ZUVLoadingView::shareManager(), cover);
}

// Code that holds the cover as a plain widget hides it the widget's way: it still leaves the view.
TEST_F(LoadingCover, HidingThroughAPlainWidgetPointerTakesItAwayToo)
{
    const struct
    {
        const char *name;
        std::function<void(QWidget *)> hide;
    } cases[] = {
        {"hide()", [](QWidget *widget) { widget->hide(); }},
        {"setVisible(false)", [](QWidget *widget) { widget->setVisible(false); }},
        {"setHidden(true)", [](QWidget *widget) { widget->setHidden(true); }},
        {"close()", [](QWidget *widget) { widget->close(); }},
    };
    // Each way of hiding is tried in turn on the same cover, shown in first again each time;
    // SCOPED_TRACE names the way in any failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cover->showInView(&first);
        ASSERT_EQ(coversIn(first), 1);
        c.hide(cover);
        EXPECT_EQ(coversIn(first), 0);
        EXPECT_EQ(cover->parentWidget(), nullptr);
        EXPECT_FALSE(cover->isVisible());
        EXPECT_EQ(ZUVLoadingView::shareManager(), cover) << "the same cover serves the next view";
    }
}

TEST_F(LoadingCover, AViewHiddenAndShownAgainKeepsItsCover)
{
    first.show();
    cover->showInView(&first);
    // Hiding the view itself, unlike hiding the cover, leaves the cover in place, and showing the
    // view again makes the cover visible with it.
    first.hide();
    EXPECT_EQ(coversIn(first), 1);
    first.show();
    EXPECT_EQ(coversIn(first), 1);
    EXPECT_TRUE(cover->isVisible());
    first.hide();
}

TEST_F(LoadingCover, ViewDestroyedWhileCoveredLeavesAWorkingCover)
{
    auto page = std::make_unique<QWidget>();
    page->resize(200, 100);
    cover->showInView(page.get());
    // The view is destroyed while the cover is still its child; shareManager() must still hand out
    // a cover that lays out correctly in another view, at (110, 60) as before.
    page.reset();

    ZUVLoadingView *next = ZUVLoadingView::shareManager();
    ASSERT_NE(next, nullptr);
    next->showInView(&second);
    EXPECT_EQ(coversIn(second), 1);
    EXPECT_EQ(frameOf(next->loadingView()), QRectF(110, 60, 80, 80));
}

TEST_F(LoadingCover, LooksLikeASpinnerOnWhite)
{
    cover->showInView(&first);
    // Lets the event loop run so the view and the movie's first frame are painted before grabbing.
    QTest::qWait(50);
    const QImage shot = first.grab().toImage();
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    // The shot is saved under ZUV_TEST_OUTPUT_DIR for inspection; the test itself checks only
    // pixels.
    shot.save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/loading_cover.png"));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(590, 390), QColor(Qt::white));
    // Some blue of the spinner inside the centred image rectangle.
    bool blue = false;
    // Scans only the centred 80×80 image area, x 260–339 and y 160–239, and stops at the first
    // pixel whose blue exceeds its red by more than 40.
    for (int y = 160; y < 240 && !blue; ++y)
        for (int x = 260; x < 340 && !blue; ++x)
            blue = shot.pixelColor(x, y).blue() > shot.pixelColor(x, y).red() + 40;
    EXPECT_TRUE(blue);
}

} // namespace
