/*
 * Checks the class room screen that ZUVRoomWindowController builds on the Fixture's fake engine,
 * signaling and chat clients. The checks cover its layout, how engine events raised through
 * events() place and update the participants' tiles, how a tile's video moves into the live window
 * and back, the strip's presentation states, and the order of the close and ban tear-downs. Tests
 * open a room with openRoom and then call the engine delegate directly, and most effects are
 * checked right after the call. RoomBanTest opens the full sign-in, home and room chain, and
 * RoomBanDuringConfirmationTest runs a ban during the close confirmation for both answers.
 */
#include "RoomScreenFixture.h"
#include "SignInChain.h"

#include "classroom/ZUVLiveViewController.h"
#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVToolBar.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/FreedHeap.h"
#include "support/StandInScreen.h"

#include <QTest>

using namespace RoomScreen;
using ::testing::_;

namespace {

// The isNull guard keeps an empty image view from matching a missing named image, since two null
// images compare equal.
bool showsImage(const QPixmap &shown, const QString &name)
{
    return !shown.isNull() && shown.toImage() == ZUVImages::pixmap(name).toImage();
}

// Uses isHidden rather than isVisible, so it reads the tile's own setting even where the tile
// itself is not on screen.
bool placeholderShown(ZUVVideoCanvasView *tile)
{
    return !tile->placeholderView()->isHidden();
}

class RoomScreenTest : public Fixture
{ };

TEST_F(RoomScreenTest, StartSequenceBuildsTheScreenAndStartsTheClass)
{
    // Set before openRoom, because the channel is joined while the room opens. The key, channel
    // and uid are the ones makeRoom gives.
    EXPECT_CALL(
        *m_engine, joinChannel(QStringLiteral("channel-key"), QStringLiteral("1234"), QString(), quint64(kOwnUid), _));
    ZUVRoomViewController *screen = openRoom();
    ZUVBaseWindow *window = roomWindow();

    EXPECT_EQ(logLines().value(0), QStringLiteral("进入Room界面"));
    // The window fills the visible frame and cannot be resized.
    EXPECT_EQ(window->geometry(), kScreenFrame);
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), kScreenFrame.size());
    EXPECT_EQ(window->maximumSize(), kScreenFrame.size());
    // Tool bar: 50 points, the lesson's name, only the close button, 16 from the left and centred.
    EXPECT_EQ(screen->pinnedToolBarHeight(), 50);
    EXPECT_EQ(screen->toolBar()->title(), QStringLiteral("第3课 循环与列表"));
    EXPECT_EQ(screen->toolBar()->zuv_backgroundColor(), QColor(11, 200, 181));
    EXPECT_EQ(screen->toolBar()->frame(), QRectF(0, 770, 1440, 50));
    ZUVButton *close = window->standardWindowButton(ZUVBaseWindow::StandardButton::Close);
    EXPECT_TRUE(close->isVisible());
    // Centred in the bar: with a button of height h, y is 770 + (50 − h) / 2.
    EXPECT_EQ(close->frame(), QRectF(16, 770 + (50 - close->height()) * 0.5, close->width(), close->height()));
    EXPECT_FALSE(window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->isVisible());
    EXPECT_EQ(roomWindowController()->marginX(), 0) << "the window's own set-up passes 16 directly";
    // marginX moves the close button; it is set back to 16 so the rest of the checks see the
    // default layout.
    roomWindowController()->setMarginX(30);
    EXPECT_EQ(roomWindowController()->marginX(), 30);
    EXPECT_EQ(close->frame().x(), 30);
    roomWindowController()->setMarginX(16);

    // Pages, strip and column.
    EXPECT_EQ(ZUVGeometry::frame(screen->courseWebView()), QRectF(0, 0, 1163, 726));
    EXPECT_TRUE(screen->courseWebView()->isVisible());
    EXPECT_EQ(ZUVGeometry::frame(screen->whiteboardWebView()), QRectF(0, 0, 1163, 726));
    EXPECT_FALSE(screen->whiteboardWebView()->isVisible());
    // The strip sits on the pages: 726 + 44 = 770, where the tool bar starts.
    EXPECT_EQ(screen->descriptionView()->frame(), QRectF(0, 726, 1163, 44));
    EXPECT_EQ(screen->userListView()->frame(), QRectF(1163, 0, 272, 770));
    EXPECT_EQ(screen->borderView()->frame(), QRectF(0, 0, 1, 770));
    EXPECT_EQ(screen->borderView()->zuv_borderColor(), QColor(Qt::black));
    const QList<ZUVImageView *> pictures = screen->placeholderImageViews();
    ASSERT_EQ(pictures.size(), 4);
    for (int row = 0; row < 4; ++row) {
        // Four rows of 153 fill 612 points of the column; the teacher's tile starts at 612.
        EXPECT_EQ(pictures.at(row)->frame(), QRectF(1, row * 153, 271, 153));
        EXPECT_TRUE(showsImage(pictures.at(row)->zuv_image(), QStringLiteral("home_room_ph_student%1").arg(row)));
    }

    // The teacher's tile waits for the teacher.
    ZUVVideoCanvasView *teacher = screen->teacherView();
    EXPECT_EQ(teacher->parentWidget(), screen->userListView());
    EXPECT_EQ(teacher->frame(), QRectF(0, 612, 272, 153));
    EXPECT_EQ(teacher->name(), QStringLiteral("王老师"));
    EXPECT_EQ(teacher->drawColor(), QStringLiteral("#E51C23"));
    EXPECT_TRUE(placeholderShown(teacher));
    EXPECT_EQ(teacher->title(), QStringLiteral("等待老师进入教室"));
    EXPECT_EQ(teacher->placeholderTitleColor(), QColor(Qt::white));
    EXPECT_TRUE(showsImage(teacher->placeholderImage(), QStringLiteral("home_room_ph_user")));

    // The own tile is the only student tile yet: the row right under the teacher, with the own
    // place's colour and pen.
    ZUVVideoCanvasView *own = screen->localView();
    EXPECT_EQ(screen->liveViews(), (QMap<qint64, ZUVVideoCanvasView *> {{kOwnUid, own}}));
    // The own tile takes the row next to the teacher's: 459 = 612 − 153.
    EXPECT_EQ(own->frame(), QRectF(0, 459, 272, 153));
    EXPECT_EQ(own->name(), QStringLiteral("小明"));
    EXPECT_EQ(own->drawColor(), QStringLiteral("#4AE55C"));
    EXPECT_EQ(own->brushIndex(), 2);
    EXPECT_EQ(own->title(), QStringLiteral("学员正在共享屏幕中"));
    EXPECT_TRUE(showsImage(own->placeholderImage(), QStringLiteral("home_room_shared")));
    EXPECT_FALSE(placeholderShown(own));
    EXPECT_TRUE(screen->placeholderLogoImageView()->isVisible());
    // The logo is centred in the 459 points left beside the own row: (459 − 62) / 2 = 198.5.
    EXPECT_EQ(screen->placeholderLogoImageView()->frame(), QRectF(50.5, (459 - 62) * 0.5, 176, 62));

    // The live connection renders into the two tiles, and the strip names the course page.
    EXPECT_EQ(manager()->videoCanvasDict().tile(kTeacherUid), teacher);
    EXPECT_EQ(manager()->videoCanvasDict().tile(kOwnUid), own);
    // The engine's delegate is the manager itself, so every event raised through events() reaches
    // the screen through the manager.
    EXPECT_EQ(events(), manager());
    EXPECT_EQ(screen->type(), 0);
    EXPECT_EQ(screen->descriptionView()->attribtStr().text, QStringLiteral("正在演示PPT"));
    EXPECT_FALSE(screen->hasLiveWindow());
}

