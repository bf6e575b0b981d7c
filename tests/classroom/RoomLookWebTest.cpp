#include "RoomScreenFixture.h"

#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "kit/ZUVImageView.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"
#include "support/PixelCount.h"

#include <QSignalSpy>
#include <QTest>

// Screenshots of the class room as a student sees it, saved under the build's test-output folder,
// with pixel checks of what must be visible. The pages come from the local school server.
using namespace RoomScreen;

namespace {

int countPixels(const QImage &image, const QRect &area, const QColor &color, int tolerance = 16)
{
    return pixelsNear(image, area, color, tolerance);
}

const QColor kTeacherWall(0xD9, 0xC7, 0xA6);
const QColor kStudentWall(0xA6, 0xC8, 0xD9);
const QColor kOwnWall(0xC2, 0xD9, 0xA6);

class RoomLookTest : public PagesFixture
{
protected:
    // The class room with the teacher and one classmate present, the student's own camera on,
    // everybody's video arrived, the course page loaded.
    ZUVRoomViewController *openFullRoom()
    {
        ZUVRoomViewController *screen = openRoom();
        QSignalSpy loaded(screen->courseWebView(), &ZUVWebView::navigationFinished);
        events()->onFirstLocalVideoFrame(QSize(640, 360), 0);
        events()->onRemoteUserJoined(kTeacherUid, 0);
        events()->onRemoteUserJoined(kSecondUid, 0);
        for (quint64 uid : {quint64(0), quint64(kTeacherUid), quint64(kSecondUid)})
            events()->onNetworkQuality(uid, ZUVRtcQuality::Excellent, ZUVRtcQuality::Good);
        events()->onAudioVolumeReport({{0, 40}, {quint64(kTeacherUid), 180}, {quint64(kSecondUid), 90}}, 180);
        screen->teacherView()->contentView()->showFrame(cameraPicture(kTeacherWall, QColor(0x5A, 0x3E, 0x2B)));
        screen->liveViews()
            .value(kSecondUid)
            ->contentView()
            ->showFrame(cameraPicture(kStudentWall, QColor(0x2B, 0x3E, 0x5A)));
        screen->localView()->contentView()->showFrame(cameraPicture(kOwnWall, QColor(0x3E, 0x5A, 0x2B)));
        EXPECT_TRUE(loaded.wait(15000) || !loaded.isEmpty()) << "the course page did not load";
        QTest::qWait(300); // the page's first paint
        return screen;
    }
};

TEST_F(RoomLookTest, ClassRoomWithTheTeacherTheStudentAndOneClassmate)
{
    ZUVRoomViewController *screen = openFullRoom();
    const QImage shot = roomWindow()->grab().toImage();
    ASSERT_TRUE(shot.save(outputPath(QStringLiteral("classroom_room.png"))));

    // Each participant's picture shows in its tile.
    auto videoArea = [&](ZUVVideoCanvasView *tile) {
        return QRect(tile->contentView()->mapTo(roomWindow(), QPoint(0, 0)), tile->contentView()->size());
    };
    const QRect teacherArea = videoArea(screen->teacherView());
    EXPECT_GT(countPixels(shot, teacherArea, kTeacherWall), teacherArea.width() * teacherArea.height() / 3);
    const QRect studentArea = videoArea(screen->liveViews().value(kSecondUid));
    EXPECT_GT(countPixels(shot, studentArea, kStudentWall), studentArea.width() * studentArea.height() / 3);
    const QRect ownArea = videoArea(screen->localView());
    EXPECT_GT(countPixels(shot, ownArea, kOwnWall), ownArea.width() * ownArea.height() / 3);
    // The tool bar across the top in the school's colour, the strip's grey under it on the left.
    EXPECT_GT(countPixels(shot, QRect(400, 5, 600, 40), QColor(11, 200, 181), 4), 600 * 40 / 2);
    EXPECT_GT(countPixels(shot, QRect(600, 55, 500, 30), QColor(237, 235, 236), 4), 500 * 30 / 2);
    // The empty row below shows its picture, and the logo sits under it.
    EXPECT_TRUE(screen->placeholderLogoImageView()->isVisible());
}

TEST_F(RoomLookTest, StripWhileAClassmatesScreenIsShownAndOnTheOwnCodingPage)
{
    ZUVRoomViewController *screen = openFullRoom();
    ZUVRoomDescriptionView *strip = screen->descriptionView();

    screen->showLiveView(screen->liveViews().value(kSecondUid));
    screen->setType(ZUVRoomViewController::TypeOtherScreenShown);
    QTest::qWait(200);
    const QImage shown = strip->grab().toImage();
    ASSERT_TRUE(shown.save(outputPath(QStringLiteral("classroom_strip_showing.png"))));
    ASSERT_TRUE(windowWithFloatingWindow(roomWindow(), screen->liveWindow())
                    .save(outputPath(QStringLiteral("classroom_room_showing_classmate.png"))));
    // Orange title with the classmate's name in the school's colour.
    EXPECT_GT(countPixels(shown, shown.rect(), QColor(0xFF, 0x96, 0x00), 30), 40);
    EXPECT_GT(countPixels(shown, shown.rect(), QColor(11, 200, 181), 30), 20);

    screen->setSharedView(nullptr);
    screen->showLiveView(nullptr);
    screen->setType(ZUVRoomViewController::TypeOwnCodingPage);
    QTest::qWait(200);
    const QImage coding = strip->grab().toImage();
    ASSERT_TRUE(coding.save(outputPath(QStringLiteral("classroom_strip_coding.png"))));
    EXPECT_EQ(countPixels(coding, coding.rect(), QColor(0xFF, 0x96, 0x00), 30), 0) << "grey, not orange";
    EXPECT_GT(countPixels(coding, coding.rect(), QColor(0x7F, 0x7F, 0x7F), 20), 40);
}

TEST_F(RoomLookTest, CloseConfirmation)
{
    openRoom();
    QImage alertShot;
    AlertAnswerer<> answerer(QStringLiteral("取消"), [&](ZUVAlert *alert) { alertShot = alert->grab().toImage(); });
    roomWindow()->didTapClose();
    ASSERT_EQ(answerer.shown(), 1);
    ASSERT_FALSE(alertShot.isNull());
    ASSERT_TRUE(alertShot.save(outputPath(QStringLiteral("classroom_close_confirmation.png"))));
    // The prompt icon's orange shows.
    EXPECT_GT(countPixels(alertShot, alertShot.rect(), QColor(0xFF, 0x96, 0x00), 20), 200);
}

} // namespace
