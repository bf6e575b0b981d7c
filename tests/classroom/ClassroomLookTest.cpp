#include "classroom/ZUVAttributedLabel.h"
#include "classroom/ZUVMeterView.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVImageView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/rtc/ZUVVideoSurface.h"

#include <QDir>
#include <QLabel>
#include <QPainter>

#include "support/PixelCount.h"

#include <gtest/gtest.h>

// Screenshots of the tiles and the strip as a student sees them, saved under the build's
// test-output folder, with a few pixel checks of what must be visible.
namespace {

QString outputPath(const QString &name)
{
    const QString dir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A stand-in camera picture: a lit room with a figure in it.
QImage cameraPicture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wall(0, 0, 0, size.height());
    wall.setColorAt(0, QColor(0xC9, 0xD6, 0xDF));
    wall.setColorAt(1, QColor(0x7A, 0x8B, 0x99));
    painter.fillRect(image.rect(), wall);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3E, 0x4A, 0x5C));
    const double w = size.width();
    const double h = size.height();
    painter.drawEllipse(QPointF(w * 0.5, h * 0.42), h * 0.16, h * 0.19);
    painter.drawRoundedRect(QRectF(w * 0.5 - h * 0.33, h * 0.64, h * 0.66, h * 0.5), h * 0.15, h * 0.15);
    return image;
}

int countPixels(const QImage &image, const QRect &area, const QColor &color, int tolerance = 12)
{
    return pixelsNear(image, area, color, tolerance);
}

// Pixels no lighter than the pill's dark grey over a light picture.
int countDarkPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).lightness() < 90 ? 1 : 0;
    }
    return count;
}

// The tile's Qt rectangle of a view inside it, for pixel checks.
QRect rectInTile(QWidget *view, QWidget *tile)
{
    return QRect(view->mapTo(tile, QPoint(0, 0)), view->size());
}

ZUVVideoCanvasView *onlineTile(const QRectF &frame, QWidget *parent, const QString &name, const QSize &picture)
{
    auto *tile = new ZUVVideoCanvasView(frame, parent);
    tile->setName(name);
    tile->setCloseMicrophone(true);
    tile->setVolume(150);
    tile->setNetworkQuality(1);
    tile->setBrushIndex(1);
    tile->setOpenBrush(true);
    tile->setOnline(true);
    tile->contentView()->showFrame(cameraPicture(picture));
    return tile;
}

TEST(ClassroomLook, OnlineTiles)
{
    ZUVView page(QRectF(0, 0, 405 + 272 + 272 + 40, 250));
    page.setZuv_backgroundColor(QColor(0x1E, 0x22, 0x2A));
    ZUVVideoCanvasView *large = onlineTile(QRectF(10, 10, 405, 230), &page, QStringLiteral("王小明"), QSize(640, 360));
    ZUVVideoCanvasView *column =
        onlineTile(QRectF(425, 87, 272, 153), &page, QStringLiteral("欧阳娜娜 Nana"), QSize(640, 360));
    // a 4:3 camera is letter-boxed inside the 16:9 area, and a muted microphone hides the meter
    ZUVVideoCanvasView *muted = onlineTile(QRectF(707, 87, 272, 153), &page, QStringLiteral("李雷"), QSize(640, 480));
    muted->setCloseMicrophone(false);
    muted->setNetworkQuality(4);
    muted->setBrushIndex(3);
    muted->setBrushState(true);

    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(outputPath(QStringLiteral("classroom_tiles_online.png"))));

    const QImage tile = shot.copy(large->geometry());
    // the pen badge in student 1's colour, the pill's dark grey behind the name
    const QRect badge = rectInTile(large->brushImageView(), large);
    EXPECT_GT(countPixels(tile, badge, QColor(0x36, 0x6E, 0xE1)), 300);
    const QRect pill = rectInTile(large->blurView(), large);
    EXPECT_GT(countDarkPixels(tile, pill), pill.width() * pill.height() / 2);
    // the name is written in white inside the pill
    EXPECT_GT(countPixels(tile, rectInTile(large->nameLabel(), large), Qt::white, 40), 20);
    // the meter's lit bars are green
    EXPECT_GT(countPixels(tile, rectInTile(large->voiceImageView(), large), QColor(0x4A, 0xE5, 0x5C), 30), 20);
    // the 5-point strip left of the video area shows the page behind the tile
    EXPECT_EQ(tile.pixelColor(2, 100), QColor(0x1E, 0x22, 0x2A));

    EXPECT_TRUE(muted->voiceImageView()->isHidden());
    EXPECT_TRUE(muted->brushImageView()->isHidden());
    EXPECT_FALSE(column->brushImageView()->isHidden());
}

