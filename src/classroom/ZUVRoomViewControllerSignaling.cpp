#include "classroom/ZUVRoomViewController.h"

#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomPageBridge.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVColorHelpers.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"
#include "platform/images/ZUVImages.h"
#include "platform/web/ZUVWebView.h"

#include <QVariantList>
#include <QVariantMap>

// The class-control handlers of the class room: what each of the teacher's operations does to the
// tiles, the pages, the live window and the presentation state, and what the student answers.

namespace {

bool isOpen(const ZUVSignalingModel &signaling)
{
    return signaling.opParam1().opType2() == OPTION_TYPE2_OPEN;
}

// How a tile looks while the teacher watches its student's coding page. Whether the placeholder
// shows is decided by the caller.
void giveWatchedLook(ZUVVideoCanvasView *tile)
{
    if (!tile)
        return;
    tile->setPlaceholderImage(ZUVImages::pixmap(QStringLiteral("home_room_seecodepic")));
    tile->setPlaceholderBGColor(ZUVColor::colorWithHexString(QStringLiteral("E2FFFC"), 1));
    tile->setTitle(QStringLiteral("老师正在观看学员编程"));
}

void setPlaceholderShown(ZUVVideoCanvasView *tile, bool shown)
{
    if (tile)
        tile->placeholderView()->setHidden(!shown);
}

// The users a microphone or pen request names, in order. The request carries a list of
// {"uID": n} entries; anything but a list names the student alone. An entry without "uID" names
// the id 0; an entry that is not an object names nobody.
QList<qint64> requestedUids(const QVariant &entries, qint64 ownUid)
{
    if (entries.typeId() != QMetaType::QVariantList)
        return {ownUid};
    QList<qint64> uids;
    for (const QVariant &entry : entries.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            uids.append(entry.toMap().value(TAG_PARAM_USERID).toLongLong());
    }
    return uids;
}

// Wraps a handler so that it holds the screen weakly, does nothing once the class's tear-down has
// begun, and passes on what it was given at installation.
template<typename... Installed>
ZUVLiveVideoManager::SignalingResponse handler(ZUVRoomViewController *screen,
    void (ZUVRoomViewController::*method)(const ZUVSignalingModel &, Installed...), Installed... installed)
{
    return [screen = QPointer<ZUVRoomViewController>(screen), method, installed...](
               const QString &, const ZUVSignalingModel &signaling) {
        if (screen && !screen->isTearingDown())
            (screen.data()->*method)(signaling, installed...);
    };
}

} // namespace

void ZUVRoomViewController::setupSignaling()
{
    const qint64 own = ownUid();
    ZUVLiveVideoManager *manager = liveManager();
    manager->setSignaingResponseExit(handler(this, &ZUVRoomViewController::responseExit));
    manager->setSignaingResponseWebPPTMessage(handler(this, &ZUVRoomViewController::responseWebPPTMessage));
    manager->setSignaingResponseWebWhiteBoardMessage(
        handler(this, &ZUVRoomViewController::responseWebWhiteBoardMessage));
    manager->setSignaingResponseSharedScreen(handler(this, &ZUVRoomViewController::responseSharedScreen));
    manager->setSignaingResponseCoding(handler(this, &ZUVRoomViewController::responseCoding));
    manager->setSignaingResponseCamera(handler(this, &ZUVRoomViewController::responseCamera));
    manager->setSignaingResponseSharedAllStudent(handler(this, &ZUVRoomViewController::responseSharedAllStudent, own));
    manager->setSignaingResponseSharedStudent(handler(this, &ZUVRoomViewController::responseSharedStudent, own));
    manager->setSignaingResponseStudentShow(handler(this, &ZUVRoomViewController::responseStudentShow, own));
    manager->setSignaingResponseMicrophone(handler(this, &ZUVRoomViewController::responseMicrophone, own));
    manager->setSignaingResponseBrush(handler(this, &ZUVRoomViewController::responseBrush, own));
}

void ZUVRoomViewController::responseExit(const ZUVSignalingModel &signaling)
{
    // The class goes on: leaving is the student's decision.
    Q_UNUSED(signaling);
}

