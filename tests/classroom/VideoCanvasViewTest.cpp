#include "classroom/ZUVMeterView.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "platform/images/ZUVImages.h"
#include "platform/rtc/ZUVVideoSurface.h"

#include "support/PixelCount.h"
#include "support/RasterPaintCount.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Step = std::function<void(ZUVVideoCanvasView &)>;

// The asset the view shows, compared by pixels; "" means no picture at all.
bool shows(const QPixmap &shown, const QString &asset)
{
    if (asset.isEmpty())
        return shown.isNull();
    const QPixmap expected = ZUVImages::pixmap(asset);
    return !expected.isNull() && shown.toImage() == expected.toImage();
}

void run(ZUVVideoCanvasView &tile, const std::vector<Step> &steps)
{
    for (const Step &step : steps)
        step(tile);
}

Step volume(int v)
{
    return [v](ZUVVideoCanvasView &tile) { tile.setVolume(v); };
}

Step microphoneLive(bool live)
{
    return [live](ZUVVideoCanvasView &tile) { tile.setCloseMicrophone(live); };
}

// --- the voice meter ---

struct LevelCase
{
    int volume;
    const char *asset;
};

class VoiceLevel : public ::testing::TestWithParam<LevelCase>
{ };

TEST_P(VoiceLevel, ANewTileShowsTheLevelOfTheVolume)
{
    const LevelCase &c = GetParam();
    EXPECT_EQ(ZUVVideoCanvasView::voiceImageName(c.volume), QString::fromLatin1(c.asset));

    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    tile.setVolume(c.volume);
    EXPECT_EQ(tile.volume(), c.volume);
    EXPECT_FALSE(tile.voiceImageView()->isHidden());
    // beyond 255 the level keeps rising past the last meter picture, which then shows nothing
    const bool hasAsset = !ZUVImages::path(QString::fromLatin1(c.asset)).isEmpty();
    EXPECT_TRUE(shows(tile.voiceImageView()->pixmap(), hasAsset ? QString::fromLatin1(c.asset) : QString()));
}

INSTANTIATE_TEST_SUITE_P(Volumes, VoiceLevel,
    ::testing::Values(LevelCase {0, "home_room_voice_state0"}, LevelCase {1, "home_room_voice_state1"},
        LevelCase {63, "home_room_voice_state1"}, LevelCase {64, "home_room_voice_state2"},
        LevelCase {127, "home_room_voice_state2"}, LevelCase {128, "home_room_voice_state3"},
        LevelCase {191, "home_room_voice_state3"}, LevelCase {192, "home_room_voice_state4"},
        LevelCase {255, "home_room_voice_state4"}, LevelCase {256, "home_room_voice_state5"}),
    [](const auto &info) { return "Volume" + std::to_string(info.param.volume); });

// --- the microphone state and the volumes it lets through ---

struct MicrophoneCase
{
    const char *name;
    std::vector<Step> steps;
    int volume;
    const char *meter; // "" for no picture
    bool meterShown;
    bool buttonEnabled;
};

class MicrophoneRules : public ::testing::TestWithParam<MicrophoneCase>
{ };

TEST_P(MicrophoneRules, GateTheVolume)
{
    const MicrophoneCase &c = GetParam();
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    run(tile, c.steps);
    EXPECT_EQ(tile.volume(), c.volume);
    EXPECT_TRUE(shows(tile.voiceImageView()->pixmap(), QString::fromLatin1(c.meter)));
    EXPECT_EQ(!tile.voiceImageView()->isHidden(), c.meterShown);
    EXPECT_EQ(tile.microphoneButton()->zuv_enabled(), c.buttonEnabled);
}

