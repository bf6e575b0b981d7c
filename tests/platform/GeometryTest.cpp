/*
 * Checks ZUVGeometry's mapping between y-up frames and Qt's top-left geometry. A rect's Qt y is
 * the area height minus its y-up y minus its height. The tests cover the pure conversions, the
 * rounding to pixels, and widgets placed by setFrame that keep their distance from the bottom when
 * the parent's height changes, including a grandchild and a widget moved to another parent.
 */
#include "platform/geometry/ZUVGeometry.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One conversion case: a y-up rect, the height of the area it is in, and the Qt rect expected.
// Each case is checked in both directions.
struct ConversionCase
{
    QRectF yUp;
    qreal areaHeight;
    QRectF qt;
};

class GeometryConversion : public ::testing::TestWithParam<ConversionCase>
{ };

TEST_P(GeometryConversion, MapsBothWays)
{
    const ConversionCase c = GetParam();
    EXPECT_EQ(ZUVGeometry::toQt(c.yUp, c.areaHeight), c.qt);
    EXPECT_EQ(ZUVGeometry::fromQt(c.qt, c.areaHeight), c.yUp);
}

// For example, the case {10,0,20,10} in a height of 100 gives Qt y = 100 - 0 - 10 = 90. The last
// case gives 20 - 5 - 50 = -35.
INSTANTIATE_TEST_SUITE_P(Rects, GeometryConversion,
    ::testing::Values(ConversionCase {{0, 0, 100, 40}, 40, {0, 0, 100, 40}},
        ConversionCase {{10, 0, 20, 10}, 100, {10, 90, 20, 10}},
        ConversionCase {{10, 90, 20, 10}, 100, {10, 0, 20, 10}},
        ConversionCase {{25.5, 12, 16, 16}, 40, {25.5, 12, 16, 16}},
        ConversionCase {{0, 9, 100, 18}, 60, {0, 33, 100, 18}},
        // a child taller than its parent reaches above it
        ConversionCase {{0, 5, 10, 50}, 20, {0, -35, 10, 50}}));

TEST(GeometryPixels, RoundsEdgesSoTouchingViewsStayTouching)
{
    // Edges are rounded rather than widths: the shared edge at 25.5 rounds to the same pixel for
    // both rects, and the far edge at 51.0 stays at 51.
    const QRect left = ZUVGeometry::toPixels(QRectF(0, 0, 25.5, 10));
    const QRect right = ZUVGeometry::toPixels(QRectF(25.5, 0, 25.5, 10));
    EXPECT_EQ(left.x() + left.width(), right.x());
    EXPECT_EQ(right.x() + right.width(), 51);
}

// A window holding a panel holding a badge: all placed by y-up frames.
class NestedFrames : public ::testing::Test
{
protected:
    QWidget window;
    // Both child widgets are owned through the parent chain and deleted with `window`.
    QWidget *panel = new QWidget(&window);
    QWidget *badge = new QWidget(panel);

    void SetUp() override
    {
        window.resize(400, 300);
        ZUVGeometry::setFrame(panel, QRectF(20, 10, 200, 100));
        ZUVGeometry::setFrame(badge, QRectF(5, 60, 30, 20));
    }

    void expectRoundTrips()
    {
        EXPECT_EQ(ZUVGeometry::fromQt(panel->geometry(), window.height()), QRectF(20, 10, 200, 100));
        EXPECT_EQ(ZUVGeometry::fromQt(badge->geometry(), panel->height()), QRectF(5, 60, 30, 20));
        EXPECT_EQ(ZUVGeometry::frame(panel), QRectF(20, 10, 200, 100));
        EXPECT_EQ(ZUVGeometry::frame(badge), QRectF(5, 60, 30, 20));
    }
};

TEST_F(NestedFrames, PlacesFromTheBottomLeft)
{
    // The panel's y is 300 - 10 - 100 = 190, and the badge's y inside the panel is 100 - 60 - 20 =
    // 20.
    EXPECT_EQ(panel->geometry(), QRect(20, 190, 200, 100));
    EXPECT_EQ(badge->geometry(), QRect(5, 20, 30, 20));
    expectRoundTrips();
}

TEST_F(NestedFrames, ChildrenKeepTheirDistanceFromTheBottomWhenTheWindowIsResizedHidden)
{
    // Qt tells a hidden widget of its new size when it is shown.
    window.resize(400, 500);
    window.show();
    EXPECT_EQ(panel->geometry(), QRect(20, 390, 200, 100));
    expectRoundTrips();
}

TEST_F(NestedFrames, ChildrenKeepTheirDistanceFromTheBottomWhenTheWindowIsResizedShown)
{
    window.show();
    window.resize(400, 150);
    // The panel's y becomes 150 - 10 - 100 = 40.
    EXPECT_EQ(panel->geometry(), QRect(20, 40, 200, 100));
    expectRoundTrips();
}

TEST_F(NestedFrames, GrandchildrenFollowWhenTheMiddleViewGetsTallerThroughItsFrame)
{
    ZUVGeometry::setFrame(panel, QRectF(20, 10, 200, 160));
    // With the taller panel its y is 300 - 10 - 160 = 130, and the badge moves to 160 - 60 - 20 =
    // 80.
    EXPECT_EQ(panel->geometry(), QRect(20, 130, 200, 160));
    EXPECT_EQ(badge->geometry(), QRect(5, 80, 30, 20));
    EXPECT_EQ(ZUVGeometry::fromQt(badge->geometry(), panel->height()), QRectF(5, 60, 30, 20));

    window.show();
    ZUVGeometry::setFrame(panel, QRectF(20, 10, 200, 70));
    // A 70-high panel puts the badge at 70 - 60 - 20 = -10, above the panel's top, while its frame
    // still reads y = 60.
    EXPECT_EQ(badge->geometry(), QRect(5, -10, 30, 20));
    EXPECT_EQ(ZUVGeometry::frame(badge), QRectF(5, 60, 30, 20));
}

TEST_F(NestedFrames, AViewMovedToAnotherParentIsPlacedByItsFrameThere)
{
    QWidget other;
    other.resize(100, 80);
    other.show();
    badge->setParent(&other);
    // In the 80-high parent the badge sits at 80 - 60 - 20 = 0. At height 200 it moves to 120, and
    // back in the 100-high panel it returns to 20.
    EXPECT_EQ(badge->geometry(), QRect(5, 0, 30, 20));
    other.resize(100, 200);
    EXPECT_EQ(badge->geometry(), QRect(5, 120, 30, 20));
    badge->setParent(panel); // back home, so the fixture's tear-down owns it again
    EXPECT_EQ(badge->geometry(), QRect(5, 20, 30, 20));
}

TEST(GeometryFrame, AViewPlacedByQtReadsItsGeometryAsAFrame)
{
    QWidget parent;
    parent.resize(100, 100);
    QWidget child(&parent);
    child.setGeometry(10, 10, 30, 20);
    // The y-up y is derived from Qt's geometry: 100 - 10 - 20 = 70.
    EXPECT_EQ(ZUVGeometry::frame(&child), QRectF(10, 70, 30, 20));
}

} // namespace
