/*
 * Drives the class-room screen. viewDidLoad builds the tool bar, both school pages, the
 * presentation strip and the tile column, joins the live channel and installs the callbacks for
 * joins, departures, volume and network quality. Student tiles are kept by uid in m_liveViews and
 * placed again by setupLiveViewsLayout after every change. One tile at a time may lend its video
 * to a floating live window over the course page, and the video goes back before that window or
 * tile goes. Close, ban and session end all pass through beginTearDown, which waits for any open
 * file chooser.
 */
#include "classroom/ZUVRoomViewController.h"

#include "classroom/ZUVAttributedString.h"
#include "classroom/ZUVLiveViewController.h"
#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVLiveWindowController.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVRoomPageBridge.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVView.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>

#include <algorithm>

namespace {

const QString kSignOutNotification = QStringLiteral("RequestNotificationSignOut");
// The sign-out code that tells the sign-in screen the student was put offline.
constexpr qint64 kForcedOfflineCode = 401;
const QString kWaitingForTeacher = QStringLiteral("等待老师进入教室");
// Shown where no screen information exists (no screen at all).
const QRectF kFallbackVisibleFrame(0, 0, 1440, 870);

QColor brandColor()
{
    return ZUVColor::colorWithR(11, 200, 181, 1);
}

QPixmap image(const QString &name)
{
    return ZUVImages::pixmap(name);
}

} // namespace

ZUVRoomViewController::ZUVRoomViewController() = default;

QString ZUVRoomViewController::sharingTitle(const QString &who)
{
    return who + QStringLiteral("正在共享屏幕中");
}

ZUVRoomViewController::~ZUVRoomViewController()
{
    // A video still in the live window goes back to its tile before the window goes.
    destroyLiveWindow();
    // The tear-down takes the tiles out of the column; this screen's own two are deleted here.
    // Other participants' tiles outside the column are the live connection's.
    for (ZUVVideoCanvasView *tile : {m_teacherView.data(), m_localView.data()}) {
        // A tile that still has a parent is left to that parent. Only a parentless one, which
        // nothing else would delete, is deleted here.
        if (tile && !tile->parent())
            delete tile;
    }
}

// ---- Properties

QRectF ZUVRoomViewController::visibleFrame() const
{
    // A set m_visibleFrame takes precedence over the primary screen's available geometry.
    if (m_visibleFrame)
        return *m_visibleFrame;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return kFallbackVisibleFrame;
}

ZUVRoomLayout ZUVRoomViewController::layout() const
{
    // Computed afresh on each call from the current visible frame.
    return ZUVRoomLayout::make(visibleFrame().size(), kTitleBarHeight);
}

std::shared_ptr<ZUVRoomModel> ZUVRoomViewController::room()
{
    if (!m_room) {
        // The room is read once from the room manager and then kept, even if the manager's room
        // changes later.
        m_room = ZUVRoomManager::shareManager().room();
        // Without a joined room the screen still opens, empty.
        if (!m_room)
            m_room = std::make_shared<ZUVRoomModel>();
    }
    return m_room;
}

ZUVLiveVideoManager *ZUVRoomViewController::liveManager()
{
    if (!m_liveManager)
        m_liveManager = ZUVLiveVideoManager::shareManager();
    return m_liveManager;
}

qint64 ZUVRoomViewController::ownUid()
{
    // The uid is stored as text. A non-numeric one gives 0, the same value tileForReport treats as
    // the student's own report.
    return room()->uid().toLongLong();
}

qint64 ZUVRoomViewController::teacherUid()
{
    return room()->teacher().uid();
}

QMap<qint64, ZUVVideoCanvasView *> ZUVRoomViewController::liveViews() const
{
    QMap<qint64, ZUVVideoCanvasView *> tiles;
    // Entries whose QPointer went null because the tile was deleted are left out, so callers only
    // get existing tiles.
    for (auto it = m_liveViews.cbegin(); it != m_liveViews.cend(); ++it) {
        if (it.value())
            tiles.insert(it.key(), it.value());
    }
    return tiles;
}

// ---- Pages

ZUVRoomPageBridge *ZUVRoomViewController::pageBridge()
{
    // Made on first use, with the shared room and the root view as the parent of the pages.
    if (!m_pageBridge)
        m_pageBridge = std::make_unique<ZUVRoomPageBridge>(room(), view());
    return m_pageBridge.get();
}