INSTANTIATE_TEST_SUITE_P(Sequences, MicrophoneRules,
    ::testing::Values(
        // never reported (a teacher who never mutes): the meter runs
        MicrophoneCase {"BeforeAnyReport", {volume(100)}, 100, "home_room_voice_state2", true, true},
        MicrophoneCase {
            "Muted", {volume(100), microphoneLive(false), volume(200)}, 100, "home_room_voice_state2", false, false},
        MicrophoneCase {"MutedFromTheStart", {microphoneLive(false), volume(200)}, 0, "", false, false},
        MicrophoneCase {"UnmutedShowsTheLastAcceptedLevel",
            {volume(150), microphoneLive(false), volume(10), microphoneLive(true)}, 150, "home_room_voice_state3", true,
            true},
        MicrophoneCase {"UnmutedTakesVolumesAgain",
            {volume(150), microphoneLive(false), microphoneLive(true), volume(0)}, 0, "home_room_voice_state0", true,
            true}),
    [](const auto &info) { return info.param.name; });

TEST(MicrophoneButton, ShowsTheClosedPictureWhileDisabled)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    EXPECT_FALSE(tile.isCloseMicrophone());
    EXPECT_TRUE(shows(tile.microphoneButton()->zuv_image(), QStringLiteral("home_room_microphone_nor")));
    tile.setCloseMicrophone(false);
    EXPECT_TRUE(shows(tile.microphoneButton()->zuv_image(), QStringLiteral("home_room_microphone_close")));
    tile.setCloseMicrophone(true);
    EXPECT_TRUE(tile.isCloseMicrophone());
    EXPECT_TRUE(shows(tile.microphoneButton()->zuv_image(), QStringLiteral("home_room_microphone_nor")));
}

// --- the network meter ---

// Volume reports come five times a second and network reports every few seconds, mostly with the
// level already shown; in a class window each repaint of its raster content also repaints the
// tiles' video areas, and Qt uploads a copy of the whole window for it.
TEST(Meters, ReportsThatLeaveTheirMeterAsItIsRepaintNothing)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    tile.setOnline(true);
    tile.setCloseMicrophone(true);
    tile.setVolume(150);
    tile.setNetworkQuality(1);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QCoreApplication::sendPostedEvents();

    RasterPaintCount paints(&tile);
    for (int report = 0; report < 10; ++report) {
        tile.setVolume(150 + report); // the same level, home_room_voice_state3
        tile.setNetworkQuality(report % 2 + 1); // 1 and 2 show the same meter
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(paints.count(), 0);
    EXPECT_EQ(tile.volume(), 159);
    EXPECT_EQ(tile.networkQuality(), 2);

    // A new level is drawn at once.
    tile.setVolume(0);
    ASSERT_TRUE(waitUntil([&] { return paints.count() > 0; }, 5000)) << "the new level's repaint";
    EXPECT_TRUE(shows(tile.voiceImageView()->pixmap(), QStringLiteral("home_room_voice_state0")));
}

struct QualityCase
{
    int quality;
    const char *asset;
};

class NetworkMeter : public ::testing::TestWithParam<QualityCase>
{ };

TEST_P(NetworkMeter, ShowsTheQualitysPicture)
{
    const QualityCase &c = GetParam();
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    tile.setNetworkQuality(c.quality);
    EXPECT_EQ(tile.networkQuality(), c.quality);
    EXPECT_EQ(ZUVVideoCanvasView::networkImageName(c.quality), QString::fromLatin1(c.asset));
    EXPECT_TRUE(shows(tile.networkImageView()->zuv_image(), QString::fromLatin1(c.asset)));
}

INSTANTIATE_TEST_SUITE_P(Qualities, NetworkMeter,
    ::testing::Values(QualityCase {0, "home_room_network_state0"}, QualityCase {1, "home_room_network_state4"},
        QualityCase {2, "home_room_network_state4"}, QualityCase {3, "home_room_network_state3"},
        QualityCase {4, "home_room_network_state2"}, QualityCase {5, "home_room_network_state1"},
        QualityCase {6, "home_room_network_state1"},
        // outside the engine's scale: the "down" meter, never a read past the table
        QualityCase {7, "home_room_network_state1"}, QualityCase {-1, "home_room_network_state1"},
        QualityCase {1000, "home_room_network_state1"}),
    [](const auto &info) {
        return (info.param.quality < 0 ? "Minus" : "Quality") + std::to_string(std::abs(info.param.quality));
    });

