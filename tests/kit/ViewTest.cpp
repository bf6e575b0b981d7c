/*
 * Checks ZUVView and its helpers. It covers the outer and inner rounded rects ZUVBoxShape::make
 * derives, which property setters trigger a repaint, how the round radius switches rounding, and
 * what a view paints over a blue parent. It also checks that image views leave the parent visible,
 * that the free frame setters route through the virtual setFrame, and when zuv_animateWithDuration
 * runs its two blocks. Repaints are counted by a ZUVView subclass that overrides paintEvent.
 * Painted output is read by grabbing the parent widget into a QImage.
 */
#include "kit/ZUVBoxShape.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVView.h"
#include "kit/ZUVViewFrame.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One ZUVBoxShape::make input, with the outer and inner rounded rects it must yield.
struct BoxCase
{
    const char *name;
    QSizeF size;
    qreal borderWidth;
    bool round;
    qreal radius;
    ZUVRoundedRect outer;
    ZUVRoundedRect inner;
};

class BoxShapes : public ::testing::TestWithParam<BoxCase>
{ };

TEST_P(BoxShapes, OuterAndInnerShape)
{
    const BoxCase c = GetParam();
    const ZUVBoxShape shape = ZUVBoxShape::make(c.size, c.borderWidth, c.round, c.radius);
    EXPECT_EQ(shape.outer.rect, c.outer.rect);
    EXPECT_DOUBLE_EQ(shape.outer.xRadius, c.outer.xRadius);
    EXPECT_DOUBLE_EQ(shape.outer.yRadius, c.outer.yRadius);
    EXPECT_EQ(shape.inner.rect, c.inner.rect);
    EXPECT_DOUBLE_EQ(shape.inner.xRadius, c.inner.xRadius);
    EXPECT_DOUBLE_EQ(shape.inner.yRadius, c.inner.yRadius);
    // A ring exists exactly when the border width is positive.
    EXPECT_EQ(shape.hasRing, c.borderWidth > 0);
}

// Round with radius 0 gives an ellipse, with radii of half the width and height (50 and 20). A
// border insets the inner rect on every side, e.g. 100 − 2 × 2 = 96 wide, and keeps the radius.
INSTANTIATE_TEST_SUITE_P(Boxes, BoxShapes,
    ::testing::Values(BoxCase {"Radius8", {100, 40}, 0, true, 8, {{0, 0, 100, 40}, 8, 8}, {{0, 0, 100, 40}, 8, 8}},
        BoxCase {"EllipseWithRadius0", {100, 40}, 0, true, 0, {{0, 0, 100, 40}, 50, 20}, {{0, 0, 100, 40}, 50, 20}},
        BoxCase {"Border2Radius10", {100, 40}, 2, true, 10, {{0, 0, 100, 40}, 10, 10}, {{2, 2, 96, 36}, 10, 10}},
        BoxCase {"SquareWithBorder", {100, 40}, 3, false, 0, {{0, 0, 100, 40}, 0, 0}, {{3, 3, 94, 34}, 0, 0}},
        // half the width even when taller than wide; the inner radius is clamped to the inner box
        BoxCase {"TallWithBorder", {40, 100}, 4, true, 0, {{0, 0, 40, 100}, 20, 20}, {{4, 4, 32, 92}, 16, 20}}),
    [](const auto &info) { return std::string(info.param.name); });

// Counts its paints, so tests can see which setters ask for a redraw.
class PaintCountingView : public ZUVView
{
public:
    using ZUVView::ZUVView;
    // Reset by settle(), so only paints after a change are counted.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        ZUVView::paintEvent(event);
    }
};

class ViewRedraw : public ::testing::Test
{
protected:
    // SetUp gives it a red background, so the first check below sets the same colour again.
    PaintCountingView view {QRectF(0, 0, 100, 40)};

