/*
 * Checks the layout arithmetic of the class room's video tile, its placeholder and its description
 * strip, first as plain values from the layout types' make and fitName functions, then as the
 * frames those numbers give real views. The parameterised suites feed size cases into the layout
 * functions and compare every rectangle exactly. The view tests check that setting a frame,
 * changing width or height alone, setting a name or a picture each lay the views out again. Frames
 * are y-up, so a larger y sits higher in the parent.
 */
#include "GeometryPrinters.h"

#include "classroom/ZUVAttributedLabel.h"
#include "classroom/ZUVMeterView.h"
#include "classroom/ZUVPlaceholderLayout.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomDescriptionLayout.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVVideoCanvasLayout.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVStringHelpers.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVViewFrame.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/rtc/ZUVVideoSurface.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Reads the y-up frame that ZUVGeometry keeps, which for a child differs from QWidget::geometry,
// as the first view test shows.
QRectF frameOf(const QWidget *view)
{
    return ZUVGeometry::frame(view);
}

// Measures a single space, so the result is the height of one line in that font at that width,
// whatever the real text is.
double lineHeight(const QFont &font, double width)
{
    return ZUVString::stringHeightWithFont(QStringLiteral(" "), font, width);
}

// --- the tile's arithmetic ---

struct TileCase
{
    // Also becomes the test's name through the instantiation lambda, so it may hold only letters,
    // digits and underscores.
    const char *name;
    QSizeF tile;
    QRectF videoArea;
    QRectF brushImage;
};

class TileLayout : public ::testing::TestWithParam<TileCase>
{ };

TEST_P(TileLayout, PlacesTheVideoAreaAndTheFixedParts)
{
    const TileCase &c = GetParam();
    // 16 is the name line's height and 40 the measured name width: the label's y is (30 - 16) / 2
    // = 7, its width 40 + 5 = 45, and the pill 78 + 45 + 5 = 128 wide.
    const ZUVVideoCanvasLayout layout = ZUVVideoCanvasLayout::make(c.tile, 16, 40);

    EXPECT_EQ(layout.videoArea, c.videoArea);
    // The content sits inside the live view, so it keeps the area's size with its origin at zero.
    EXPECT_EQ(layout.content, QRectF(QPointF(0, 0), c.videoArea.size()));
    EXPECT_EQ(layout.brushImage, c.brushImage);
    // These rectangles and the name label do not change with the tile's size; every case expects
    // the same values.
    EXPECT_EQ(layout.microphoneButton, QRectF(13, 6, 24, 23));
    EXPECT_EQ(layout.voiceImage, QRectF(13, 34, 24, 21));
    EXPECT_EQ(layout.networkImage, QRectF(47, 5, 21, 20));
    // one 16-point line centred in the 30-point pill, the name 40 wide plus 5, the pill 5 past it
    EXPECT_EQ(layout.nameLabel, QRectF(78, 7, 45, 16));
    EXPECT_EQ(layout.blur, QRectF(3, 3, 128, 30));
}

// Each case's area is the tile width less 5 wide and 9/16 of that high, with y equal to the tile
// height less the area height, so in y-up terms it touches the top. For example, 165 x 200 gives
// 160 x 90 at y 110. The badge's x is the tile width less 42, as in 405 - 42 = 363.
INSTANTIATE_TEST_SUITE_P(Tiles, TileLayout,
    ::testing::Values(
        // inset 5 from the left, flush with the top; the badge 12 from the tile's right edge
        TileCase {"Tile405x230", QSizeF(405, 230), QRectF(5, 5, 400, 225), QRectF(363, 6, 30, 30)},
        // the class room's column on a 1440 x 820 screen
        TileCase {"Column272x153", QSizeF(272, 153),
            QRectF(5, 153 - 267 / 1.7777777777777777, 267, 267 / 1.7777777777777777), QRectF(230, 6, 30, 30)},
        // a tile taller than 16:9 keeps the area at the top, the rest below stays empty
        TileCase {"Tall165x200", QSizeF(165, 200), QRectF(5, 110, 160, 90), QRectF(123, 6, 30, 30)}),
    [](const auto &info) { return info.param.name; });

// nameWidth is the measured text width; labelWidth and blurWidth are the fitted widths expected
// from it.
struct NameFitCase
{
    const char *name;
    double nameWidth;
    double labelWidth;
    double blurWidth;
};

class TileNameFit : public ::testing::TestWithParam<NameFitCase>
{ };