TEST_F(RoomScreenTest, TeacherJoiningShowsTheVideoAndLeavingResetsTheClassView)
{
    ZUVRoomViewController *screen = openRoom();
    ZUVVideoCanvasView *teacher = screen->teacherView();

    events()->onRemoteUserJoined(kTeacherUid, 0);
    // On joining, the teacher's tile hides its placeholder and prepares the title, colour and
    // image it shows while its video is shared.
    EXPECT_FALSE(placeholderShown(teacher));
    EXPECT_TRUE(teacher->isOnline());
    EXPECT_EQ(teacher->title(), QStringLiteral("老师正在共享屏幕中"));
    EXPECT_EQ(teacher->placeholderTitleColor(), QColor(0x1C, 0xB1, 0xF7));
    EXPECT_TRUE(showsImage(teacher->placeholderImage(), QStringLiteral("home_room_shared")));
    EXPECT_EQ(screen->liveViews().size(), 1) << "the teacher's tile is never a student tile";

    // The teacher shares a screen into the live window, a student's pen badge is hidden.
    events()->onRemoteUserJoined(kFirstUid, 0);
    ZUVVideoCanvasView *first = screen->liveViews().value(kFirstUid);
    ASSERT_TRUE(first);
    first->setOpenBrush(true);
    first->setBrushState(true);
    first->placeholderView()->show();
    screen->showLiveView(teacher);
    ASSERT_TRUE(screen->hasLiveWindow());
    EXPECT_TRUE(screen->liveWindow()->isVisible());
    EXPECT_EQ(teacher->contentView()->parentWidget(), screen->liveVC()->view());

    // The teacher's leaving must stop the screen capture as well as close the live window.
    EXPECT_CALL(*m_engine, stopScreenCapture());
    events()->onRemoteUserOffline(kTeacherUid, 0);
    EXPECT_FALSE(screen->liveWindow()->isVisible()) << "live window closed";
    EXPECT_EQ(screen->sharedView(), nullptr);
    EXPECT_EQ(teacher->contentView()->parentWidget(), teacher->liveView()) << "video back in its tile";
    EXPECT_FALSE(placeholderShown(first));
    EXPECT_TRUE(first->brushImageView()->isVisible()) << "the pen badge shows again";
    EXPECT_TRUE(placeholderShown(teacher));
    EXPECT_EQ(teacher->title(), QStringLiteral("等待老师进入教室"));
    EXPECT_EQ(teacher->placeholderTitleColor(), QColor(Qt::white));
    EXPECT_TRUE(showsImage(teacher->placeholderImage(), QStringLiteral("home_room_ph_user")));
    // The darker background marks the tile of a teacher who is offline.
    EXPECT_EQ(teacher->placeholderBGColor(), QColor(0x55, 0x55, 0x55)) << "the teacher is offline";
    EXPECT_EQ(screen->type(), 0) << "the presentation state is left as it was";
}