// --- the pen badge ---

Step openBrush(bool open)
{
    return [open](ZUVVideoCanvasView &tile) { tile.setOpenBrush(open); };
}

Step brushState(bool state)
{
    return [state](ZUVVideoCanvasView &tile) { tile.setBrushState(state); };
}

Step brushIndex(int index)
{
    return [index](ZUVVideoCanvasView &tile) { tile.setBrushIndex(index); };
}

struct BadgeCase
{
    const char *name;
    std::vector<Step> steps;
    bool shown;
    int index;
    const char *asset; // "" for no picture
};

class PenBadge : public ::testing::TestWithParam<BadgeCase>
{ };

TEST_P(PenBadge, FollowsPenAndBrushState)
{
    const BadgeCase &c = GetParam();
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    run(tile, c.steps);
    EXPECT_EQ(!tile.brushImageView()->isHidden(), c.shown);
    EXPECT_EQ(tile.brushIndex(), c.index);
    EXPECT_TRUE(shows(tile.brushImageView()->zuv_image(), QString::fromLatin1(c.asset)));
}

INSTANTIATE_TEST_SUITE_P(Sequences, PenBadge,
    ::testing::Values(BadgeCase {"NewTile", {}, false, 0, ""},
        BadgeCase {"Index0", {brushIndex(0)}, false, 0, "home_room_brush_student0"},
        BadgeCase {"Index3", {brushIndex(3)}, false, 3, "home_room_brush_student3"},
        BadgeCase {"Index4Ignored", {brushIndex(2), brushIndex(4)}, false, 2, "home_room_brush_student2"},
        BadgeCase {"IndexMinus1Ignored", {brushIndex(1), brushIndex(-1)}, false, 1, "home_room_brush_student1"},
        BadgeCase {"OpenShows", {brushIndex(1), openBrush(true)}, true, 1, "home_room_brush_student1"},
        // opening the pen shows the badge whatever brushState says
        BadgeCase {"StateThenOpen", {brushState(true), openBrush(true)}, true, 0, ""},
        BadgeCase {"OpenThenState", {openBrush(true), brushState(true)}, false, 0, ""},
        BadgeCase {"StateClearedWhileOpen", {openBrush(true), brushState(true), brushState(false)}, true, 0, ""},
        BadgeCase {"StateClearedWhileClosed", {brushState(false)}, false, 0, ""},
        BadgeCase {"Closed", {openBrush(true), openBrush(false)}, false, 0, ""}),
    [](const auto &info) { return info.param.name; });

// --- online, placeholder values and what is only stored ---

TEST(VideoCanvasView, OnlineShowsAndHidesTheTools)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    EXPECT_TRUE(tile.toolsView()->isHidden());
    for (bool online : {true, false, true}) {
        tile.setOnline(online);
        EXPECT_EQ(tile.isOnline(), online);
        EXPECT_EQ(tile.toolsView()->isHidden(), !online);
    }
}

TEST(VideoCanvasView, ANewTileShowsOnlyItsEmptyVideoArea)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    EXPECT_TRUE(tile.placeholderView()->isHidden());
    EXPECT_TRUE(tile.toolsView()->isHidden());
    EXPECT_TRUE(tile.brushImageView()->isHidden());
    EXPECT_FALSE(tile.liveView()->isHidden());
    EXPECT_FALSE(tile.contentView()->hasFrame());
    EXPECT_FALSE(tile.videoCanvas().has_value());
    EXPECT_TRUE(shows(tile.networkImageView()->zuv_image(), QStringLiteral("home_room_network_state0")));
    // drawn in this order: video, placeholder above it, tools above both
    const QObjectList children = tile.children();
    EXPECT_LT(children.indexOf(tile.liveView()), children.indexOf(tile.placeholderView()));
    EXPECT_LT(children.indexOf(tile.placeholderView()), children.indexOf(tile.toolsView()));
}