ZUVWebView *ZUVRoomViewController::setupWebView()
{
    return pageBridge()->setupWebView();
}

ZUVWebView *ZUVRoomViewController::courseWebView()
{
    return pageBridge()->courseWebView();
}

void ZUVRoomViewController::setCourseWebView(ZUVWebView *view)
{
    pageBridge()->setCourseWebView(view);
}

ZUVWebView *ZUVRoomViewController::whiteboardWebView()
{
    return pageBridge()->whiteboardWebView();
}

void ZUVRoomViewController::setWhiteboardWebView(ZUVWebView *view)
{
    pageBridge()->setWhiteboardWebView(view);
}

void ZUVRoomViewController::reloadWebView()
{
    pageBridge()->reloadWebView();
}

void ZUVRoomViewController::userContentController(ZUVWebView *from, const QString &name, const QVariant &body)
{
    pageBridge()->userContentController(from, name, body);
}

// ---- Parts of the screen

ZUVRoomDescriptionView *ZUVRoomViewController::descriptionView()
{
    if (!m_descriptionView)
        m_descriptionView = new ZUVRoomDescriptionView(QRectF(), view()); // child of the root view
    return m_descriptionView;
}

ZUVView *ZUVRoomViewController::userListView()
{
    if (!m_userListView) {
        m_userListView = new ZUVView(view()); // child of the root view
        // The border line is made together with the column, which is why borderView() calls
        // userListView() first.
        m_borderView = new ZUVView(m_userListView); // the column's left edge line
        m_borderView->setZuv_borderColor(Qt::black);
        m_borderView->setZuv_borderWidth(1);
    }
    return m_userListView;
}

ZUVView *ZUVRoomViewController::borderView()
{
    userListView();
    return m_borderView;
}

ZUVVideoCanvasView *ZUVRoomViewController::makeTile()
{
    // Every tile is made inside the column, above the column's earlier children.
    return new ZUVVideoCanvasView(QRectF(), userListView()); // child of the column
}

ZUVVideoCanvasView *ZUVRoomViewController::teacherView()
{
    if (!m_teacherView) {
        m_teacherView = makeTile();
        m_teacherView->setDrawColor(room()->teacherDrawColor());
        m_teacherView->setName(room()->teacher().name());
        m_teacherView->setPlaceholderImage(image(QStringLiteral("home_room_ph_user")));
        m_teacherView->setTitle(kWaitingForTeacher);
        m_teacherView->setPlaceholderTitleColor(Qt::white);
        // The teacher tile shows its waiting placeholder until remoteDidJoin sees the teacher.
        m_teacherView->placeholderView()->show();
    }
    return m_teacherView;
}

ZUVVideoCanvasView *ZUVRoomViewController::localView()
{
    if (!m_localView) {
        m_localView = makeTile();
        m_localView->setPlaceholderImage(image(QStringLiteral("home_room_shared")));
        m_localView->setTitle(sharingTitle(QStringLiteral("学员")));
    }
    return m_localView;
}

QList<ZUVImageView *> ZUVRoomViewController::placeholderImageViews()
{
    // The four pictures are made once, picture i with image home_room_ph_student followed by i.
    if (m_placeholderImageViews.isEmpty()) {
        for (int row = 0; row < ZUVRoomLayout::kStudentRows; ++row) {
            auto *picture = new ZUVImageView(userListView()); // child of the column
            picture->setZuv_image(image(QStringLiteral("home_room_ph_student%1").arg(row)));
            m_placeholderImageViews.append(picture);
        }
    }
    QList<ZUVImageView *> pictures;
    // Deleted pictures appear as null entries, so the list always has its four positions.
    for (const QPointer<ZUVImageView> &picture : std::as_const(m_placeholderImageViews))
        pictures.append(picture);
    return pictures;
}

ZUVImageView *ZUVRoomViewController::placeholderLogoImageView()
{
    if (!m_placeholderLogoImageView) {
        m_placeholderLogoImageView = new ZUVImageView(userListView()); // child of the column
        m_placeholderLogoImageView->setZuv_image(image(QStringLiteral("home_room_stu_logo")));
    }
    return m_placeholderLogoImageView;
}