void ZUVRoomViewController::responseWebPPTMessage(const ZUVSignalingModel &signaling)
{
    const QString subOperation = signaling.opParam1().opType2();
    if (subOperation == OPTION_TYPE2_OPEN)
        presentPage(TypeCoursePage);
    else if (subOperation == OPTION_TYPE2_GOPAGE)
        pageBridge()->controlPage(ZUVRoomPageBridge::bodyText(signaling.opParam1().opParam2()));
}

void ZUVRoomViewController::responseWebWhiteBoardMessage(const ZUVSignalingModel &signaling)
{
    const QString subOperation = signaling.opParam1().opType2();
    if (subOperation == OPTION_TYPE2_OPEN)
        presentPage(TypeWhiteboard);
    else if (subOperation == OPTION_TYPE2_DRAW)
        pageBridge()->paint(ZUVRoomPageBridge::bodyText(signaling.opParam1().opParam2()));
}

void ZUVRoomViewController::presentPage(PresentationType type)
{
    resetStudentLiveViews();
    setSharedView(nullptr);
    const bool whiteboard = type == TypeWhiteboard;
    whiteboardWebView()->setVisible(whiteboard);
    courseWebView()->setVisible(!whiteboard);
    setType(type);
}

void ZUVRoomViewController::responseSharedScreen(const ZUVSignalingModel &signaling)
{
    // The teacher's video carries the shared screen.
    ZUVVideoCanvasView *teacher = teacherView();
    const bool open = isOpen(signaling);
    teacher->setSharing(open);
    if (!open) {
        if (sharedView())
            setSharedView(nullptr);
        return;
    }
    resetStudentLiveViews();
    for (ZUVVideoCanvasView *tile : liveViews())
        tile->setBrushState(true);
    teacher->placeholderView()->setTitle(sharingTitle(QStringLiteral("老师")));
    showLiveView(teacher);
    if (const std::optional<ZUVRtcVideoCanvas> canvas = teacher->videoCanvas())
        liveManager()->setRemoteVideoStream(canvas->uid, 0);
    setType(TypeOtherScreenShown);
}

void ZUVRoomViewController::responseCoding(const ZUVSignalingModel &signaling)
{
    if (!isOpen(signaling))
        return;
    liveManager()->stopScreenCapture();
    setSharedView(nullptr);
    for (ZUVVideoCanvasView *tile : liveViews()) {
        tile->setBrushState(true);
        setPlaceholderShown(tile, false);
    }
    showLiveView(nullptr);
    setType(TypeOwnCodingPage);
}

void ZUVRoomViewController::responseCamera(const ZUVSignalingModel &signaling)
{
    const bool open = isOpen(signaling);
    const qint64 uid = signaling.opParam1().uID();
    if (uid == teacherUid()) {
        ZUVVideoCanvasView *teacher = teacherView();
        teacher->setTitle(open ? sharingTitle(QStringLiteral("老师")) : QStringLiteral("老师关闭了摄像头"));
        setPlaceholderShown(teacher, !open);
        teacher->placeholderView()->setPlaceholderImage(ZUVImages::pixmap(QStringLiteral("home_room_ph_user")));
        return;
    }
    if (ZUVVideoCanvasView *tile = liveViews().value(uid))
        tile->setOnline(open);
}

void ZUVRoomViewController::responseSharedAllStudent(const ZUVSignalingModel &signaling, qint64 ownUid)
{
    const bool open = isOpen(signaling);
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    // The teacher may ask again while already watching: the sharing that runs goes on.
    bool alreadyWatched = false;
    for (const ZUVUserModel &student : room()->students()) {
        ZUVVideoCanvasView *tile = tiles.value(student.uid());
        if (!tile)
            continue;
        tile->setBrushState(true);
        giveWatchedLook(tile);
        if (tile == tiles.value(ownUid) && !tile->placeholderView()->isHidden())
            alreadyWatched = true;
        setPlaceholderShown(tile, open);
    }
    if (!open) {
        liveManager()->stopScreenCapture();
        return;
    }
    if (alreadyWatched)
        return;
    showLiveView(nullptr);
    setType(TypeOwnCodingPage);
    liveManager()->sharedScreenWindowId(liveWindowNumber());
}