TEST_F(RoomScreenTest, StudentsTakeRowsInListOrderAsTheyJoinAndLeave)
{
    ZUVRoomViewController *screen = openRoom();
    ZUVVideoCanvasView *own = screen->localView();
    ZUVImageView *logo = screen->placeholderLogoImageView();

    // Only the second student joins: the row under the teacher, pen colour and index 1.
    events()->onRemoteUserJoined(kSecondUid, 0);
    ZUVVideoCanvasView *second = screen->liveViews().value(kSecondUid);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->parentWidget(), screen->userListView());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->frame(), QRectF(0, 459, 272, 153));
    EXPECT_EQ(second->drawColor(), QStringLiteral("#366EE1"));
    EXPECT_EQ(second->brushIndex(), 1);
    EXPECT_EQ(second->name(), QStringLiteral("韩梅梅"));
    EXPECT_EQ(own->frame(), QRectF(0, 306, 272, 153));
    EXPECT_EQ(own->drawColor(), QStringLiteral("#4AE55C"));
    // The logo follows the space that is left: (306 − 62) / 2 = 122.
    EXPECT_EQ(logo->frame(), QRectF(50.5, (306 - 62) * 0.5, 176, 62));
    EXPECT_TRUE(logo->isVisible());

    // The first joins and a guest outside the list: four tiles, no room for the logo.
    events()->onRemoteUserJoined(kFirstUid, 0);
    // The guest gets a tile in liveViews but no row.
    events()->onRemoteUserJoined(kGuestUid, 0);
    ZUVVideoCanvasView *guest = screen->liveViews().value(kGuestUid);
    ASSERT_TRUE(guest);
    EXPECT_FALSE(guest->isVisible()) << "a participant outside the list is never placed";
    EXPECT_EQ(screen->liveViews().value(kFirstUid)->frame(), QRectF(0, 459, 272, 153));
    EXPECT_EQ(second->frame(), QRectF(0, 306, 272, 153));
    EXPECT_EQ(own->frame(), QRectF(0, 153, 272, 153));
    // With three student rows only 153 points are left, and the logo is hidden.
    EXPECT_FALSE(logo->isVisible());

    // The first leaves: the others move up and the logo shows again.
    events()->onRemoteUserOffline(kFirstUid, 0);
    EXPECT_FALSE(screen->liveViews().contains(kFirstUid));
    EXPECT_EQ(second->frame(), QRectF(0, 459, 272, 153));
    EXPECT_EQ(own->frame(), QRectF(0, 306, 272, 153));
    EXPECT_TRUE(logo->isVisible());

    // Coming back, the same tile takes its row again.
    ZUVVideoCanvasView *firstTile = manager()->videoCanvasDict().tile(kFirstUid);
    events()->onRemoteUserJoined(kFirstUid, 0);
    EXPECT_EQ(screen->liveViews().value(kFirstUid), firstTile);
    EXPECT_EQ(firstTile->frame(), QRectF(0, 459, 272, 153));
    EXPECT_TRUE(firstTile->isVisible());
}