ZUVLiveViewController *ZUVRoomViewController::liveVC()
{
    if (!m_liveVC) {
        // The controller is held in m_pendingLiveVC until a window takes it over; m_liveVC keeps a
        // plain pointer to it.
        m_pendingLiveVC = std::make_unique<ZUVLiveViewController>();
        m_liveVC = m_pendingLiveVC.get();
    }
    return m_liveVC;
}

ZUVLiveWindow *ZUVRoomViewController::liveWindow()
{
    if (!m_liveWindow) {
        liveVC();
        // liveVC() makes nothing while m_liveVC is set. An empty m_pendingLiveVC here therefore
        // means a former window already took the controller.
        if (!m_pendingLiveVC) {
            // The controller's window went away under it: start both afresh.
            m_liveVC = nullptr;
            liveVC();
        }
        // Ownership of the controller passes to the new window.
        m_liveWindow = ZUVLiveWindow::windowWithContentViewController(std::move(m_pendingLiveVC));
        // Closing the class's floating window from the desktop is a close of the class: it asks.
        m_liveWindow->setDesktopCloseAction([this] {
            if (auto *classWindow = qobject_cast<ZUVBaseWindow *>(view()->window()))
                classWindow->didTapClose();
        });
    }
    return m_liveWindow.get();
}

// ---- Start sequence

void ZUVRoomViewController::loadView()
{
    auto root = std::make_unique<ZUVView>();
    root->resize(visibleFrame().size().toSize());
    setView(std::move(root));
}

void ZUVRoomViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入Room界面"));

    ZUVToolBar *bar = toolBar();
    bar->setTitleBarHeight(kTitleBarHeight);
    bar->setMarginX(36);
    bar->setZuv_backgroundColor(brandColor());
    bar->setLogoImage(image(QStringLiteral("common_app_toolbar_logo")));
    bar->setTitle(room()->lessonName());

    // Called after the tool bar is configured and before the root view's children are built.
    ZUVBaseViewController::viewDidLoad();

    ZUVView *root = view();
    root->setZuv_backgroundColor(Qt::white);

    // Made in this order, so each lies above the one before.
    ZUVWebView *course = courseWebView();
    ZUVWebView *whiteboard = whiteboardWebView();
    ZUVView *column = userListView();
    ZUVRoomDescriptionView *strip = descriptionView();

    const ZUVRoomLayout frames = layout();
    strip->setFrame(frames.strip);
    ZUVGeometry::setFrame(course, frames.coursePage);
    ZUVGeometry::setFrame(whiteboard, frames.whiteboardPage);
    column->setFrame(frames.column);
    borderView()->setFrame(frames.borderLine);

    teacherView()->setFrame(frames.teacherTile);

    const QList<ZUVImageView *> pictures = placeholderImageViews();
    // Rows are raised from row 3 down to row 0, so row 0, raised last, lies above the others.
    for (int row = ZUVRoomLayout::kStudentRows - 1; row >= 0; --row) {
        pictures.at(row)->raise();
        pictures.at(row)->setFrame(frames.rowPictures.at(row));
    }
    // The tiles lie above the row pictures.
    teacherView()->raise();

    localView()->raise();
    // The own tile is filed under the student's own uid, so it takes a student row like any other
    // listed student.
    m_liveViews.insert(ownUid(), localView());

    // Only the own tile exists at this point, so at most one row is filled.
    setupLiveViewsLayout();

    // Raised above the tiles made so far. Remote tiles reparented later become the column's newest
    // children and lie above it.
    placeholderLogoImageView()->raise();

    joinChannel();
    setupSignaling();
    setupMakeLiveCallback();
    setupLinkNotice();
    reloadWebView();
    // The strip starts in the course-page presentation state.
    setType(TypeCoursePage);
}

void ZUVRoomViewController::joinChannel()
{
    liveManager()->startLiveVideo(teacherView(), localView());
}