TEST_P(TileNameFit, ThePillEndsFivePastTheNameLabel)
{
    const NameFitCase &c = GetParam();
    // The 50-wide label and 118-wide pill passed in keep their x, y and height, but their widths
    // are replaced. The label becomes nameWidth + 5 and the pill 78 + label width + 5, so an empty
    // name still gives 5 and 88.
    const ZUVVideoCanvasLayout::NameFit fit =
        ZUVVideoCanvasLayout::fitName(QRectF(78, 7, 50, 16), QRectF(3, 3, 118, 30), c.nameWidth);
    EXPECT_EQ(fit.nameLabel, QRectF(78, 7, c.labelWidth, 16));
    EXPECT_EQ(fit.blur, QRectF(3, 3, c.blurWidth, 30));
}

// The Long case keeps half points, so the fit does not round widths.
INSTANTIATE_TEST_SUITE_P(Names, TileNameFit,
    ::testing::Values(NameFitCase {"NoName", 0, 5, 88}, NameFitCase {"Short", 26, 31, 114},
        NameFitCase {"Long", 200.5, 205.5, 288.5}),
    [](const auto &info) { return info.param.name; });

// --- the placeholder's arithmetic ---

struct PlaceholderCase
{
    const char *name;
    QSizeF size;
    QSizeF picture;
    // Height of the caption's single line.
    double caption;
    QRectF titleLabel;
    QRectF picturePlace;
};

class PlaceholderLayout : public ::testing::TestWithParam<PlaceholderCase>
{ };

TEST_P(PlaceholderLayout, CentresPictureAndCaptionAsOneBlock)
{
    const PlaceholderCase &c = GetParam();
    // The block is picture height + caption + 10, centred vertically. The caption sits at the
    // block's bottom and the picture is centred horizontally above it.
    const ZUVPlaceholderLayout layout = ZUVPlaceholderLayout::make(c.size, c.picture, c.caption);
    EXPECT_EQ(layout.titleLabel, c.titleLabel);
    EXPECT_EQ(layout.picture, c.picturePlace);
}

// With no picture the 10-point gap still counts: (225 - (16 + 10)) / 2 = 99.5. The empty picture
// sits at the centre x, 200, and 16 + 10 above the caption. In the tall case the block is 150
// high, so the caption starts at (100 - 150) / 2 = -25.
INSTANTIATE_TEST_SUITE_P(Placeholders, PlaceholderLayout,
    ::testing::Values(
        // (225 - (80 + 16 + 10)) / 2 = 59.5; the picture 10 above the caption's top edge
        PlaceholderCase {"Picture100x80", QSizeF(400, 225), QSizeF(100, 80), 16, QRectF(0, 59.5, 400, 16),
            QRectF(150, 85.5, 100, 80)},
        PlaceholderCase {
            "NoPicture", QSizeF(400, 225), QSizeF(0, 0), 16, QRectF(0, 99.5, 400, 16), QRectF(200, 125.5, 0, 0)},
        // a null picture's size (-1 x -1) counts as no picture, not as a negative one
        PlaceholderCase {
            "InvalidPictureSize", QSizeF(400, 225), QSizeF(), 16, QRectF(0, 99.5, 400, 16), QRectF(200, 125.5, 0, 0)},
        // a picture taller than the placeholder: the block overflows evenly
        PlaceholderCase {
            "PictureTooTall", QSizeF(200, 100), QSizeF(50, 120), 20, QRectF(0, -25, 200, 20), QRectF(75, 5, 50, 120)}),
    [](const auto &info) { return info.param.name; });

// --- the strip's arithmetic ---

struct StripCase
{
    const char *name;
    QSizeF size;
    double titleHeight;
    QRectF imageView;
    QRectF titleLabel;
};

class StripLayout : public ::testing::TestWithParam<StripCase>
{ };

TEST_P(StripLayout, IconThenOneTitleLineCentredVertically)
{
    const StripCase &c = GetParam();
    // The icon is 32 x 32 at x 36, centred vertically. The title starts at x 78, is the strip
    // width less 68 wide, and is centred vertically at its given height.
    const ZUVRoomDescriptionLayout layout = ZUVRoomDescriptionLayout::make(c.size, c.titleHeight);
    EXPECT_EQ(layout.imageView, c.imageView);
    EXPECT_EQ(layout.titleLabel, c.titleLabel);
}

// In the Lower case the icon's y is (30 - 32) / 2 = -1, not clamped to zero.
INSTANTIATE_TEST_SUITE_P(Strips, StripLayout,
    ::testing::Values(
        // the class room's strip on a 1440 x 820 screen: the title reaches 10 past the right edge
        StripCase {"ClassRoom1163x44", QSizeF(1163, 44), 20, QRectF(36, 6, 32, 32), QRectF(78, 12, 1095, 20)},
        StripCase {"Taller", QSizeF(600, 60), 17, QRectF(36, 14, 32, 32), QRectF(78, 21.5, 532, 17)},
        StripCase {"Lower", QSizeF(600, 30), 17, QRectF(36, -1, 32, 32), QRectF(78, 6.5, 532, 17)}),
    [](const auto &info) { return info.param.name; });