TEST_F(RoomScreenTest, OwnIdOutsideTheListKeepsTheOwnTileInvisibleButUpdated)
{
    // An own uid missing from the student list: the tile exists but is never placed.
    ZUVRoomManager::shareManager().setRoom(makeRoom(44444));
    ZUVRoomViewController *screen = openRoom();
    ZUVVideoCanvasView *own = screen->localView();
    EXPECT_EQ(screen->liveViews().keys(), QList<qint64> {44444});
    EXPECT_FALSE(own->isVisible());
    // With no student row, the logo is centred in the whole 612 points below the teacher: (612 −
    // 62) / 2 = 275.
    EXPECT_EQ(screen->placeholderLogoImageView()->frame(), QRectF(50.5, 275, 176, 62));

    // A closed microphone does not stop the own tile from taking volume and quality reports
    // addressed to uid 0.
    own->setCloseMicrophone(true);
    events()->onAudioVolumeReport({{0, 130}}, 130);
    events()->onNetworkQuality(0, ZUVRtcQuality::Poor, ZUVRtcQuality::Bad);
    EXPECT_EQ(own->volume(), 130);
    EXPECT_EQ(own->networkQuality(), 3);
}

TEST_F(RoomScreenTest, VolumeAndNetworkReportsReachTheirTiles)
{
    ZUVRoomViewController *screen = openRoom();
    events()->onRemoteUserJoined(kTeacherUid, 0);
    events()->onRemoteUserJoined(kSecondUid, 0);
    ZUVVideoCanvasView *teacher = screen->teacherView();
    ZUVVideoCanvasView *own = screen->localView();
    ZUVVideoCanvasView *second = screen->liveViews().value(kSecondUid);
    ASSERT_TRUE(second);

    // One report, three speakers and one without a tile.
    events()->onAudioVolumeReport({{0, 40}, {quint64(kTeacherUid), 200}, {quint64(kSecondUid), 90}, {777, 250}}, 999);
    EXPECT_EQ(own->volume(), 40);
    EXPECT_EQ(teacher->volume(), 200);
    EXPECT_EQ(second->volume(), 90);
    // An empty report changes nothing.
    events()->onAudioVolumeReport({}, 50);
    EXPECT_EQ(own->volume(), 40);
    EXPECT_EQ(teacher->volume(), 200);

    struct QualityCase
    {
        quint64 uid;
        ZUVRtcQuality tx;
        ZUVRtcQuality rx;
        ZUVVideoCanvasView *tile;
        int shown;
    };
    // In these cases the shown value follows the send quality alone: Unknown with Poor gives 0,
    // while Poor as the send quality gives 3 in the test above.
    const QList<QualityCase> cases {
        {0, ZUVRtcQuality::Good, ZUVRtcQuality::VeryBad, own, 2},
        {0, ZUVRtcQuality::Unknown, ZUVRtcQuality::Poor, own, 0},
        {quint64(kTeacherUid), ZUVRtcQuality::Down, ZUVRtcQuality::Bad, teacher, 4},
        {quint64(kSecondUid), ZUVRtcQuality::Excellent, ZUVRtcQuality::Excellent, second, 1},
    };
    for (const QualityCase &c : cases) {
        events()->onNetworkQuality(c.uid, c.tx, c.rx);
        EXPECT_EQ(c.tile->networkQuality(), c.shown) << "uid " << c.uid;
    }
    // A user without a tile changes nothing.
    events()->onNetworkQuality(777, ZUVRtcQuality::Down, ZUVRtcQuality::Down);
    events()->onRemoteUserOffline(777, 0);
    EXPECT_EQ(second->networkQuality(), 1);
    // An offline event for a uid with no tile removes nothing: the own and the second tiles stay,
    // and the teacher's tile never counts among them.
    EXPECT_EQ(screen->liveViews().size(), 2);
}