void ZUVRoomViewController::setupMakeLiveCallback()
{
    ZUVLiveVideoManager *manager = liveManager();
    // Every callback captures a QPointer, so a callback firing after the controller is gone does
    // nothing.
    const QPointer<ZUVRoomViewController> screen(this);
    // The ban callback does not check tear-down itself; endClassOnBan returns once tear-down has
    // started.
    manager->setAccountDidBanned([screen] {
        if (screen)
            screen->accountDidBanned();
    });
    // A class being torn down shows no more of what happens in the channel.
    const auto inClass = [screen] { return screen && !screen->isTearingDown(); };
    manager->setRemoteDidJoin([screen, inClass](quint64 uid, ZUVVideoCanvasView *tile) {
        if (inClass())
            screen->remoteDidJoin(uid, tile);
    });
    manager->setRemoteDidOffline([screen, inClass](quint64 uid) {
        if (inClass())
            screen->remoteDidOffline(uid);
    });
    manager->setAudioVolume([screen, inClass](int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers) {
        if (inClass())
            screen->audioVolume(totalVolume, speakers);
    });
    manager->setNetworkQuality([screen, inClass](quint64 uid, uint txQuality, uint rxQuality) {
        if (inClass())
            screen->networkQuality(uid, txQuality, rxQuality);
    });
}

// ---- Tiles

void ZUVRoomViewController::setupLiveViewsLayout()
{
    const QList<ZUVUserModel> students = room()->students();
    QList<qint64> roster;
    for (const ZUVUserModel &student : students)
        roster.append(student.uid());
    // The same tiles decide both who has a row and what gets hidden; the own tile is among them.
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    // tileCount counts tiles that are not in the roster too. Three placed students plus one
    // unlisted tile make four, which hides the logo.
    const ZUVRoomLayout::StudentPlacement placement = ZUVRoomLayout::placeStudents(
        teacherView()->frame(), roster, [&tiles](qint64 uid) { return tiles.contains(uid); },
        room()->studentsDrawColor(), int(tiles.size()));

    QSet<ZUVVideoCanvasView *> placed;
    for (const ZUVRoomLayout::StudentPlace &place : placement.places) {
        // place.uid passed hasTile, which checks this same map, so the lookup finds a tile.
        ZUVVideoCanvasView *tile = tiles.value(place.uid);
        tile->setFrame(place.frame);
        tile->setDrawColor(place.drawColor);
        // listIndex can index students directly, because the roster was built from that list in
        // the same order.
        tile->setName(students.at(place.listIndex).name());
        tile->setBrushIndex(place.listIndex);
        tile->show();
        placed.insert(tile);
    }
    // A tile without a row (not in the room's list, or beyond the column's rows) is not shown,
    // also where it stood before.
    for (ZUVVideoCanvasView *tile : tiles) {
        if (!placed.contains(tile))
            tile->hide();
    }

    ZUVImageView *logo = placeholderLogoImageView();
    logo->setFrame(placement.logo);
    logo->setHidden(placement.logoHidden);
}

void ZUVRoomViewController::resetStudentLiveViews()
{
    ZUVVideoCanvasView *teacher = teacherView();
    teacher->placeholderView()->hide();
    // The colour depends on isOnline at this moment: #E2FFFC when online, #555555 when not.
    teacher->setPlaceholderBGColor(
        ZUVColor::colorWithHexString(teacher->isOnline() ? QStringLiteral("#E2FFFC") : QStringLiteral("#555555"), 1));
    // Every tile's placeholder and brush are turned off; setSharedView(nullptr) then returns any
    // lent video and closes the live window.
    for (ZUVVideoCanvasView *tile : liveViews()) {
        tile->placeholderView()->hide();
        tile->setBrushState(false);
    }
    setSharedView(nullptr);
    liveManager()->stopScreenCapture();
}

void ZUVRoomViewController::returnSharedVideoToTile()
{
    ZUVVideoCanvasView *tile = m_sharedView;
    if (!tile)
        return;
    ZUVVideoSurface *video = tile->contentView();
    // The controller lets go of the surface only while it is still showing this tile's surface.
    if (m_liveVC && m_liveVC->liveView() == video)
        m_liveVC->setLiveView(nullptr);
    QWidget *container = tile->liveView();
    // The video goes back under the tile's live view and fills it from its origin.
    video->setParent(container);
    ZUVGeometry::setFrame(video, QRectF(0, 0, container->width(), container->height()));
    video->show();
}

void ZUVRoomViewController::takeBackSharedVideo()
{
    if (!m_sharedView)
        return;
    m_sharedView->placeholderView()->hide();
    returnSharedVideoToTile();
}

ZUVVideoCanvasView *ZUVRoomViewController::sharedView() const
{
    return m_sharedView;
}