TEST(VideoCanvasView, HandsThePlaceholderValuesOn)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    ZUVPlaceholderView *placeholder = tile.placeholderView();
    EXPECT_EQ(placeholder->zuv_backgroundColor(), QColor(0x55, 0x55, 0x55));
    EXPECT_EQ(placeholder->titleLabel()->palette().color(QPalette::WindowText), QColor(0x1C, 0xB1, 0xF7));

    QPixmap picture(100, 80);
    picture.fill(Qt::darkCyan);
    tile.setTitle(QStringLiteral("等待老师进入教室"));
    tile.setPlaceholderImage(picture);
    tile.setPlaceholderBGColor(QColor(0xE2, 0xFF, 0xFC));
    tile.setPlaceholderTitleColor(Qt::white);

    EXPECT_EQ(placeholder->title(), QStringLiteral("等待老师进入教室"));
    EXPECT_EQ(placeholder->titleLabel()->text(), QStringLiteral("等待老师进入教室"));
    EXPECT_EQ(placeholder->placeholderImage().toImage(), picture.toImage());
    EXPECT_EQ(placeholder->placeholderView()->pixmap().toImage(), picture.toImage());
    EXPECT_EQ(placeholder->zuv_backgroundColor(), QColor(0xE2, 0xFF, 0xFC));
    EXPECT_EQ(placeholder->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    // markup in a server's text stays text
    tile.setTitle(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(placeholder->titleLabel()->textFormat(), Qt::PlainText);
}

TEST(VideoCanvasView, KeepsTheStoredOnlyValues)
{
    ZUVVideoCanvasView tile(QRectF(0, 0, 405, 230));
    tile.setDrawColor(QStringLiteral("#366EE1"));
    tile.setSharing(true);
    tile.setType(1);
    ZUVRtcVideoCanvas canvas;
    canvas.uid = 42;
    canvas.view = tile.contentView();
    tile.setVideoCanvas(canvas);

    EXPECT_EQ(tile.drawColor(), QStringLiteral("#366EE1"));
    EXPECT_TRUE(tile.isSharing());
    EXPECT_EQ(tile.type(), 1);
    ASSERT_TRUE(tile.videoCanvas().has_value());
    EXPECT_EQ(tile.videoCanvas()->uid, 42u);
    EXPECT_EQ(tile.videoCanvas()->view, tile.contentView());
}

// --- on a desktop ---

struct MeterDesktopCase
{
    const char *name;
    // The window holds a render-to-texture view, as the class window's web views make it: Qt then
    // composes it through OpenGL and uploads a copy of its whole raster content on every repaint.
    bool windowHasTextureView;
};

class MeterOnDesktop : public ::testing::TestWithParam<MeterDesktopCase>
{ };

// On an X display (its own CTest entry runs it under Xvfb): offscreen there is no OpenGL.
TEST_P(MeterOnDesktop, ShowsEveryLevelAndRepaintsRasterContentOnlyWhereThatIsCheap)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL";
    const MeterDesktopCase c = GetParam();
    QWidget window;
    window.resize(640, 300);
    if (c.windowHasTextureView)
        (new QOpenGLWidget(&window))->setGeometry(10, 10, 100, 100);
    auto *tile = new ZUVVideoCanvasView(QRectF(200, 20, 405, 230), &window);
    tile->setOnline(true);
    tile->setCloseMicrophone(true);
    tile->setVolume(0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents();

    // A student speaking: a volume report every 40 ms, each with another level (loud, quiet, ...),
    // the last one loud.
    constexpr int kReports = 21;
    RasterPaintCount paints(&window);
    int sent = 0;
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, tile, [&] {
        tile->setVolume(sent % 2 == 0 ? 150 : 0);
        if (++sent == kReports)
            reports.stop();
    });
    reports.start(40);
    ASSERT_TRUE(waitUntil([&] { return sent == kReports; }, 30000)) << "the reports sent";
    QCoreApplication::sendPostedEvents(); // the last level's repaint
    paints.stop();

    // The window as the display shows it (a texture view's picture is composed there, not in the
    // widgets' own rendering): the loud meter's green bars where the meter is.
    const QRect meter(tile->voiceImageView()->mapTo(&window, QPoint(0, 0)), tile->voiceImageView()->size());
    const auto shown = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    EXPECT_TRUE(waitUntil([&] { return pixelsNear(shown(), meter, QColor(0x4A, 0xE5, 0x5C), 30) > 20; }, 10000))
        << "the loud meter on the window";

    if (c.windowHasTextureView) {
        // Levels go as a texture over the window: its raster content is repainted once, as the
        // texture takes over (a paint event for each widget there), not once a level.
        EXPECT_TRUE(tile->voiceImageView()->drawsAsTexture());
        EXPECT_LT(paints.count(), kReports) << "raster paint events for " << kReports << " levels";
    } else {
        // A raster window repaints each level, as it cheaply can.
        EXPECT_FALSE(tile->voiceImageView()->drawsAsTexture());
        EXPECT_GE(paints.count(), kReports);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, MeterOnDesktop,
    ::testing::Values(MeterDesktopCase {"ComposedThroughOpenGL", true}, MeterDesktopCase {"Raster", false}),
    [](const ::testing::TestParamInfo<MeterDesktopCase> &info) { return std::string(info.param.name); });

struct TileChangeCase
{
    const char *name;
    // What happens to the tile, or around it, after its last picture and level: the stream and the
    // meter stay still from then on.
    std::function<void(QWidget *column, ZUVVideoCanvasView *tile, QWidget *cover)> change;
    // Afterwards the tile is where it was, or moved clear of it, or covered (then uncovered).
    enum class Then { InPlace, Moved, Covered } then;
};

class TileOnDesktop : public ::testing::TestWithParam<TileChangeCase>
{ };

// Every picture of a tile (its video and its voice meter) is drawn where the tile is visible, at
// once after a change, without waiting for the next picture or level (a stalled camera, a student
// who stopped speaking); never where the tile was, nor over a widget that stands above it. Read off
// the screen, where the textures are composed (its own CTest entry runs it under Xvfb).
TEST_P(TileOnDesktop, ShowsItsVideoAndMeterWhereItIsAtOnceWithoutANewPicture)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL";
    const TileChangeCase c = GetParam();
    const QColor background(0x30, 0x30, 0x30);
    const QColor video(0xC8, 0x32, 0x96);
    const QColor meterGreen(0x4A, 0xE5, 0x5C);
    QWidget window;
    window.resize(1000, 640);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(background));
    (new QOpenGLWidget(&window))->setGeometry(0, 0, 40, 40); // composed through OpenGL, as with web views
    // The class room's tile column, which places its tiles itself.
    auto *column = new QWidget(&window);
    column->setGeometry(50, 20, 900, 600);
    auto *tile = new ZUVVideoCanvasView(QRectF(10, 10, 405, 230), column);
    tile->setOnline(true);
    tile->setCloseMicrophone(true);
    // A widget the class room might raise over its tiles: shown only where a case says.
    auto *cover = new QWidget(&window);
    cover->setAutoFillBackground(true);
    cover->setPalette(QPalette(background));
    cover->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QImage picture(320, 180, QImage::Format_RGBX8888);
    picture.fill(video);
    tile->contentView()->showFrame(picture);
    tile->setVolume(150); // loud: the meter's green bars

    const auto onScreen = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const auto videoArea = [&] {
        return QRect(tile->contentView()->mapTo(&window, QPoint(0, 0)), tile->contentView()->size())
            .adjusted(8, 8, -8, -8);
    };
    const auto meterArea = [&] {
        return QRect(tile->voiceImageView()->mapTo(&window, QPoint(0, 0)), tile->voiceImageView()->size());
    };
    const auto shows = [&](const QImage &shot, const QRect &area, const QColor &color, int atLeast) {
        return pixelsNear(shot, area, color, 12) >= atLeast;
    };
    const auto videoShown = [&](const QImage &shot, const QRect &area) {
        return shows(shot, area, video, area.width() * area.height() * 3 / 4);
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shot = onScreen();
            return videoShown(shot, videoArea()) && shows(shot, meterArea(), meterGreen, 20);
        },
        10000))
        << "the tile's video and meter before the change";
    const QRect videoBefore = videoArea();
    const QRect meterBefore = meterArea();

    c.change(column, tile, cover);
    QImage shot;
    const auto showsTile = [&] {
        shot = onScreen();
        return videoShown(shot, videoArea()) && shows(shot, meterArea(), meterGreen, 20);
    };
    const auto counts = [&](const QRect &videoPlace, const QRect &meterPlace) {
        return QStringLiteral("video %1 of %2 pixels, meter %3")
            .arg(pixelsNear(shot, videoPlace, video, 12))
            .arg(videoPlace.width() * videoPlace.height())
            .arg(pixelsNear(shot, meterPlace, meterGreen, 12))
            .toStdString();
    };
    switch (c.then) {
    case TileChangeCase::Then::InPlace:
        ASSERT_EQ(videoArea(), videoBefore);
        EXPECT_TRUE(waitUntil(showsTile, 10000)) << counts(videoArea(), meterArea());
        break;
    case TileChangeCase::Then::Moved: {
        ASSERT_FALSE(videoArea().intersects(videoBefore)) << "the case moves the tile clear of where it was";
        const bool followed = waitUntil(
            [&] {
                return showsTile() && !shows(shot, videoBefore, video, 1) && !shows(shot, meterBefore, meterGreen, 1);
            },
            10000);
        EXPECT_TRUE(followed) << "in the new place: " << counts(videoArea(), meterArea())
                              << "; in the old one: " << counts(videoBefore, meterBefore);
        break;
    }
    case TileChangeCase::Then::Covered: {
        // Nothing of the tile shows through the widget above it, and all of it once that goes.
        const bool hidden = waitUntil(
            [&] {
                shot = onScreen();
                return !shows(shot, videoBefore, video, 1) && !shows(shot, meterBefore, meterGreen, 1);
            },
            10000);
        EXPECT_TRUE(hidden) << "over the widget above the tile: " << counts(videoBefore, meterBefore);
        cover->hide();
        EXPECT_TRUE(waitUntil(showsTile, 10000)) << "once the widget went: " << counts(videoArea(), meterArea());
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TileOnDesktop,
    ::testing::Values(
        // A classmate joins or leaves: the column places the tile in another row.
        TileChangeCase {"PlacedInAnotherRowByItsColumn",
            [](QWidget *, ZUVVideoCanvasView *tile, QWidget *) { tile->setFrame(QRectF(10, 300, 405, 230)); },
            TileChangeCase::Then::Moved},
        // The column itself moves (the window's layout), the tile with it.
        TileChangeCase {"ItsColumnMoved",
            [](QWidget *column, ZUVVideoCanvasView *, QWidget *) { column->move(480, 20); },
            TileChangeCase::Then::Moved},
        // A widget is raised over the tile.
        TileChangeCase {"CoveredByAWidgetAbove",
            [](QWidget *column, ZUVVideoCanvasView *tile, QWidget *cover) {
                cover->setGeometry(QRect(tile->mapTo(column->window(), QPoint(0, 0)), tile->size()));
                cover->raise();
                cover->show();
            },
            TileChangeCase::Then::Covered},
        // The student hides the window (minimises it) and shows it again.
        TileChangeCase {"TheWindowHiddenAndShownAgain",
            [](QWidget *column, ZUVVideoCanvasView *, QWidget *) {
                QWidget *window = column->window();
                window->hide();
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            },
            TileChangeCase::Then::InPlace}),
    [](const ::testing::TestParamInfo<TileChangeCase> &info) { return std::string(info.param.name); });

} // namespace