void ZUVRoomViewController::responseSharedStudent(const ZUVSignalingModel &signaling, qint64 ownUid)
{
    const bool open = isOpen(signaling);
    const qint64 uid = signaling.opParam1().uID();
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    ZUVVideoCanvasView *watched = tiles.value(uid);
    giveWatchedLook(watched);
    for (ZUVVideoCanvasView *tile : tiles) {
        tile->setBrushState(true);
        setPlaceholderShown(tile, false);
    }
    liveManager()->stopScreenCapture();
    setPlaceholderShown(watched, open);
    if (uid != ownUid || !open)
        return;
    showLiveView(nullptr);
    liveManager()->sharedScreenWindowId(liveWindowNumber());
    setType(TypeOwnCodingPage);
}

void ZUVRoomViewController::responseStudentShow(const ZUVSignalingModel &signaling, qint64 ownUid)
{
    const bool open = isOpen(signaling);
    const qint64 uid = signaling.opParam1().uID();
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    for (ZUVVideoCanvasView *tile : tiles) {
        tile->setBrushState(true);
        giveWatchedLook(tile);
    }
    ZUVVideoCanvasView *shown = tiles.value(uid);
    auto showAsShared = [](ZUVVideoCanvasView *tile) {
        tile->setPlaceholderImage(ZUVImages::pixmap(QStringLiteral("home_room_shared")));
        tile->setTitle(sharingTitle(QStringLiteral("学员")));
    };

    if (uid == ownUid) {
        // The teacher shows the student's own sharing, which already runs, to the class.
        if (open) {
            if (shown)
                showAsShared(shown);
            setType(TypeOwnScreenShared);
        } else {
            setType(TypeOwnCodingPage);
        }
        return;
    }

    if (open) {
        // The classmate's screen takes the place of the own sharing, also when no tile shows it.
        liveManager()->stopScreenCapture();
        // Without a tile there is no video to show; naming nobody in the strip would be wrong.
        if (!shown)
            return;
        showLiveView(shown);
        setType(TypeOtherScreenShown);
        liveManager()->setRemoteVideoStream(quint64(uid), 0);
        showAsShared(shown);
        return;
    }

    // The classmate's video leaves the live window, which shows the own coding page again and is
    // shared to the class.
    returnSharedVideoToTile();
    setPlaceholderShown(shown, true);
    liveManager()->sharedScreenWindowId(liveWindowNumber());
    liveManager()->setRemoteVideoStream(quint64(uid), 1);
    setType(TypeOwnCodingPage);
}

void ZUVRoomViewController::responseMicrophone(const ZUVSignalingModel &signaling, qint64 ownUid)
{
    const bool open = isOpen(signaling);
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    bool namesStudent = false;
    for (qint64 uid : requestedUids(signaling.opParam1().opParam2(), ownUid)) {
        if (uid == ownUid)
            namesStudent = true;
        if (ZUVVideoCanvasView *tile = tiles.value(uid))
            tile->setCloseMicrophone(open);
    }
    if (!namesStudent)
        return;
    liveManager()->openLocalAudioStream(open);
    sendResponse(OPTION_TYPE1_MICROPHONE_RESPONSE, open, ownUid);
}

void ZUVRoomViewController::responseBrush(const ZUVSignalingModel &signaling, qint64 ownUid)
{
    const bool open = isOpen(signaling);
    const QMap<qint64, ZUVVideoCanvasView *> tiles = liveViews();
    bool namesStudent = false;
    for (qint64 uid : requestedUids(signaling.opParam1().opParam2(), ownUid)) {
        if (ZUVVideoCanvasView *tile = tiles.value(uid))
            tile->setOpenBrush(open);
        if (uid == ownUid)
            namesStudent = true;
    }
    if (!namesStudent)
        return;
    pageBridge()->shutPanel(open);
    sendResponse(OPTION_TYPE1_BRUSH_RESPONSE, open, ownUid);
}

void ZUVRoomViewController::sendResponse(const QString &operation, bool open, qint64 ownUid)
{
    const QString subOperation = open ? OPTION_TYPE2_OPEN : OPTION_TYPE2_CLOSE;
    liveManager()->sendMessageChannelMsg(
        ZUVSignalingHelper::signalingWithSource(QStringLiteral(""), operation, subOperation, ownUid));
}