void ZUVRoomViewController::setSharedView(ZUVVideoCanvasView *tile)
{
    // The previous tile gets its video back first, so at most one tile lends its video at a time.
    takeBackSharedVideo();
    m_sharedView = tile;
    // Clearing the shared tile hides and closes the live window. The window object is kept and
    // reused by liveWindow().
    if (!tile && m_liveWindow) {
        m_liveWindow->hide();
        m_liveWindow->close();
    }
    if (!tile)
        return;
    tile->placeholderView()->show();
    // Only the teacher tile switches its placeholder to the sharing image.
    if (tile == m_teacherView)
        tile->setPlaceholderImage(image(QStringLiteral("home_room_shared")));
}

void ZUVRoomViewController::showLiveView(ZUVVideoCanvasView *tile)
{
    ZUVLiveViewController *content = liveVC();
    ZUVLiveWindow *window = liveWindow();
    const QRectF coursePage = ZUVGeometry::frame(courseWebView());
    QWidget *roomWindow = view()->window();
    // The window is placed over the course page in screen pixels, while its content takes the
    // page's own frame.
    window->setGeometry(ZUVRoomLayout::liveWindowGeometry(roomWindow->geometry(), coursePage));
    content->setFrame(coursePage);

    window->setParentWindow(roomWindow);
    ZUVLiveWindowController(window).showWindow();

    // With a null tile the window still opens, but without a video.
    if (tile) {
        setSharedView(tile);
        // setSharedView has already returned any earlier tile's video before this surface is
        // handed over.
        content->setLiveView(tile->contentView());
    }
}

quint64 ZUVRoomViewController::liveWindowNumber()
{
    // Makes the window on the first call, so an id always exists to report.
    return quint64(liveWindow()->winId());
}

void ZUVRoomViewController::destroyLiveWindow()
{
    // The video must not go with the window it is shown in.
    takeBackSharedVideo();
    // Cleared directly instead of through setSharedView, which would close the window a second
    // time.
    m_sharedView = nullptr;
    if (m_liveWindow) {
        m_liveWindow->close();
        m_liveWindow->setParentWindow(nullptr);
        m_liveWindow.reset();
    }
    // All three are dropped, so the next liveVC() and liveManager() calls start over.
    m_pendingLiveVC.reset();
    m_liveVC = nullptr;
    m_liveManager = nullptr;
}

// ---- Presentation state

const QStringList &ZUVRoomViewController::titles()
{
    // setType uses the type number as the index here, so the entries' order must follow the type
    // values.
    static const QStringList strings {
        QStringLiteral("正在演示PPT"),
        QStringLiteral("正在演示白板"),
        QStringLiteral("我的编程界面【正在共享】"),
        QStringLiteral("正在演示%1的编程界面"),
        QStringLiteral("我的编程界面"),
    };
    return strings;
}

void ZUVRoomViewController::setType(qint64 type)
{
    // Any value outside 0 to 4 is logged and ignored, and the strip is left as it was.
    if (type < 0 || type >= titles().size()) {
        qDebug() << "ZUVRoomViewController: no presentation state" << type;
        return;
    }
    m_type = type;
    QString title = titles().at(type);
    QString stateImage = QStringLiteral("home_room_titlestate");
    QString titleColor = QStringLiteral("#FF9600");
    qsizetype highlightStart = 0;
    qsizetype highlightLength = 0;
    if (type == TypeOtherScreenShown) {
        // With no shared tile the name is empty. indexOf then gives 0 with length 0, so nothing is
        // highlighted.
        const QString name = m_sharedView ? m_sharedView->name() : QString();
        title = title.arg(name);
        // For a three-character name found at index 4, the highlight covers characters 4 to 6.
        highlightStart = title.indexOf(name);
        highlightLength = name.size();
    } else if (type == TypeOwnCodingPage) {
        stateImage = QStringLiteral("home_room_titlestate_gray");
        titleColor = QStringLiteral("#7F7F7F");
    }
    ZUVAttributedString text(title);
    // A zero-length range colours nothing, so only the shared name ever takes the brand colour.
    text.addForegroundColor(brandColor(), highlightStart, highlightLength);

    ZUVRoomDescriptionView *strip = descriptionView();
    strip->setImage(image(stateImage));
    strip->setTitleColor(ZUVColor::colorWithHexString(titleColor, 1));
    strip->setAttribtStr(text);
}