    void SetUp() override
    {
        view.setZuv_backgroundColor(Qt::red);
        view.show();
        // Waits until the window is on screen, so later updates lead to real paint events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }

    void settle()
    {
        // Flushes paints still pending from show or an earlier change before zeroing the count.
        QCoreApplication::processEvents();
        view.paints = 0;
    }

    bool repaints(const std::function<void()> &change)
    {
        settle();
        change();
        // Updates are queued, so events are processed before the count is read.
        QCoreApplication::processEvents();
        return view.paints > 0;
    }
};

TEST_F(ViewRedraw, OnlyChangesRedraw)
{
    EXPECT_FALSE(repaints([&] { view.setZuv_backgroundColor(QColor(Qt::red)); }));
    EXPECT_TRUE(repaints([&] { view.setZuv_backgroundColor(Qt::blue); }));
    // White is already the border colour of a view made with a frame.
    EXPECT_FALSE(repaints([&] { view.setZuv_borderColor(Qt::white); }));
    EXPECT_TRUE(repaints([&] { view.setZuv_borderColor(Qt::green); }));
    EXPECT_TRUE(repaints([&] { view.setZuv_borderWidth(2); }));
    EXPECT_FALSE(repaints([&] { view.setZuv_borderWidth(2); }));
    // NaN compares unequal to itself, so setting it a second time still counts as a change.
    EXPECT_TRUE(repaints([&] { view.setZuv_borderWidth(std::numeric_limits<qreal>::quiet_NaN()); }));
    EXPECT_TRUE(repaints([&] { view.setZuv_borderWidth(std::numeric_limits<qreal>::quiet_NaN()); }));
    EXPECT_TRUE(repaints([&] { view.setZuv_round(false); })); // same value, still redraws
    // A radius of 0 on a view already left unrounded changes nothing.
    EXPECT_FALSE(repaints([&] { view.setZuv_roundRadius(0); }));
}

TEST(View, RoundRadiusSwitchesRounding)
{
    ZUVView view(QRectF(0, 0, 100, 40));
    EXPECT_EQ(view.zuv_borderColor(), QColor(Qt::white));
    // A view made with a frame has no background colour, only an invalid QColor.
    EXPECT_FALSE(view.zuv_backgroundColor().isValid());
    view.setZuv_roundRadius(8);
    EXPECT_TRUE(view.zuv_isRound());
    EXPECT_DOUBLE_EQ(view.boxShape().outer.xRadius, 8);
    view.setZuv_roundRadius(0);
    EXPECT_FALSE(view.zuv_isRound());
    EXPECT_FALSE(view.boxShape().outer.isRounded());
    // Even with round set true, a negative radius leaves the view unrounded.
    view.setZuv_round(true);
    view.setZuv_roundRadius(-3);
    EXPECT_FALSE(view.zuv_isRound());

    // A default-constructed view has no border colour, unlike one made with a frame.
    ZUVView fromInterfaceFile;
    EXPECT_FALSE(fromInterfaceFile.zuv_borderColor().isValid());
}

// A 100 x 40 blue parent to paint a view over.
class BlueBackdrop : public QWidget
{
public:
    BlueBackdrop()
    {
        resize(100, 40);
        // Auto-filled with the palette's blue, so every pixel a child leaves unpainted reads blue.
        setAutoFillBackground(true);
        QPalette blue;
        blue.setColor(QPalette::Window, Qt::blue);
        setPalette(blue);
    }
};

// A translucent background shows what lies beneath, untinted by the ring.
TEST(View, RingAndSeeThroughInnerShape)
{
    BlueBackdrop parent;
    ZUVView view(QRectF(0, 0, 100, 40), &parent);
    view.setZuv_borderWidth(4);
    view.setZuv_borderColor(Qt::red);
    view.setZuv_backgroundColor(Qt::transparent);
    const QImage image = parent.grab().toImage();
    // (50, 1) lies in the 4-pixel top ring, while (50, 20) is the centre, well inside the inner
    // shape.
    EXPECT_EQ(image.pixelColor(50, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::blue));

    view.setZuv_backgroundColor(Qt::green);
    const QImage filled = parent.grab().toImage();
    EXPECT_EQ(filled.pixelColor(50, 20), QColor(Qt::green));
    EXPECT_EQ(filled.pixelColor(50, 38), QColor(Qt::red)); // the ring is at the bottom too
}

// Without a background colour the box is filled with what the drawing context holds: the ring's
// colour after a ring, else its default black, so a light text on it stays readable.
TEST(View, BoxWithoutABackgroundColourFillsWithTheContextsColour)
{
    const struct
    {
        const char *name;
        QColor background;
        qreal borderWidth;
        QColor border;
        QColor inside;
    } cases[] = {
        {"no background, no ring: black", QColor(), 0, Qt::red, Qt::black},
        {"no background, a ring: the ring's colour", QColor(), 3, Qt::red, Qt::red},
        {"no background, a ring without a colour: black", QColor(), 3, QColor(), Qt::black},
        {"a background colour wins", Qt::green, 3, Qt::red, Qt::green},
        {"a clear background shows the parent", Qt::transparent, 0, Qt::red, Qt::blue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlueBackdrop parent;
        ZUVView view(QRectF(0, 0, 100, 40), &parent);
        view.setZuv_backgroundColor(c.background);
        view.setZuv_borderColor(c.border);
        view.setZuv_borderWidth(c.borderWidth);
        // The centre pixel (50, 20) lies inside any ring of width 3.
        EXPECT_EQ(parent.grab().toImage().pixelColor(50, 20), c.inside);
    }
}

TEST(View, ImageViewsShowTheirParentAroundTheirPictureHoweverTheyAreMade)
{
    // An image view is no box: where its picture is clear the parent shows, not the black fill.
    BlueBackdrop parent;
    // One view gets its frame in the constructor; the other is made in the parent and framed by
    // setFrame. Both must let the blue show through.
    ZUVImageView madeWithFrame(QRectF(0, 0, 50, 40), &parent);
    auto *madeInParent = new ZUVImageView(&parent);
    madeInParent->setFrame(QRectF(50, 0, 50, 40));
    // A fully transparent picture, so only what lies behind the view can appear.
    QPixmap clear(10, 10);
    clear.fill(Qt::transparent);
    madeWithFrame.setZuv_image(clear);
    madeInParent->setZuv_image(clear);
    const QImage shown = parent.grab().toImage();
    EXPECT_EQ(shown.pixelColor(25, 20), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(75, 20), QColor(Qt::blue));
}

// A view that lays out its child from its frame, like the video tile.
class LayingOutView : public ZUVView
{
public:
    using ZUVView::ZUVView;
    int layouts = 0;

    void setFrame(const QRectF &frame) override
    {
        ZUVView::setFrame(frame);
        ++layouts;
    }
};

TEST(ViewFrame, SettersGoThroughSetFrameOnce)
{
    QWidget parent;
    parent.resize(300, 200);
    LayingOutView view(QRectF(10, 20, 100, 50), &parent);
    // Reset after construction, so only the setter calls below are counted.
    view.layouts = 0;

    // Each free setter changes one coordinate and goes through the virtual setFrame exactly once.
    setZuv_width(&view, 160);
    EXPECT_EQ(view.layouts, 1);
    EXPECT_EQ(view.frame(), QRectF(10, 20, 160, 50));

    setZuv_height(&view, 60);
    setZuv_x(&view, 5);
    setZuv_y(&view, 7);
    EXPECT_EQ(view.layouts, 4);
    EXPECT_EQ(view.frame(), QRectF(5, 7, 160, 60));
    // maxX and maxY are origin plus size: 5 + 160 = 165 and 7 + 60 = 67.
    EXPECT_DOUBLE_EQ(zuv_maxX(&view), 165);
    EXPECT_DOUBLE_EQ(zuv_maxY(&view), 67);
    // Frame y counts up from the parent's bottom edge, so Qt's top-left y is 200 − 7 − 60 = 133.
    EXPECT_EQ(view.geometry(), QRect(5, 133, 160, 60));

    QWidget plain(&parent); // any widget has a frame
    // On a plain widget the height setter changes the Qt height as well.
    setZuv_height(&plain, 30);
    EXPECT_DOUBLE_EQ(zuv_height(&plain), 30);
    EXPECT_EQ(plain.height(), 30);
}

TEST(ViewAnimation, RunsTheAnimationsAtOnceAndCompletesAfterTheDuration)
{
    int ran = 0;
    bool completed = false;
    // The duration is in seconds. The animations block runs inside the call; completion comes only
    // later, while events are processed.
    ZUVView::zuv_animateWithDuration(
        0.01, [&] { ++ran; }, [&] { completed = true; });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(completed);
    // qWaitFor spins the event loop for up to 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, 2000));
}

} // namespace