// --- the same numbers on real views ---

TEST(VideoCanvasView, LaysOutItsViewsFromTheFrame)
{
    QWidget parent;
    parent.resize(500, 300);
    ZUVVideoCanvasView tile(QRectF(), &parent);
    tile.setFrame(QRectF(20, 40, 405, 230));

    EXPECT_EQ(frameOf(&tile), QRectF(20, 40, 405, 230));
    // The Qt y of 30 is the parent's height, 300, less 40 + 230.
    EXPECT_EQ(tile.geometry(), QRect(20, 30, 405, 230)); // y-up frame, Qt y measured from the top
    // The cast gives the braced list one element type; all three overlays share the tile's video
    // area.
    for (QWidget *view : {tile.liveView(), tile.toolsView(), static_cast<QWidget *>(tile.placeholderView())})
        EXPECT_EQ(frameOf(view), QRectF(5, 5, 400, 225));
    // The content view is a child of the live view, so its frame starts at zero.
    EXPECT_EQ(tile.contentView()->parentWidget(), tile.liveView());
    EXPECT_EQ(frameOf(tile.contentView()), QRectF(0, 0, 400, 225));
    EXPECT_EQ(frameOf(tile.brushImageView()), QRectF(363, 6, 30, 30));
    EXPECT_EQ(frameOf(tile.microphoneButton()), QRectF(13, 6, 24, 23));
    EXPECT_EQ(frameOf(tile.voiceImageView()), QRectF(13, 34, 24, 21));
    EXPECT_EQ(frameOf(tile.networkImageView()), QRectF(47, 5, 21, 20));

    const double t = lineHeight(tile.nameLabel()->font(), 405);
    // A height above 10 shows that the font gave real metrics, so the frames that follow are not
    // all zero.
    EXPECT_GT(t, 10);
    EXPECT_EQ(frameOf(tile.nameLabel()), QRectF(78, (30 - t) * 0.5, 5, t)); // no name yet
    EXPECT_EQ(frameOf(tile.blurView()), QRectF(3, 3, 88, 30));
    // the pen badge sits in the tools overlay's bottom-right corner, on the pill's row
    EXPECT_EQ(tile.brushImageView()->geometry(), QRect(363, 225 - 36, 30, 30));
}

TEST(VideoCanvasView, PlainCreationIsLaidOutOnceAFrameIsSet)
{
    ZUVVideoCanvasView tile;
    // A tile made without a frame starts with an empty one, and only a later setFrame gives its
    // children their rectangles.
    EXPECT_TRUE(tile.frame().isEmpty());
    tile.setFrame(QRectF(0, 0, 405, 230));
    EXPECT_EQ(frameOf(tile.liveView()), QRectF(5, 5, 400, 225));
}

TEST(VideoCanvasView, TheNamePillGrowsAndShrinksWithTheName)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    const QFont font = tile.nameLabel()->font();
    double lastWidth = 0;
    // The names grow in measured width, so each setName must widen the pill. The width is measured
    // with a 500-point limit, as the tile measures it.
    for (const QString &name :
        {QStringLiteral("李"), QStringLiteral("王小明"), QStringLiteral("欧阳娜娜 Nana Ouyang")}) {
        tile.setName(name);
        const double nameWidth = ZUVString::stringWidthWithFont(name, font, 500);
        EXPECT_EQ(tile.nameLabel()->text(), name);
        EXPECT_DOUBLE_EQ(frameOf(tile.nameLabel()).width(), nameWidth + 5);
        EXPECT_DOUBLE_EQ(frameOf(tile.blurView()).width(), 78 + nameWidth + 5 + 5);
        EXPECT_GT(frameOf(tile.blurView()).width(), lastWidth) << name.toStdString();
        lastWidth = frameOf(tile.blurView()).width();
    }
    tile.setName(QStringLiteral("李"));
    EXPECT_LT(frameOf(tile.blurView()).width(), lastWidth);
    // a later frame keeps the fitted pill
    const QRectF fitted = frameOf(tile.blurView());
    // A new frame does not put back the pill that make gives for the frame's size; the name's
    // fitted width stays.
    tile.setFrame(QRectF(0, 0, 272, 153));
    EXPECT_EQ(frameOf(tile.blurView()), fitted);
}