// ---- Engine events

ZUVVideoCanvasView *ZUVRoomViewController::tileForReport(quint64 uid)
{
    // 0 stands for the student's own report.
    if (uid == 0)
        return localView();
    if (qint64(uid) == teacherUid())
        return teacherView();
    // An unknown uid gives null, which both callers skip.
    return m_liveViews.value(qint64(uid));
}

void ZUVRoomViewController::remoteDidJoin(quint64 uid, ZUVVideoCanvasView *tile)
{
    // The teacher always uses the fixed tile made here, so the tile handed over is left unused.
    if (qint64(uid) == teacherUid()) {
        ZUVVideoCanvasView *teacher = teacherView();
        teacher->setTitle(sharingTitle(QStringLiteral("老师")));
        teacher->placeholderView()->hide();
        teacher->setPlaceholderTitleColor(ZUVColor::colorWithHexString(QStringLiteral("1CB1F7"), 1));
        teacher->setPlaceholderImage(image(QStringLiteral("home_room_shared")));
        return;
    }
    if (!tile)
        return;
    // Reparenting puts the tile in the column; the layout below then gives it a row or hides it.
    tile->setParent(userListView());
    m_liveViews.insert(qint64(uid), tile);
    setupLiveViewsLayout();
}

void ZUVRoomViewController::remoteDidOffline(quint64 uid)
{
    if (qint64(uid) == teacherUid()) {
        resetStudentLiveViews();
        ZUVVideoCanvasView *teacher = teacherView();
        teacher->setTitle(kWaitingForTeacher);
        teacher->setPlaceholderTitleColor(Qt::white);
        teacher->placeholderView()->show();
        teacher->setPlaceholderImage(image(QStringLiteral("home_room_ph_user")));
        return;
    }
    // take() removes the entry, so the layout below no longer counts this tile.
    ZUVVideoCanvasView *tile = m_liveViews.take(qint64(uid));
    if (tile) {
        // A participant's video shown in the live window leaves with its tile.
        if (tile == m_sharedView) {
            takeBackSharedVideo();
            m_sharedView = nullptr;
        }
        // Hidden first. Other participants' tiles then lose their parent, while the own tile stays
        // in the column.
        tile->hide();
        // Back to the live connection, which keeps it for a return.
        if (tile != m_localView)
            tile->setParent(nullptr);
    }
    setupLiveViewsLayout();
}

void ZUVRoomViewController::audioVolume(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers)
{
    Q_UNUSED(totalVolume);
    for (const ZUVRtcSpeakerVolume &speaker : speakers) {
        if (ZUVVideoCanvasView *tile = tileForReport(speaker.uid))
            tile->setVolume(speaker.volume);
    }
}

void ZUVRoomViewController::networkQuality(quint64 uid, uint txQuality, uint rxQuality)
{
    if (ZUVVideoCanvasView *tile = tileForReport(uid))
        tile->setNetworkQuality(int(std::min(txQuality, rxQuality)));
}

// ---- Ending the class

void ZUVRoomViewController::didTapWindowClose(ZUVBaseWindow *window)
{
    Q_UNUSED(window);
    // A second click while the dialog is open, or once tear-down has begun, does nothing.
    if (m_tearDownStarted || m_closeConfirmationOpen)
        return;
    m_closeConfirmationOpen = true;
    const QPointer<ZUVRoomViewController> screen(this);
    ZUVAlert::showAlertWithMessage(
        QStringLiteral("退出"), QStringLiteral("确定要退出吗?"), {QStringLiteral("确定"), QStringLiteral("取消")},
        image(QStringLiteral("common_prompt_icon")),
        [screen](qint64 response) {
            if (!screen)
                return;
            // Cleared before the pending checks, so the end methods called below do not postpone
            // the end again.
            screen->m_closeConfirmationOpen = false;
            // A sign-out that came meanwhile ended the session: the class ends with it.
            if (screen->m_sessionEndPending) {
                screen->endClassOnSessionEnd();
                return;
            }
            // A ban that came meanwhile ends the class as a ban, whatever the answer.
            if (screen->m_banPending) {
                screen->endClassOnBan();
                return;
            }
            // Any response other than the second button's ends the class.
            if (response != ZUVAlertSecondButtonReturn)
                screen->endClassOnConfirmedClose();
        },
        this);
}