TEST(ClassroomLook, OfflineTileWithPlaceholder)
{
    ZUVView page(QRectF(0, 0, 405 + 272 + 30, 250));
    page.setZuv_backgroundColor(QColor(0x1E, 0x22, 0x2A));
    auto *teacher = new ZUVVideoCanvasView(QRectF(10, 10, 405, 230), &page);
    teacher->setName(QStringLiteral("张老师"));
    teacher->setPlaceholderImage(ZUVImages::pixmap(QStringLiteral("home_room_ph_user")));
    teacher->setTitle(QStringLiteral("等待老师进入教室"));
    teacher->setPlaceholderTitleColor(Qt::white);
    teacher->placeholderView()->show();

    auto *watched = new ZUVVideoCanvasView(QRectF(425, 87, 272, 153), &page);
    watched->setPlaceholderImage(ZUVImages::pixmap(QStringLiteral("home_room_ph_user")));
    watched->setPlaceholderBGColor(ZUVColor::colorWithHexString(QStringLiteral("E2FFFC"), 1));
    watched->setTitle(QStringLiteral("学员正在共享屏幕中"));
    watched->placeholderView()->show();

    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(outputPath(QStringLiteral("classroom_tile_offline.png"))));

    EXPECT_TRUE(teacher->toolsView()->isHidden());
    const QImage tile = teacher->grab().toImage();
    const QRect area = rectInTile(teacher->placeholderView(), teacher);
    EXPECT_GT(countPixels(tile, area, QColor(0x55, 0x55, 0x55), 2), area.width() * area.height() / 2);
    EXPECT_GT(countPixels(tile, rectInTile(teacher->placeholderView()->titleLabel(), teacher), Qt::white, 40), 20);
    const QRect picture = rectInTile(teacher->placeholderView()->placeholderView(), teacher);
    EXPECT_EQ(picture.size(), QSize(100, 80));
    EXPECT_GT(countPixels(tile, picture, QColor(0x8A, 0x8A, 0x8A), 4), 1000);
}

