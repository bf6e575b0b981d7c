#include "kit/ZUVButtonLayout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase
{
    const char *name;
    QSizeF size;
    qreal border;
    qreal spacing;
    qint64 arrangement;
    QSizeF image;
    qreal titleHeight; // stacked: the title wrapped to the inner width
    qreal titleWidth; // side by side: the title on one line
    qreal lineHeight;
    QRectF title;
    QRectF imageRect;
};

class ButtonLayout : public ::testing::TestWithParam<LayoutCase>
{ };

TEST_P(ButtonLayout, PlacesTitleAndImage)
{
    const LayoutCase c = GetParam();
    const qreal innerWidth = c.size.width() - 2 * c.border;
    const qreal innerHeight = c.size.height() - 2 * c.border;
    const ZUVTitleMetrics metrics {
        [&](qreal maxWidth) {
            EXPECT_DOUBLE_EQ(maxWidth, innerWidth);
            return c.titleHeight;
        },
        [&] { return c.titleWidth; },
        [&](qreal maxWidth) {
            EXPECT_DOUBLE_EQ(maxWidth, innerHeight); // the line-height probe is bounded by the inner height
            return c.lineHeight;
        },
    };
    const ZUVButtonLayout layout = ZUVButtonLayout::make(c.size, c.border, c.spacing, c.arrangement, c.image, metrics);
    EXPECT_EQ(layout.titleRect, c.title);
    EXPECT_EQ(layout.imageRect, c.imageRect);
}

INSTANTIATE_TEST_SUITE_P(Arrangements, ButtonLayout,
    ::testing::Values(
        LayoutCase {"ImageAboveTitle", {100, 60}, 0, 4, 2, {20, 20}, 18, 0, 0, {0, 9, 100, 18}, {40, 31, 20, 20}},
        LayoutCase {"TitleAboveImage", {100, 60}, 0, 4, 0, {20, 20}, 18, 0, 0, {0, 33, 100, 18}, {40, 9, 20, 20}},
        LayoutCase {
            "ImageLeftOfTitle", {120, 40}, 0, 3, 3, {16, 16}, 0, 50, 17, {44.5, 11.5, 50, 17}, {25.5, 12, 16, 16}},
        LayoutCase {
            "TitleLeftOfImage", {120, 40}, 0, 3, 1, {16, 16}, 0, 50, 17, {25.5, 11.5, 50, 17}, {78.5, 12, 16, 16}},
        LayoutCase {"WithBorder", {104, 64}, 2, 4, 2, {20, 20}, 18, 0, 0, {2, 11, 100, 18}, {42, 33, 20, 20}},
        // an image larger than the inner box is squeezed on each axis on its own
        LayoutCase {"OversizedImageStacked", {100, 60}, 2, 0, 2, {200, 10}, 0, 0, 0, {2, 25, 96, 0}, {2, 25, 96, 10}},
        LayoutCase {
            "OversizedImageSideBySide", {100, 60}, 2, 0, 3, {30, 500}, 0, 0, 17, {65, 21.5, 0, 17}, {35, 2, 30, 56}},
        // a title with no room left is cut to a negative size, which draws nothing
        LayoutCase {"NegativeTitleHeight", {100, 40}, 0, 4, 2, {20, 38}, 18, 0, 0, {0, 0, 100, -2}, {40, 2, 20, 38}},
        LayoutCase {
            "NegativeTitleWidth", {120, 40}, 0, 3, 3, {118, 16}, 0, 50, 17, {121, 11.5, -1, 17}, {0, 12, 118, 16}},
        LayoutCase {"NoImage", {100, 60}, 0, 4, 2, {0, 0}, 18, 0, 0, {0, 19, 100, 18}, {50, 41, 0, 0}},
        // an arrangement outside 0..3: empty title rectangle, image at the border's corner
        LayoutCase {"UnknownArrangement", {100, 60}, 2, 4, 7, {20, 20}, 18, 50, 17, {0, 0, 0, 0}, {2, 2, 20, 20}},
        LayoutCase {"NegativeArrangement", {100, 60}, 0, 4, -1, {20, 20}, 18, 50, 17, {0, 0, 0, 0}, {0, 0, 20, 20}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