TEST_F(RoomScreenTest, PresentationStatesNameTheStrip)
{
    ZUVRoomViewController *screen = openRoom();
    events()->onRemoteUserJoined(kSecondUid, 0);
    ZUVVideoCanvasView *second = screen->liveViews().value(kSecondUid);
    ASSERT_TRUE(second);
    // A shared classmate gives state 3 a name to show.
    screen->showLiveView(second);

    struct Case
    {
        qint64 type;
        QString title;
        QString image;
        QColor color;
        ZUVAttributedString::ColorRun highlight;
    };
    const QColor orange(0xFF, 0x96, 0x00);
    const QColor grey(0x7F, 0x7F, 0x7F);
    const QColor brand(11, 200, 181);
    const QList<Case> cases {
        {0, QStringLiteral("正在演示PPT"), QStringLiteral("home_room_titlestate"), orange, {}},
        {1, QStringLiteral("正在演示白板"), QStringLiteral("home_room_titlestate"), orange, {}},
        {2, QStringLiteral("我的编程界面【正在共享】"), QStringLiteral("home_room_titlestate"), orange, {}},
        {3, QStringLiteral("正在演示韩梅梅的编程界面"), QStringLiteral("home_room_titlestate"), orange, {4, 3, brand}},
        {4, QStringLiteral("我的编程界面"), QStringLiteral("home_room_titlestate_gray"), grey, {}},
    };
    ZUVRoomDescriptionView *strip = screen->descriptionView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        screen->setType(c.type);
        EXPECT_EQ(screen->type(), c.type);
        EXPECT_EQ(strip->attribtStr().text, c.title);
        EXPECT_EQ(strip->titleColor(), c.color);
        EXPECT_TRUE(showsImage(strip->image(), c.image));
        if (c.highlight.length == 0)
            EXPECT_TRUE(strip->attribtStr().runs.isEmpty());
        else
            EXPECT_EQ(strip->attribtStr().runs, QList<ZUVAttributedString::ColorRun> {c.highlight});
    }
    // Outside the five states nothing changes.
    screen->setType(5);
    screen->setType(-1);
    // The values 5 and −1 are ignored, so state 4 and its title remain.
    EXPECT_EQ(screen->type(), 4);
    EXPECT_EQ(strip->attribtStr().text, QStringLiteral("我的编程界面"));
}

