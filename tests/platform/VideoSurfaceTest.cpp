#include "platform/rtc/ZUVVideoSurface.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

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

} // namespace
