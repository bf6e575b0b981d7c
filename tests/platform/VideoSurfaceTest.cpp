#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/rtc/ZUVVideoTexture.h"

#include "support/RasterPaintCount.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct FitCase
{
    QSize picture;
    QRect bounds;
    QRect fitted;
};

class VideoSurfaceFit : public ::testing::TestWithParam<FitCase>
{ };

TEST_P(VideoSurfaceFit, KeepsThePictureWholeAndCentred)
{
    const FitCase c = GetParam();
    EXPECT_EQ(ZUVVideoSurface::fitRect(c.picture, c.bounds), c.fitted);
}

INSTANTIATE_TEST_SUITE_P(Pictures, VideoSurfaceFit,
    ::testing::Values(
        // a wide picture in a taller view: bars above and below
        FitCase {{320, 180}, {0, 0, 400, 400}, {0, 87, 400, 225}},
        // a tall picture in a wide view: bars left and right
        FitCase {{180, 320}, {0, 0, 400, 225}, {137, 0, 126, 225}},
        // same aspect ratio fills the view
        FitCase {{640, 360}, {5, 5, 400, 225}, {5, 5, 400, 225}},
        // nothing to show, or nowhere to show it
        FitCase {{0, 0}, {0, 0, 400, 225}, {}}, FitCase {{320, 180}, {0, 0, 0, 0}, {}}));

TEST(VideoSurface, FramesFromAnotherThreadAreShownAndClearedOnTheGuiThread)
{
    ZUVVideoSurface surface;
    surface.resize(200, 100);
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);

    std::unique_ptr<QThread> sender(QThread::create([&] { surface.showFrame(red); }));
    sender->start();
    sender->wait();
    ASSERT_TRUE(surface.hasFrame());

    const QImage shown = surface.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(100, 50)), QColor(Qt::red));
    // letter-boxed: the picture is 178 wide in a 200-wide view, so the edges stay unpainted
    EXPECT_NE(QColor(shown.pixel(2, 50)), QColor(Qt::red));

    surface.clear();
    EXPECT_FALSE(surface.hasFrame());
    EXPECT_NE(QColor(surface.grab().toImage().pixel(100, 50)), QColor(Qt::red));
}

struct DesktopCase
{
    const char *name;
    // The window holds a render-to-texture view, as the class window's web views make it: Qt then
    // composes it through OpenGL and uploads a copy of its whole raster content on every repaint.
    bool windowHasTextureView;
};

class VideoSurfaceOnDesktop : public ::testing::TestWithParam<DesktopCase>
{ };