TEST_F(RoomScreenTest, SharedVideoMovesIntoTheLiveWindowAndBack)
{
    ZUVRoomViewController *screen = openRoom();
    events()->onRemoteUserJoined(kSecondUid, 0);
    ZUVVideoCanvasView *second = screen->liveViews().value(kSecondUid);
    ASSERT_TRUE(second);
    ZUVVideoSurface *video = second->contentView();

    screen->showLiveView(second);
    ZUVLiveWindow *liveWindow = screen->liveWindow();
    EXPECT_TRUE(liveWindow->isVisible());
    EXPECT_EQ(liveWindow->parentWindow(), roomWindow());
    // Over the page area exactly: under the tool bar and the strip, as wide as the page.
    EXPECT_EQ(liveWindow->geometry(), QRect(0, 50 + 44, 1163, 726));
    EXPECT_EQ(screen->liveVC()->frame(), QRectF(0, 0, 1163, 726));
    EXPECT_EQ(screen->sharedView(), second);
    EXPECT_EQ(video->parentWidget(), screen->liveVC()->view());
    EXPECT_EQ(screen->liveVC()->liveView(), video);
    // While its video is in the live window, the tile shows its placeholder.
    EXPECT_TRUE(placeholderShown(second));
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController().get(), roomWindowController())
        << "the live window is not a screen of its own";

    // Another tile takes the window's video place; the first gets its video back.
    ZUVVideoCanvasView *teacher = screen->teacherView();
    // Sharing another tile first gives the previous video back, filling its tile's live view, and
    // hides that tile's placeholder.
    screen->showLiveView(teacher);
    EXPECT_EQ(video->parentWidget(), second->liveView());
    EXPECT_EQ(ZUVGeometry::frame(video), QRectF(QPointF(0, 0), QSizeF(second->liveView()->size())));
    EXPECT_TRUE(video->isVisible());
    EXPECT_FALSE(placeholderShown(second));
    EXPECT_TRUE(showsImage(teacher->placeholderImage(), QStringLiteral("home_room_shared")));

    // No tile: the live window closes; the teacher's video is back too.
    screen->setSharedView(nullptr);
    EXPECT_FALSE(liveWindow->isVisible());
    EXPECT_EQ(teacher->contentView()->parentWidget(), teacher->liveView());

    // Shown again without a tile: the coding page alone; then dropped for good.
    screen->showLiveView(second);
    // Destroying the window gives the video back to its tile and clears the shared tile.
    screen->destroyLiveWindow();
    EXPECT_FALSE(screen->hasLiveWindow());
    EXPECT_EQ(video->parentWidget(), second->liveView()) << "the video does not go with the window";
    EXPECT_EQ(screen->sharedView(), nullptr);
}

TEST_F(RoomScreenTest, SharedStudentLeavingTakesItsVideoAlong)
{
    ZUVRoomViewController *screen = openRoom();
    events()->onRemoteUserJoined(kSecondUid, 0);
    ZUVVideoCanvasView *second = screen->liveViews().value(kSecondUid);
    ASSERT_TRUE(second);
    screen->showLiveView(second);
    events()->onRemoteUserOffline(kSecondUid, 0);
    EXPECT_EQ(second->contentView()->parentWidget(), second->liveView());
    // The tile is detached from the column but not destroyed; the manager's dictionary still holds
    // it.
    EXPECT_EQ(second->parentWidget(), nullptr) << "back with the live connection";
    EXPECT_EQ(screen->sharedView(), nullptr);
}

TEST_F(RoomScreenTest, CancellingTheCloseConfirmationKeepsTheClass)
{
    ZUVRoomViewController *screen = openRoom();
    // Cancelling must never leave the channel.
    EXPECT_CALL(*m_engine, leaveChannel(_)).Times(0);
    AlertAnswerer<> answerer(QStringLiteral("取消"));
    QTest::mouseClick(roomWindow()->standardWindowButton(ZUVBaseWindow::StandardButton::Close), Qt::LeftButton);
    EXPECT_EQ(answerer.shown(), 1);
    EXPECT_EQ(answerer.message(), QStringLiteral("退出"));
    EXPECT_EQ(answerer.informativeText(), QStringLiteral("确定要退出吗?"));
    EXPECT_EQ(answerer.buttons(), (QStringList {QStringLiteral("确定"), QStringLiteral("取消")}));
    EXPECT_TRUE(answerer.hadIcon());
    EXPECT_TRUE(roomWindow()->isVisible());
    EXPECT_FALSE(engineDestroyed());
    EXPECT_FALSE(screen->isTearingDown());
    EXPECT_EQ(screen->teacherView()->parentWidget(), screen->userListView());
}