void ZUVRoomViewController::windowChainDidEnd()
{
    endClassOnSessionEnd();
}

void ZUVRoomViewController::accountDidBanned()
{
    endClassOnBan();
}

void ZUVRoomViewController::endClassOnConfirmedClose()
{
    if (m_tearDownStarted)
        return;
    beginTearDown(&ZUVRoomViewController::quitAndReturnToOpener);
}

void ZUVRoomViewController::endClassOnBan()
{
    if (m_tearDownStarted)
        return;
    if (m_closeConfirmationOpen) {
        // Decided once the student has answered the close confirmation.
        m_banPending = true;
        return;
    }
    // Reached only with no confirmation open; a sign-out and a return to the root screen follow.
    beginTearDown(&ZUVRoomViewController::quitAndSignOut);
}

void ZUVRoomViewController::endClassOnSessionEnd()
{
    // A ban ends the class itself (its sign-out ended the session), and so does a close under way.
    if (m_tearDownStarted)
        return;
    if (m_closeConfirmationOpen) {
        // Ended once the confirmation's modal loop has returned, as its answer would be.
        m_sessionEndPending = true;
        ZUVAlert::abortAlertsOf(this);
        return;
    }
    // As a confirmed close, without a sign-out of its own; the opener, retired with the session,
    // is not shown again.
    beginTearDown(&ZUVRoomViewController::quitAndReturnToOpener);
}

void ZUVRoomViewController::beginTearDown(void (ZUVRoomViewController::*rest)())
{
    // Set first, so every end path arriving from now on returns at once.
    m_tearDownStarted = true;
    m_banPending = false;
    m_sessionEndPending = false;
    // Page posts stop being relayed before the live connection is quit.
    pageBridge()->close();
    runWhenNoFileChooserIsOpen(rest);
}

ZUVWebView *ZUVRoomViewController::pageChoosingFile()
{
    // Searches the pages under the root view and, when it exists, the live window.
    QList<ZUVWebView *> pages = view()->findChildren<ZUVWebView *>();
    if (m_liveWindow)
        pages += m_liveWindow->findChildren<ZUVWebView *>();
    const auto choosing =
        std::find_if(pages.cbegin(), pages.cend(), [](ZUVWebView *page) { return page->isChoosingFile(); });
    return choosing == pages.cend() ? nullptr : *choosing;
}

void ZUVRoomViewController::runWhenNoFileChooserIsOpen(void (ZUVRoomViewController::*rest)())
{
    ZUVWebView *page = pageChoosingFile();
    // With no chooser open, the rest runs at once, within this call.
    if (!page) {
        (this->*rest)();
        return;
    }
    // The chooser has returned once the event loop turns again.
    connect(
        page, &ZUVWebView::fileChooserFinished, this,
        [this, rest] {
            // Queued so the check repeats after the chooser's signal has finished. If another page
            // is still choosing, it waits again.
            QMetaObject::invokeMethod(
                this, [this, rest] { runWhenNoFileChooserIsOpen(rest); }, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
}

void ZUVRoomViewController::quitAndReturnToOpener()
{
    const QPointer<ZUVRoomViewController> screen(this);
    // The shared flag shows whether quitLiveVideo already called back before it returned.
    auto finished = std::make_shared<bool>(false);
    auto finish = [screen, finished] {
        *finished = true;
        if (!screen)
            return;
        // The live window is destroyed before the screen is popped.
        screen->destroyLiveWindow();
        screen->popWindowController();
    };
    liveManager()->quitLiveVideo([finish](bool) { finish(); });
    // A class the live connection had already ended still closes its window.
    if (!*finished)
        finish();
}

void ZUVRoomViewController::quitAndSignOut()
{
    // The sign-out notice goes out first, carrying the forced-offline code.
    ZUVNotificationCenter::defaultCenter().post(kSignOutNotification, kForcedOfflineCode);
    const QPointer<ZUVRoomViewController> screen(this);
    auto finished = std::make_shared<bool>(false);
    auto finish = [screen, finished] {
        *finished = true;
        if (screen)
            screen->destroyLiveWindow();
    };
    liveManager()->quitLiveVideo([finish](bool) { finish(); });
    if (!*finished)
        finish();
    // Popped whether or not the quit has called back yet.
    popRootWindowController();
}