TEST(VideoCanvasView, FrameAccessorsLayTheTileOutAgain)
{
    QWidget parent;
    parent.resize(500, 300);
    ZUVVideoCanvasView tile(QRectF(0, 0, 272, 153), &parent);
    // Each call lays the tile out again, so after both it matches a 405 x 230 tile.
    setZuv_width(&tile, 405);
    setZuv_height(&tile, 230);
    EXPECT_EQ(frameOf(tile.liveView()), QRectF(5, 5, 400, 225));
    EXPECT_EQ(frameOf(tile.brushImageView()), QRectF(363, 6, 30, 30));
}

TEST(VideoCanvasView, AVideoViewMovedElsewhereIsNotPulledBackByALayout)
{
    QWidget elsewhere;
    elsewhere.resize(800, 450);
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    ZUVVideoSurface *video = tile.contentView();
    video->setParent(&elsewhere);
    ZUVGeometry::setFrame(video, QRectF(0, 0, 800, 450));

    // The tile's layout only places the surface while it is a child of the live view; here it
    // stays with the other parent at 800 x 450.
    tile.setFrame(QRectF(0, 0, 272, 153));
    EXPECT_EQ(video->parentWidget(), &elsewhere);
    EXPECT_EQ(frameOf(video), QRectF(0, 0, 800, 450));

    // put back, it fills the video container again
    video->setParent(tile.liveView());
    // The caller sets the surface's frame itself; contentView still returns the same surface.
    ZUVGeometry::setFrame(video, QRectF(0, 0, zuv_width(tile.liveView()), zuv_height(tile.liveView())));
    EXPECT_EQ(tile.contentView(), video);
    EXPECT_EQ(video->geometry(), tile.liveView()->rect());
}

TEST(PlaceholderView, LaysOutOnEveryFrameAndEveryPicture)
{
    ZUVPlaceholderView placeholder(QRectF(5, 5, 400, 225));
    const double t = lineHeight(placeholder.titleLabel()->font(), 400);
    // With no picture, the block is just the caption line and the 10-point gap.
    EXPECT_EQ(frameOf(placeholder.titleLabel()), QRectF(0, (225 - (t + 10)) * 0.5, 400, t));

    QPixmap picture(100, 80);
    picture.fill(Qt::gray);
    placeholder.setPlaceholderImage(picture);
    const double y = (225 - (80 + t + 10)) * 0.5;
    EXPECT_EQ(frameOf(placeholder.titleLabel()), QRectF(0, y, 400, t));
    EXPECT_EQ(frameOf(placeholder.placeholderView()), QRectF(150, y + t + 10, 100, 80));

    placeholder.setFrame(QRectF(0, 0, 272, 153));
    const double t2 = lineHeight(placeholder.titleLabel()->font(), 272);
    // A new frame centres the picture again: (272 - 100) / 2 = 86.
    EXPECT_EQ(frameOf(placeholder.placeholderView()).x(), 86);
    EXPECT_EQ(frameOf(placeholder.titleLabel()), QRectF(0, (153 - (80 + t2 + 10)) * 0.5, 272, t2));
}

TEST(RoomDescriptionView, ReLaysOutOnEveryFrameChange)
{
    QWidget parent;
    parent.resize(1200, 200);
    ZUVRoomDescriptionView strip(QRectF(0, 100, 1163, 44), &parent);
    const QRectF title = frameOf(strip.titleLabel());
    EXPECT_EQ(frameOf(strip.imageView()), QRectF(36, 6, 32, 32));
    EXPECT_EQ(title.x(), 78);
    EXPECT_EQ(title.width(), 1095);
    EXPECT_GT(title.height(), 14);
    // The height stays in a one-line range, so the title is not wrapped.
    EXPECT_LT(title.height(), 28); // one line, not two
    EXPECT_DOUBLE_EQ(title.y(), (44 - title.height()) / 2);

    setZuv_height(&strip, 80);
    // Changing the height alone lays the strip out again: (80 - 32) / 2 = 24.
    EXPECT_EQ(frameOf(strip.imageView()), QRectF(36, 24, 32, 32));
    EXPECT_DOUBLE_EQ(frameOf(strip.titleLabel()).y(), (80 - title.height()) / 2);

    // the line's height does not depend on the title
    ZUVAttributedString longTitle(QStringLiteral("正在演示").repeated(80));
    strip.setAttribtStr(longTitle);
    strip.setFrame(QRectF(0, 100, 600, 44));
    // Even with a title much longer than the strip, the label stays one line high; its width is
    // 600 - 68 = 532.
    EXPECT_DOUBLE_EQ(frameOf(strip.titleLabel()).height(), title.height());
    EXPECT_EQ(frameOf(strip.titleLabel()).width(), 532);
}

} // namespace
