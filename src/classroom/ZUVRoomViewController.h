#pragma once

#include "classroom/ZUVRoomLayout.h"
#include "kit/ZUVBaseViewController.h"
#include "platform/rtc/ZUVRtcTypes.h"

#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class ZUVErrorView;
class ZUVImageView;
class ZUVLiveVideoManager;
class ZUVLiveViewController;
class ZUVLiveWindow;
class ZUVRoomDescriptionView;
class ZUVRoomModel;
class ZUVRoomPageBridge;
class ZUVSignalingModel;
class ZUVVideoCanvasView;
class ZUVView;
class ZUVWebView;

// The class-room screen's content: the course and whiteboard pages under the presentation strip
// on the left, the tile column on the right (teacher on top, the students present below), and the
// floating live window over the page area when a screen or the coding page is shown.
//
// Loading the view starts the class through the live connection and installs the screen's
// handlers of the engine's events and of the teacher's class-control messages. The class ends
// when the student confirms closing the window (back to the window that opened the class room), on
// a ban (back to the sign-in window) or when the student is signed out elsewhere (the window
// closes); the tear-down runs once, whichever comes first.
//
// The pages and what passes between them and the class are the page bridge's; this class forwards
// to it.
class ZUVRoomViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 50;
    // Presentation states, by what the page area shows.
    enum PresentationType : qint64 {
        TypeCoursePage = 0,
        TypeWhiteboard = 1,
        TypeOwnScreenShared = 2,
        TypeOtherScreenShown = 3,
        TypeOwnCodingPage = 4,
    };

    ZUVRoomViewController();
    ~ZUVRoomViewController() override;

    // The screen's visible frame the layout is computed from; set before the view loads. Unset, the
    // primary screen's available geometry.
    QRectF visibleFrame() const;
    void setVisibleFrame(const QRectF &frame) { m_visibleFrame = frame; }
    // The frames of the screen's parts for that visible frame.
    ZUVRoomLayout layout() const;

    // The current room of ZUVRoomManager, read once (an empty room when none is held).
    std::shared_ptr<ZUVRoomModel> room();
    void setRoom(std::shared_ptr<ZUVRoomModel> room) { m_room = std::move(room); }
    // The live connection; destroyLiveWindow() drops it and the next read fetches it again.
    ZUVLiveVideoManager *liveManager();
    void setLiveManager(ZUVLiveVideoManager *manager) { m_liveManager = manager; }

    // The pages, through the page bridge.
    ZUVRoomPageBridge *pageBridge();
    ZUVWebView *setupWebView();
    ZUVWebView *courseWebView();
    void setCourseWebView(ZUVWebView *view);
    ZUVWebView *whiteboardWebView();
    void setWhiteboardWebView(ZUVWebView *view);
    void reloadWebView();
    void userContentController(ZUVWebView *from, const QString &name, const QVariant &body);

    // Parts of the screen, made on first read.
    ZUVRoomDescriptionView *descriptionView();
    ZUVView *userListView();
    ZUVView *borderView();
    ZUVVideoCanvasView *teacherView();
    ZUVVideoCanvasView *localView();
    QList<ZUVImageView *> placeholderImageViews();
    ZUVImageView *placeholderLogoImageView();
    ZUVLiveViewController *liveVC();
    ZUVLiveWindow *liveWindow();
    // Without making them.
    bool hasLiveWindow() const { return m_liveWindow != nullptr; }

    // The student tiles by user id: the own tile under the own id, one per other participant who
    // joined (never the teacher's).
    QMap<qint64, ZUVVideoCanvasView *> liveViews() const;
    // The own user id: the room's uid text as an integer.
    qint64 ownUid();

    // The tile whose video is in the live window, if any.
    ZUVVideoCanvasView *sharedView() const;
    void setSharedView(ZUVVideoCanvasView *tile);

    qint64 type() const { return m_type; }
    // A state outside 0..4 changes nothing.
    void setType(qint64 type);
    // The strip titles by presentation state.
    static const QStringList &titles();

    // The start sequence's steps.
    void joinChannel();
    // Installs the class-control handlers on the live connection, one per operation, each holding
    // this screen weakly and comparing with the own id of this moment.
    void setupSignaling();
    void setupMakeLiveCallback();
    // Tells the student, over the presentation strip, while class control cannot be reached.
    void setupLinkNotice();
    // The notice strip, made on first read.
    ZUVErrorView *linkNoticeView();
    void setupLiveViewsLayout();
    void resetStudentLiveViews();
    void showLiveView(ZUVVideoCanvasView *tile);
    void destroyLiveWindow();
    // The live window's native window, as the engine's window capture takes it (made on first use).
    quint64 liveWindowNumber();

    // The window's close button: asks, then ends the class or carries on.
    void didTapWindowClose(ZUVBaseWindow *window) override;

    // Engine events, as installed by setupMakeLiveCallback().
    void accountDidBanned();
    void remoteDidJoin(quint64 uid, ZUVVideoCanvasView *tile);
    void remoteDidOffline(quint64 uid);
    void audioVolume(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers);
    void networkQuality(quint64 uid, uint txQuality, uint rxQuality);

    // True once the class's tear-down has begun (confirmed close or ban).
    bool isTearingDown() const { return m_tearDownStarted; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    // Signed out elsewhere (the home page's rejected token, say): the class ends.
    void windowChainDidEnd() override;

private:
    // Class-control handlers (ZUVRoomViewControllerSignaling.cpp). Only the live connection's
    // dispatcher calls them, after its sender check; `ownUid` is the id read at installation.
    void responseExit(const ZUVSignalingModel &signaling);
    void responseWebPPTMessage(const ZUVSignalingModel &signaling);
    void responseWebWhiteBoardMessage(const ZUVSignalingModel &signaling);
    void responseSharedScreen(const ZUVSignalingModel &signaling);
    void responseCoding(const ZUVSignalingModel &signaling);
    void responseCamera(const ZUVSignalingModel &signaling);
    void responseSharedAllStudent(const ZUVSignalingModel &signaling, qint64 ownUid);
    void responseSharedStudent(const ZUVSignalingModel &signaling, qint64 ownUid);
    void responseStudentShow(const ZUVSignalingModel &signaling, qint64 ownUid);
    void responseMicrophone(const ZUVSignalingModel &signaling, qint64 ownUid);
    void responseBrush(const ZUVSignalingModel &signaling, qint64 ownUid);
    // Back to the plain class view with the course page or the whiteboard in front.
    void presentPage(PresentationType type);
    // Sends the student's answer to a request.
    void sendResponse(const QString &operation, bool open, qint64 ownUid);

    // A tile's caption while its participant's screen is shown: `who` names the role.
    static QString sharingTitle(const QString &who);
    qint64 teacherUid();
    ZUVVideoCanvasView *tileForReport(quint64 uid);
    ZUVVideoCanvasView *makeTile();
    // Puts the shared tile's video back into its own tile.
    void takeBackSharedVideo();
    // The same, leaving the tile's placeholder as it is.
    void returnSharedVideoToTile();
    void endClassOnConfirmedClose();
    void endClassOnBan();
    void endClassOnSessionEnd();
    // From the call on no class-control message, engine event or page post changes anything;
    // `rest` ends the class once no page of the class room has its file chooser open, since a
    // chooser's nested event loop must not find its page or window gone when it returns.
    void beginTearDown(void (ZUVRoomViewController::*rest)());
    void runWhenNoFileChooserIsOpen(void (ZUVRoomViewController::*rest)());
    ZUVWebView *pageChoosingFile();
    void quitAndReturnToOpener();
    void quitAndSignOut();

    std::optional<QRectF> m_visibleFrame;
    std::shared_ptr<ZUVRoomModel> m_room;
    ZUVLiveVideoManager *m_liveManager = nullptr;
    std::unique_ptr<ZUVRoomPageBridge> m_pageBridge;

    // Children of the root view (the tiles of the column); the guards forget views deleted
    // elsewhere. The own and the teacher's tile are this screen's: the tear-down takes them out of
    // the column, and they are deleted with the screen.
    QPointer<ZUVRoomDescriptionView> m_descriptionView;
    QPointer<ZUVView> m_userListView;
    QPointer<ZUVView> m_borderView;
    QPointer<ZUVVideoCanvasView> m_teacherView;
    QPointer<ZUVVideoCanvasView> m_localView;
    QList<QPointer<ZUVImageView>> m_placeholderImageViews;
    QPointer<ZUVImageView> m_placeholderLogoImageView;
    QPointer<ZUVErrorView> m_linkNoticeView;
    // Other participants' tiles are the live connection's while outside the column.
    QMap<qint64, QPointer<ZUVVideoCanvasView>> m_liveViews;

    // Made on first use; the live window takes over its content controller.
    std::unique_ptr<ZUVLiveViewController> m_pendingLiveVC;
    QPointer<ZUVLiveViewController> m_liveVC;
    std::unique_ptr<ZUVLiveWindow> m_liveWindow;
    QPointer<ZUVVideoCanvasView> m_sharedView;
    qint64 m_type = TypeCoursePage;

    bool m_tearDownStarted = false;
    bool m_closeConfirmationOpen = false;
    // A ban, or a sign-out from elsewhere, that arrived while the close confirmation was open.
    bool m_banPending = false;
    bool m_sessionEndPending = false;
};