// On an X display (its own CTest entry runs it under Xvfb): offscreen there is no OpenGL.
TEST_P(VideoSurfaceOnDesktop, ShowsEveryPictureAndRepaintsRasterContentOnlyWhereThatIsCheap)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL";
    const DesktopCase c = GetParam();
    QWidget window;
    window.resize(660, 300);
    if (c.windowHasTextureView)
        (new QOpenGLWidget(&window))->setGeometry(10, 10, 200, 200);
    // The tile the picture is in paints its own background, as the class window's do.
    auto *tile = new QWidget(&window);
    tile->setGeometry(220, 10, 420, 280);
    tile->setAutoFillBackground(true);
    tile->setPalette(QPalette(QColor(0x1F, 0x2A, 0x3C)));
    auto *surface = new ZUVVideoSurface(tile);
    surface->setGeometry(10, 10, 400, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A camera's worth of pictures: 45 at 30 a second, each of another colour, the last one blue.
    constexpr int kFrames = 45;
    const QColor colors[] = {Qt::red, Qt::green, Qt::yellow};
    RasterPaintCount paints(&window);
    std::atomic<bool> sent = false;
    std::unique_ptr<QThread> camera(QThread::create([&] {
        for (int i = 0; i < kFrames; ++i) {
            QImage frame(320, 180, QImage::Format_RGBX8888);
            frame.fill(i == kFrames - 1 ? QColor(Qt::blue) : colors[i % 3]);
            surface->showFrame(frame);
            QThread::msleep(33);
        }
        sent = true;
    }));
    camera->start();
    ASSERT_TRUE(waitUntil([&] { return sent.load(); }, 30000)) << "the pictures sent";
    camera->wait();
    QCoreApplication::sendPostedEvents(); // the last picture's hand-over and repaint
    paints.stop();

    // The window as the display shows it (a texture view's picture is composed there, not in the
    // widgets' own rendering): the last picture, letter-boxed (400x225 in 400x260).
    const QPoint centre = surface->mapTo(&window, surface->rect().center());
    const QPoint bar = surface->mapTo(&window, QPoint(200, 5));
    const auto shown = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    EXPECT_TRUE(waitUntil([&] { return shown().pixelColor(centre) == QColor(Qt::blue); }, 10000))
        << "the last picture on the window";
    EXPECT_NE(shown().pixelColor(bar), QColor(Qt::blue));

    if (c.windowHasTextureView) {
        // Pictures go as a texture: the window's raster content is repainted once, as the texture
        // takes over, not once a picture.
        EXPECT_TRUE(surface->drawsAsTexture());
        EXPECT_LE(paints.count(), 3) << "raster repaints for " << kFrames << " pictures";
    } else {
        // A raster window is flushed as it is: painting there is cheap, and a texture view would
        // turn it into an OpenGL-composed one.
        EXPECT_FALSE(surface->drawsAsTexture());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, VideoSurfaceOnDesktop,
    ::testing::Values(DesktopCase {"ComposedThroughOpenGL", true}, DesktopCase {"Raster", false}),
    [](const ::testing::TestParamInfo<DesktopCase> &info) { return std::string(info.param.name); });

// A window's texture view holds each shown picture (a camera frame, about a megabyte) only for as
// long as the view that showed it wants it shown: a tile that goes (a classmate who leaves) or
// clears its picture lets go of it.
TEST(VideoTexture, LetsGoOfAPictureOnceItsOwnerGoesOrTakesItAway)
{
    const struct
    {
        const char *name;
        std::function<void(ZUVVideoTexture *, QWidget *)> takeAway;
    } cases[] = {
        {"the owner destroyed", [](ZUVVideoTexture *, QWidget *owner) { delete owner; }},
        {"a null picture shown",
            [](ZUVVideoTexture *view, QWidget *owner) { view->show(owner, QImage(), QRect(0, 0, 64, 36)); }},
        {"removed", [](ZUVVideoTexture *view, QWidget *owner) { view->remove(owner); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *owner = new QWidget(&window);
        QImage picture(64, 36, QImage::Format_RGBX8888);
        picture.fill(Qt::red);
        ZUVVideoTexture *view = ZUVVideoTexture::of(owner, ZUVVideoTexture::Layer::Below);
        view->show(owner, picture, QRect(0, 0, 64, 36));
        ASSERT_FALSE(picture.isDetached()) << "the view holds the picture while it is shown";
        c.takeAway(view, owner);
        EXPECT_TRUE(picture.isDetached()) << "the view still holds the picture";
    }
}

// The moments (on `clock`) at which paint events reach one widget.
class PaintTimes : public QObject
{
public:
    PaintTimes(QWidget *widget, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    int count() const { return int(m_times.size()); }
    // The first paint at or after `ms`; -1: none.
    qint64 firstFrom(qint64 ms) const
    {
        const auto found = std::lower_bound(m_times.cbegin(), m_times.cend(), ms);
        return found == m_times.cend() ? -1 : *found;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_times.push_back(m_clock.elapsed());
        return false;
    }

private:
    const QElapsedTimer &m_clock;
    std::vector<qint64> m_times;
};

struct PaceCase
{
    const char *name;
    int streams;
    int picturesPerSecond; // each stream's
};

class VideoTexturePacing : public ::testing::TestWithParam<PaceCase>
{ };

// Streams send their pictures at moments of their own: the window's texture view repaints for
// them together, at most about twice as often as the quickest stream sends, where a repaint a
// picture would make the window compose itself once a picture; yet each picture reaches the screen
// before its stream's next one comes.
TEST_P(VideoTexturePacing, RepaintsAtThePicturesOwnRateNotOncePerPicture)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL";
    const PaceCase c = GetParam();
    QWidget window;
    window.resize(900, 300);
    (new QOpenGLWidget(&window))->setGeometry(0, 0, 10, 10); // composed through OpenGL
    std::vector<ZUVVideoSurface *> surfaces;
    for (int i = 0; i < c.streams; ++i) {
        surfaces.push_back(new ZUVVideoSurface(&window));
        surfaces.back()->setGeometry(20 + i * 220, 20, 200, 112);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QElapsedTimer clock;
    clock.start();
    PaintTimes paints(ZUVVideoTexture::of(surfaces.front(), ZUVVideoTexture::Layer::Below), clock);

    // Two seconds of each stream, the streams' pictures spread over each interval.
    const int perStream = 2 * c.picturesPerSecond;
    const int intervalMs = 1000 / c.picturesPerSecond;
    std::atomic<int> finished = 0;
    std::vector<std::vector<qint64>> sentMs(c.streams); // each stream's own, on `clock`
    std::vector<std::unique_ptr<QThread>> senders;
    for (int i = 0; i < c.streams; ++i) {
        senders.emplace_back(QThread::create([&, i] {
            QThread::msleep(i * intervalMs / c.streams);
            for (int n = 0; n < perStream; ++n) {
                QImage frame(320, 180, QImage::Format_RGBX8888);
                frame.fill(QColor::fromHsv((n * 40) % 360, 255, 255));
                sentMs[i].push_back(clock.elapsed());
                surfaces[i]->showFrame(frame);
                QThread::msleep(intervalMs);
            }
            ++finished;
        }));
        senders.back()->start();
    }
    ASSERT_TRUE(waitUntil([&] { return finished.load() == c.streams; }, 30000)) << "the pictures sent";
    for (auto &sender : senders)
        sender->wait();
    // The last pictures' repaint.
    waitUntil([&] { return paints.firstFrom(sentMs.back().back()) >= 0; }, 5000);

    // About twice a stream's pictures, with room for the moments the pictures' pace is learnt and
    // for a late paint (a repaint a picture makes one for every one of them).
    EXPECT_LE(paints.count(), perStream * 5 / 2 + 5) << "repaints for " << c.streams * perStream << " pictures";

    // Each picture is shown by a repaint within its stream's interval; a view that repaints less
    // often (or never) shows pictures late or skips them. A few may be late on a busy machine.
    int onTime = 0;
    for (const std::vector<qint64> &stream : sentMs) {
        for (const qint64 sent : stream) {
            const qint64 painted = paints.firstFrom(sent);
            if (painted >= 0 && painted - sent <= intervalMs)
                ++onTime;
        }
    }
    EXPECT_GE(onTime, c.streams * perStream * 3 / 4)
        << "pictures painted within " << intervalMs << " ms of their sending, of " << c.streams * perStream;
}

INSTANTIATE_TEST_SUITE_P(Windows, VideoTexturePacing,
    ::testing::Values(PaceCase {"FourClassmates", 4, 20}, PaceCase {"ThreeFastCameras", 3, 30}),
    [](const ::testing::TestParamInfo<PaceCase> &info) { return std::string(info.param.name); });

} // namespace