TEST(ClassroomLook, PresentationStripStates)
{
    struct State
    {
        QString title;
        QString highlighted;
        QString image;
        QString color;
    };
    const QList<State> states {
        {QStringLiteral("正在演示PPT"), {}, QStringLiteral("home_room_titlestate"), QStringLiteral("#FF9600")},
        {QStringLiteral("正在演示白板"), {}, QStringLiteral("home_room_titlestate"), QStringLiteral("#FF9600")},
        {QStringLiteral("我的编程界面【正在共享】"), {}, QStringLiteral("home_room_titlestate"),
            QStringLiteral("#FF9600")},
        {QStringLiteral("正在演示王小明的编程界面"), QStringLiteral("王小明"), QStringLiteral("home_room_titlestate"),
            QStringLiteral("#FF9600")},
        {QStringLiteral("我的编程界面"), {}, QStringLiteral("home_room_titlestate_gray"), QStringLiteral("#7F7F7F")},
        // far longer than the strip: cut at the right edge on its one line
        {QStringLiteral("正在演示<b>Bobby</b>的编程界面").repeated(12), QStringLiteral("<b>Bobby</b>"),
            QStringLiteral("home_room_titlestate"), QStringLiteral("#FF9600")},
    };
    const double stripWidth = 700;
    const double stripHeight = 44;
    const double gap = 6;
    // the fresh strip first, then one per state, top to bottom
    const int rows = int(states.size()) + 1;
    ZUVView page(QRectF(0, 0, stripWidth, rows * (stripHeight + gap)));
    page.setZuv_backgroundColor(Qt::white);

    QList<ZUVRoomDescriptionView *> strips;
    for (int row = 0; row < rows; ++row) {
        const double y = (rows - 1 - row) * (stripHeight + gap);
        strips.append(new ZUVRoomDescriptionView(QRectF(0, y, stripWidth, stripHeight), &page));
    }
    for (int i = 0; i < states.size(); ++i) {
        const State &state = states.at(i);
        ZUVRoomDescriptionView *strip = strips.at(i + 1);
        ZUVAttributedString title(state.title);
        if (!state.highlighted.isEmpty())
            title.addForegroundColor(ZUVColor::colorWithR(11, 200, 181, 1), state.title.indexOf(state.highlighted),
                state.highlighted.size());
        strip->setImage(ZUVImages::pixmap(state.image));
        strip->setTitleColor(ZUVColor::colorWithHexString(state.color, 1));
        strip->setAttribtStr(title);
    }

    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(outputPath(QStringLiteral("classroom_strip_states.png"))));

    const QColor background(237, 235, 236);
    for (ZUVRoomDescriptionView *strip : strips) {
        const QImage image = strip->grab().toImage();
        EXPECT_EQ(image.pixelColor(5, 5), background);
        const QRect title(strip->titleLabel()->geometry());
        const QRect visibleTitle = title.intersected(strip->rect());
        EXPECT_GT(countPixels(image, visibleTitle, background, 3), 0);
    }
    // the fresh strip writes its default title in black; the orange states in orange; the
    // highlighted name in the highlight colour
    const auto titleArea = [](ZUVRoomDescriptionView *strip) {
        return strip->titleLabel()->geometry().intersected(strip->rect());
    };
    EXPECT_GT(countPixels(strips.at(0)->grab().toImage(), titleArea(strips.at(0)), Qt::black, 30), 20);
    EXPECT_GT(countPixels(strips.at(1)->grab().toImage(), titleArea(strips.at(1)), QColor(0xFF, 0x96, 0x00), 30), 20);
    EXPECT_GT(countPixels(strips.at(4)->grab().toImage(), titleArea(strips.at(4)), QColor(11, 200, 181), 30), 20);
    EXPECT_EQ(countPixels(strips.at(1)->grab().toImage(), titleArea(strips.at(1)), QColor(11, 200, 181), 30), 0);
    EXPECT_GT(countPixels(strips.at(5)->grab().toImage(), titleArea(strips.at(5)), QColor(0x7F, 0x7F, 0x7F), 20), 20);
    // the cut title stays on one line: nothing is drawn in the strip's top or bottom 8 pixels
    const QImage cut = strips.at(6)->grab().toImage();
    EXPECT_EQ(countPixels(cut, QRect(78, 0, 600, 8), background, 3), 600 * 8);
    EXPECT_EQ(countPixels(cut, QRect(78, 36, 600, 8), background, 3), 600 * 8);
    // and the markup in a name is shown as text
    EXPECT_EQ(strips.at(6)->attribtStr().text.left(8), QStringLiteral("正在演示<b>B"));
}

// Every picture the tile and the strip name exists and is drawn at the size of the frame that
// shows it, so none is stretched or squeezed; the sheet shows them at 1x and 3x on the pill's grey.
TEST(ClassroomLook, ImagesFitTheirFrames)
{
    struct Asset
    {
        QString name;
        QSize size;
    };
    QList<Asset> assets {{QStringLiteral("home_room_microphone_nor"), {24, 23}},
        {QStringLiteral("home_room_microphone_close"), {24, 23}}, {QStringLiteral("titlestate"), {32, 32}},
        {QStringLiteral("home_room_titlestate"), {32, 32}}, {QStringLiteral("home_room_titlestate_gray"), {32, 32}}};
    for (int i = 0; i <= 4; ++i) {
        assets.append({QStringLiteral("home_room_voice_state%1").arg(i), {24, 21}});
        assets.append({QStringLiteral("home_room_network_state%1").arg(i), {21, 20}});
    }
    for (int i = 0; i <= 3; ++i)
        assets.append({QStringLiteral("home_room_brush_student%1").arg(i), {30, 30}});

    const int cell = 110;
    QImage sheet(cell * 6, cell * ((int(assets.size()) + 5) / 6), QImage::Format_RGB32);
    sheet.fill(QColor(0x48, 0x48, 0x48));
    QPainter painter(&sheet);
    for (int i = 0; i < assets.size(); ++i) {
        const Asset &asset = assets.at(i);
        const QPixmap pixmap = ZUVImages::pixmap(asset.name);
        ASSERT_FALSE(pixmap.isNull()) << asset.name.toStdString();
        EXPECT_EQ(pixmap.size(), asset.size) << asset.name.toStdString();
        const QPoint origin((i % 6) * cell + 4, (i / 6) * cell + 4);
        painter.drawPixmap(origin, pixmap);
        const QPixmap large = ZUVImages::icon(asset.name).pixmap(asset.size * 3);
        painter.drawPixmap(origin + QPoint(0, 36), large);
    }
    painter.end();
    ASSERT_TRUE(sheet.save(outputPath(QStringLiteral("classroom_images.png"))));
}

} // namespace