TEST_F(RoomScreenTest, ConfirmedCloseTearsDownInOrderAndBringsTheOpenerBack)
{
    auto home = std::make_shared<StandInScreen>();
    home->showWindow();
    ZUVRoomViewController *screen = openRoom(home->window());
    home->window()->hide();
    ZUVVideoCanvasView *teacher = screen->teacherView();
    screen->showLiveView(teacher);
    QPointer<ZUVLiveWindow> liveWindow = screen->liveWindow();

    QStringList steps;
    // The recorders are installed after the room opened, so calls made while it opened do not
    // appear in steps. A canvas passed to setupLocalVideo means attaching; none means detaching.
    ON_CALL(*m_engine, setupLocalVideo(_)).WillByDefault([&](const std::optional<ZUVRtcVideoCanvas> &canvas) {
        steps.append(canvas ? "setupLocalVideo" : "detachLocalVideo");
        return 0;
    });
    ON_CALL(*m_engine, leaveChannel(_)).WillByDefault([&](ZUVRtcLeaveDone) {
        steps.append("leaveChannel");
        return 0;
    });
    ON_CALL(*m_signalingClient, logout()).WillByDefault([&] { steps.append("signaling logout"); });
    ON_CALL(*m_chatClient, exitChatroom(QStringLiteral("90001"), _))
        .WillByDefault([&](const QString &, ZUVIMCompletion) { steps.append("exitChatroom"); });
    ON_CALL(*m_engine, stopPreview()).WillByDefault([&] {
        steps.append("stopPreview");
        return 0;
    });
    // The step name shows whether the engine was already destroyed when the window began to close;
    // the expected list requires that it was.
    QObject::connect(roomWindow(), &ZUVBaseWindow::windowWillClose,
        [&] { steps.append(engineDestroyed() ? "room window closes" : "room window closes with the engine alive"); });

    AlertAnswerer<> answerer(QStringLiteral("确定"));
    QTest::mouseClick(roomWindow()->standardWindowButton(ZUVBaseWindow::StandardButton::Close), Qt::LeftButton);
    EXPECT_EQ(answerer.shown(), 1);
    EXPECT_EQ(steps,
        (QStringList {"detachLocalVideo", "leaveChannel", "signaling logout", "exitChatroom", "stopPreview",
            "room window closes"}));
    EXPECT_TRUE(engineDestroyed());
    EXPECT_TRUE(screen->isTearingDown());
    EXPECT_FALSE(roomWindow()->isVisible());
    // A QPointer, so the check still works after the live window has been deleted.
    EXPECT_TRUE(liveWindow.isNull()) << "the live window is dropped";
    EXPECT_EQ(teacher->contentView()->parentWidget(), teacher->liveView());
    EXPECT_TRUE(home->window()->isVisible()) << "the opener comes back";

    // A ban arriving afterwards does nothing more.
    int signOuts = 0;
    QObject observer;
    ZUVNotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("RequestNotificationSignOut"), [&](const ZUVNotification &) { ++signOuts; });
    // After the tear-down, a ban must not send a second sign-out or hide the opener.
    screen->accountDidBanned();
    EXPECT_EQ(signOuts, 0);
    EXPECT_TRUE(home->window()->isVisible());
}

// The allocator keeps the heap a class freed: once the class's window has closed, the client hands
// it back, so the memory a student sees does not grow with every class held.
TEST_F(RoomScreenTest, TheHeapAClassFreedGoesBackToTheSystemOnceItsWindowHasClosed)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in its own allocator, so this measure means nothing under
    // it.
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#else
    auto home = std::make_shared<StandInScreen>();
    home->showWindow();
    openRoom(home->window());
    const FreedHeap freed(256);
    // The test only goes on where the allocator by itself keeps freed memory.
    ASSERT_TRUE(freed.isKept()) << "the allocator keeps what was freed";

    AlertAnswerer<> answerer(QStringLiteral("确定"));
    QTest::mouseClick(roomWindow()->standardWindowButton(ZUVBaseWindow::StandardButton::Close), Qt::LeftButton);
    ASSERT_EQ(answerer.shown(), 1);
    // The test still holds the screen: the heap goes back once the window has closed, whoever holds it.
    EXPECT_TRUE(freed.isReturnedWithin(30000))
        << "30 s after the class ended the process still holds " << freed.keptKiB() / 1024 << " of the "
        << freed.freedKiB() / 1024 << " MiB freed during it";
#endif
}

class RoomBanTest : public Fixture
{
protected:
    // The window chain of a class: sign-in, home, class room.
    ZUVRoomViewController *openChain()
    {
        // The home window is hidden as the room opens over it, as in a real class.
        ZUVRoomViewController *screen = openRoom(m_chain.openHome());
        m_chain.hideHome();
        return screen;
    }

    void TearDown() override
    {
        // The Fixture's tear-down closes the windows first; only then does the chain release its
        // screens.
        Fixture::TearDown();
        m_chain.release();
    }

    // Only visible top-level ZUVBaseWindows count, so alerts and the live window are left out.
    QList<QWidget *> visibleScreens() const
    {
        QList<QWidget *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<ZUVBaseWindow *>(widget))
                windows.append(widget);
        }
        return windows;
    }

    SignInChain m_chain;
};

TEST_F(RoomBanTest, BanSignsOutBeforeTheTearDownAndEndsAtTheSignInWindow)
{
    ZUVRoomViewController *screen = openChain();
    QList<bool> engineAliveAtSignOut;
    QList<QVariant> codes;
    QObject observer;
    ZUVNotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("RequestNotificationSignOut"), [&](const ZUVNotification &notification) {
            codes.append(notification.object);
            engineAliveAtSignOut.append(!engineDestroyed());
        });

    // This answers the alert that the sign-in screen shows after the ban.
    AlertAnswerer<> notice(QStringLiteral("确定")); // the sign-in screen's forced-offline notice
    events()->onConnectionBanned();
    // The ban sends one sign-out with code 401, while the engine is still alive; the tear-down
    // comes after it.
    EXPECT_EQ(codes, QList<QVariant> {401});
    EXPECT_EQ(engineAliveAtSignOut, QList<bool> {true});
    EXPECT_TRUE(engineDestroyed());
    EXPECT_TRUE(screen->isTearingDown());
    EXPECT_EQ(visibleScreens(), QList<QWidget *> {m_chain.signInWindow()});
    EXPECT_FALSE(roomWindow()->isVisible());
    EXPECT_FALSE(m_chain.homeWindow()->isVisible());

    // A second ban finds the class over.
    manager()->onConnectionBanned();
    screen->accountDidBanned();
    EXPECT_EQ(codes.size(), 1);
}

// A ban arrives while the close confirmation is open, then the student answers (0 "取消", 1 "确定").
class RoomBanDuringConfirmationTest : public RoomBanTest, public ::testing::WithParamInterface<int>
{ };

TEST_P(RoomBanDuringConfirmationTest, WaitsForTheAnswerThenSignsOutWhateverItIs)
{
    const char *answer = GetParam() == 0 ? "取消" : "确定";
    ZUVRoomViewController *screen = openChain();
    int signOuts = 0;
    QObject observer;
    ZUVNotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("RequestNotificationSignOut"), [&](const ZUVNotification &) { ++signOuts; });

    {
        // The ban arrives from inside the alert's callback while it is still unanswered; nothing
        // may happen until the answer.
        AlertAnswerer<> answerer(QString::fromUtf8(answer), [&](ZUVAlert *) {
            screen->accountDidBanned();
            EXPECT_EQ(signOuts, 0) << "nothing happens while the student decides";
            EXPECT_FALSE(screen->isTearingDown());
        });
        QTest::mouseClick(roomWindow()->standardWindowButton(ZUVBaseWindow::StandardButton::Close), Qt::LeftButton);
        EXPECT_EQ(answerer.shown(), 1);
    }
    // The first answerer's scope has ended, so this one takes the sign-in screen's notice. The
    // notice comes only after the alert is answered, so it is waited for, up to 20 s.
    AlertAnswerer<> notice(QStringLiteral("确定"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.shown() == 1; }, 20000)) << "the sign-in screen's notice";
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(engineDestroyed());
    EXPECT_TRUE(screen->isTearingDown());
    EXPECT_FALSE(roomWindow()->isVisible());
    EXPECT_EQ(visibleScreens(), QList<QWidget *> {m_chain.signInWindow()}) << "back at the sign-in window";
}

// Parameter 0 answers the confirmation with the cancel button and 1 with the confirm button.
INSTANTIATE_TEST_SUITE_P(Answers, RoomBanDuringConfirmationTest, ::testing::Values(0, 1));

} // namespace
