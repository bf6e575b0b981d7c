#pragma once

#include "foundation/ZUVUserModel.h"
#include "live/ZUVClassControlRules.h"
#include "live/ZUVDeviceInfo.h"
#include "live/ZUVLinkKeeper.h"
#include "live/ZUVSignalingModel.h"
#include "platform/rtc/ZUVRtcEngineDelegate.h"
#include "platform/signaling/ZUVSignalingClient.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class ZUVIMManager;
class ZUVRoomModel;
class ZUVRtcEngine;
class ZUVVideoCanvasDictionary;
class ZUVVideoCanvasView;
class ZUVVideoSurface;
struct ZUVIMMessage;

// The live connection: the one object of the process that runs a class's connections.
//
// Its engine side owns the use of the audio/video engine: it binds the room, keeps the class's
// video tiles by user id, sets the engine up and joins the channel, switches streams, shares a
// window, tears the class down, and turns the engine's events into tile changes and callbacks.
//
// Its class-control side logs in to the signaling channel and the chat room, filters what
// arrives, hands each message to the handler installed for its operation on the GUI thread, and
// sends the student's replies over the transport of the student's class line.
//
// GUI thread only, but for responseMessage, which may be called from any thread.
class ZUVLiveVideoManager : public QObject, public ZUVRtcEngineDelegate
{
    Q_OBJECT

public:
    // A tile the live connection made for a participant is its own until someone places it in a
    // view; it goes with the tile dictionary when nobody did.
    using RemoteDidJoin = std::function<void(quint64 uid, ZUVVideoCanvasView *tile)>;
    using RemoteDidOffline = std::function<void(quint64 uid)>;
    // Total volume and the speakers' entries (uid 0 the own user).
    using AudioVolume = std::function<void(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers)>;
    using NetworkQuality = std::function<void(quint64 uid, uint txQuality, uint rxQuality)>;
    using TestNetworkQuality = std::function<void(uint quality)>;
    using QuitCompletion = std::function<void(bool done)>;
    // A class-control handler: the sender's account and the message.
    using SignalingResponse = std::function<void(const QString &account, const ZUVSignalingModel &signaling)>;
    using SignalingLoginSuccess = std::function<void(quint32 uid)>;
    using SignalingLoginFailed = std::function<void(int code)>;
    using SignalingLogout = std::function<void(int code)>;
    using AccountDidBanned = std::function<void()>;
    using SendSuccess = std::function<void(const QString &messageId)>;
    using SendFailure = std::function<void(const QString &messageId, int code)>;
    using SignalingClientFactory = std::function<std::unique_ptr<ZUVSignalingClient>(const QString &appId)>;
    // True: a class-control link has been down too long and the student should be told; false: it is back.
    using LinkNotice = std::function<void(bool shown)>;

    static ZUVLiveVideoManager *shareManager();

    ZUVLiveVideoManager(const ZUVLiveVideoManager &) = delete;
    ZUVLiveVideoManager &operator=(const ZUVLiveVideoManager &) = delete;

    // ---- Engine side

    // Starts a class: binds the held room, stores the teacher's and the own tile, sets the engine
    // up and requests the join, then starts signaling and the chat room.
    void startLiveVideo(ZUVVideoCanvasView *teacherVideo, ZUVVideoCanvasView *studentVideo);
    // Copies the room's connection fields; without a room, empty ones and the configured app id.
    void bindingRoomInfo(const std::shared_ptr<ZUVRoomModel> &room);
    // The engine render target of `uid` drawing into the tile's video view.
    ZUVRtcVideoCanvas setupVideoCanvas(qint64 uid, ZUVVideoCanvasView *videoView, uint renderMode);
    // Creates or takes the engine and applies the basic video settings and the saved devices.
    void setupVideo();
    // The full engine set-up of a class, ending with the channel join request.
    void initializeAgoraEngine();
    void enableAgoraLog();
    void joinChannel();
    void openLocalAudioStream(bool open);
    void openLocalVideoStream(bool open);
    // Type 0 the high-quality stream, 1 the low-quality one.
    void setRemoteVideoStream(quint64 uid, int type);

    // Window sharing; each returns the engine's result code (0 success). Window id 0 is the whole
    // screen, an empty rectangle the whole window.
    int sharedScreenWindowId(quint64 windowId);
    int sharedScreenWindowId(quint64 windowId, int captureFreq, int bitRate);
    int sharedScreenCapture(quint64 windowId, int captureFreq, int bitRate, const QRect &rect);
    int sharedScreenCapture(quint64 windowId, const QRect &rect);
    int sharedFullScreen();
    int sharedFullScreenCaptureFreq(int captureFreq, int bitRate);
    int sharedFullScreenCaptureFreq(int captureFreq, int bitRate, const QRect &rect);
    int sharedFullScreenRect(const QRect &rect);
    int stopScreenCapture();

    // Ends the class: leaves the channel, signaling and the chat room, releases the engine and
    // takes the stored tiles out of their parents, then calls `completion` with true. Runs once
    // per started class; a second call before the next start does nothing.
    void quitLiveVideo(QuitCompletion completion);
    // Releases the engine.
    void deallocVideo();

    // ---- Device-test side: the engine must have been set up with setupVideo.

    // The engine's devices of a kind, in the engine's order; empty when it lists none.
    QList<ZUVDeviceInfo> enumerateDevicePlayout();
    QList<ZUVDeviceInfo> enumerateDeviceMicrophone();
    QList<ZUVDeviceInfo> enumerateDeviceCamera();
    QList<ZUVDeviceInfo> enumerateDevices(ZUVRtcDeviceType type);
    // The engine's current device of a kind; empty without one.
    QString getDeviceIdPlayout();
    QString getDeviceIdMicrophone();
    QString getDeviceIdCamera();
    QString getDeviceId(ZUVRtcDeviceType type);
    // Device choice; the engine's result only reaches the console.
    void setPlayoutWithDeviceId(const QString &deviceId);
    void setMicrophoneWithDeviceId(const QString &deviceId);
    void setCameraWithDeviceId(const QString &deviceId);
    void setDevice(ZUVRtcDeviceType type, const QString &deviceId);
    // Measures the chosen microphone: its first volume report ends the test and goes to
    // testMicrophone. Whoever waits for it ends it when no report comes.
    void beginTestMicrophone();
    void endTestMicrophone();
    // Shows the chosen camera in `view` until ended.
    void beginCaptureDeviceTest(ZUVVideoSurface *view);
    void endCaptureDeviceTest();
    // Probes the way to the media server; each quality goes to testNetworkQuality.
    void enableLastmileTest();
    void disableLastmileTest();

    // ---- Class-control side

    // Logs in to the signaling service and joins the room's channel.
    void initializeSignaling();
    // Logs in to the chat service and enters the room's chat room.
    void initializeIM();
    // The dispatcher: maps the text on the calling thread and calls the operation's handler on
    // the GUI thread, after everything queued before it; nothing once the class's tear-down has
    // begun. The sender's account is compared in the form of the line it came on (the chat
    // room's, unless said otherwise).
    void responseMessage(const QString &text, const QString &account);
    void responseMessage(const QString &text, const QString &account, ZUVClassControlRules::Line line);

    // Sends over the channel (class line 1) or the chat room (class line 2); other lines send nothing.
    void sendMessageChannelMsg(const QString &text);
    void sendMessageChannelMsg(const QString &text, SendSuccess success, SendFailure faile);
    // Sends the text as a peer message to each person of the list but ourselves.
    void sendMessageSynEventWithAccounts(const QList<ZUVUserModel> &accounts, const QString &msg, const QString &msgID,
        SendSuccess success, SendFailure faile);
    void messageInstantSend(qint64 uid, const QString &msg);

    // Connection fields copied from the room.
    // Reading it while unset stores and returns the built-in application id.
    QString agora_appID();
    void setAgora_appID(const QString &appId) { m_agora_appID = appId; }
    QString agora_channelKey() const { return m_agora_channelKey; }
    void setAgora_channelKey(const QString &key) { m_agora_channelKey = key; }
    QString agora_channelName() const { return m_agora_channelName; }
    void setAgora_channelName(const QString &name) { m_agora_channelName = name; }
    QString agora_signalingKey() const { return m_agora_signalingKey; }
    void setAgora_signalingKey(const QString &key) { m_agora_signalingKey = key; }
    QString yunXinToken() const { return m_yunXinToken; }
    void setYunXinToken(const QString &token) { m_yunXinToken = token; }
    QString roomid() const { return m_roomid; }
    void setRoomid(const QString &roomid) { m_roomid = roomid; }
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // A copy of the room's teacher record, so it stays valid whatever happens to the room.
    ZUVUserModel teacher() const { return m_teacher; }
    void setTeacher(const ZUVUserModel &teacher) { m_teacher = teacher; }
    QList<ZUVUserModel> students() const { return m_students; }
    void setStudents(const QList<ZUVUserModel> &students) { m_students = students; }

    // The engine while one is in use; null once it is destroyed.
    ZUVRtcEngine *agoraKit() const { return m_agoraKit; }
    // The tiles by user id; created empty on first read after a drop.
    ZUVVideoCanvasDictionary &videoCanvasDict();
    bool microphoneTest() const { return m_microphoneTest; }
    void setMicrophoneTest(bool running) { m_microphoneTest = running; }
    // The engine's own log file, in the documents folder.
    static QString engineLogFilePath();

    ZUVSignalingClient *signaling() const { return m_signaling.get(); }
    ZUVIMManager *imManager() const { return m_imManager; }
    // Where initializeSignaling gets its client; tests pass a fake. Empty: the relay client.
    void setSignalingClientFactory(SignalingClientFactory factory) { m_signalingFactory = std::move(factory); }
    // How the links of the next started transports are brought back; tests shorten the waits.
    void setLinkTiming(const ZUVLinkKeeper::Timing &timing) { m_linkTiming = timing; }
    // Whether the signaling link and the chat link are up (or not started).
    bool isSignalingLinkUp() const { return !m_signalingLink || !m_signalingLink->isDown(); }
    bool isChatLinkUp() const { return !m_chatLink || !m_chatLink->isDown(); }

    // Engine event callbacks.
    RemoteDidJoin remoteDidJoin() const { return m_remoteDidJoin; }
    void setRemoteDidJoin(RemoteDidJoin callback) { m_remoteDidJoin = std::move(callback); }
    RemoteDidOffline remoteDidOffline() const { return m_remoteDidOffline; }
    void setRemoteDidOffline(RemoteDidOffline callback) { m_remoteDidOffline = std::move(callback); }
    AudioVolume audioVolume() const { return m_audioVolume; }
    void setAudioVolume(AudioVolume callback) { m_audioVolume = std::move(callback); }
    NetworkQuality networkQuality() const { return m_networkQuality; }
    void setNetworkQuality(NetworkQuality callback) { m_networkQuality = std::move(callback); }
    AudioVolume testMicrophone() const { return m_testMicrophone; }
    void setTestMicrophone(AudioVolume callback) { m_testMicrophone = std::move(callback); }
    TestNetworkQuality testNetworkQuality() const { return m_testNetworkQuality; }
    void setTestNetworkQuality(TestNetworkQuality callback) { m_testNetworkQuality = std::move(callback); }
    AccountDidBanned accountDidBanned() const { return m_accountDidBanned; }
    void setAccountDidBanned(AccountDidBanned callback) { m_accountDidBanned = std::move(callback); }
    LinkNotice linkNotice() const { return m_linkNotice; }
    void setLinkNotice(LinkNotice callback) { m_linkNotice = std::move(callback); }

    // Class-control handlers, one per operation.
    SignalingResponse signaingResponseExit() const { return m_signaingResponseExit; }
    void setSignaingResponseExit(SignalingResponse callback) { m_signaingResponseExit = std::move(callback); }
    SignalingResponse signaingResponseWebPPTMessage() const { return m_signaingResponseWebPPTMessage; }
    void setSignaingResponseWebPPTMessage(SignalingResponse callback)
    {
        m_signaingResponseWebPPTMessage = std::move(callback);
    }
    SignalingResponse signaingResponseWebWhiteBoardMessage() const { return m_signaingResponseWebWhiteBoardMessage; }
    void setSignaingResponseWebWhiteBoardMessage(SignalingResponse callback)
    {
        m_signaingResponseWebWhiteBoardMessage = std::move(callback);
    }
    SignalingResponse signaingResponseSharedScreen() const { return m_signaingResponseSharedScreen; }
    void setSignaingResponseSharedScreen(SignalingResponse callback)
    {
        m_signaingResponseSharedScreen = std::move(callback);
    }
    SignalingResponse signaingResponseSharedStudent() const { return m_signaingResponseSharedStudent; }
    void setSignaingResponseSharedStudent(SignalingResponse callback)
    {
        m_signaingResponseSharedStudent = std::move(callback);
    }
    SignalingResponse signaingResponseSharedAllStudent() const { return m_signaingResponseSharedAllStudent; }
    void setSignaingResponseSharedAllStudent(SignalingResponse callback)
    {
        m_signaingResponseSharedAllStudent = std::move(callback);
    }
    SignalingResponse signaingResponseStudentShow() const { return m_signaingResponseStudentShow; }
    void setSignaingResponseStudentShow(SignalingResponse callback)
    {
        m_signaingResponseStudentShow = std::move(callback);
    }
    SignalingResponse signaingResponseMicrophone() const { return m_signaingResponseMicrophone; }
    void setSignaingResponseMicrophone(SignalingResponse callback)
    {
        m_signaingResponseMicrophone = std::move(callback);
    }
    SignalingResponse signaingResponseBrush() const { return m_signaingResponseBrush; }
    void setSignaingResponseBrush(SignalingResponse callback) { m_signaingResponseBrush = std::move(callback); }
    SignalingResponse signaingResponseCamera() const { return m_signaingResponseCamera; }
    void setSignaingResponseCamera(SignalingResponse callback) { m_signaingResponseCamera = std::move(callback); }
    SignalingResponse signaingResponseCoding() const { return m_signaingResponseCoding; }
    void setSignaingResponseCoding(SignalingResponse callback) { m_signaingResponseCoding = std::move(callback); }

    SignalingLoginSuccess signalingLoginSuccess() const { return m_signalingLoginSuccess; }
    void setSignalingLoginSuccess(SignalingLoginSuccess callback) { m_signalingLoginSuccess = std::move(callback); }
    SignalingLoginFailed signalingLoginFailed() const { return m_signalingLoginFailed; }
    void setSignalingLoginFailed(SignalingLoginFailed callback) { m_signalingLoginFailed = std::move(callback); }
    // Declared for listeners of the signaling log-out; the log-out event does not call it.
    SignalingLogout signalingLogout() const { return m_signalingLogout; }
    void setSignalingLogout(SignalingLogout callback) { m_signalingLogout = std::move(callback); }

    // Engine events (ZUVRtcEngineDelegate), on the GUI thread.
    void onFirstLocalVideoFrame(const QSize &size, int elapsedMs) override;
    void onRemoteUserJoined(quint64 uid, int elapsedMs) override;
    void onRemoteUserOffline(quint64 uid, int reason) override;
    void onRejoinedChannel(const QString &channel, quint64 uid, int elapsedMs) override;
    void onRemoteAudioMuted(bool muted, quint64 uid) override;
    void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume) override;
    void onLastmileQuality(ZUVRtcQuality quality) override;
    void onNetworkQuality(quint64 uid, ZUVRtcQuality txQuality, ZUVRtcQuality rxQuality) override;
    void onDeviceStateChanged(const QString &deviceId, ZUVRtcDeviceType type, ZUVRtcDeviceState state) override;
    void onConnectionBanned() override;

private:
    ZUVLiveVideoManager();
    ~ZUVLiveVideoManager() override;

    void dropClass();
    void storeTile(qint64 uid, ZUVVideoCanvasView *tile);
    void applySavedDevices();
    void destroyEngine();
    void endSignaling();

    struct DispatchRow;
    static const QList<DispatchRow> &dispatchTable();

    // The GUI-thread half of the dispatcher.
    void dispatch(
        ZUVSignalingModel signaling, const QString &account, const QString &text, ZUVClassControlRules::Line line);
    // The GUI-thread half of the peer path.
    void dispatchPeerMessage(ZUVSignalingModel signaling, const QString &account, const QString &text);
    void receiveChatroomMessages(const QList<ZUVIMMessage> &messages);
    void installSignalingCallbacks(qint64 ownUid);
    void installSendResultCallbacks(SendSuccess success, SendFailure faile);
    std::unique_ptr<ZUVLinkKeeper> makeLinkKeeper(const QString &name, ZUVLinkKeeper::Attempt attempt);
    void updateLinkNotice();
    // Tries once more to log in to the chat service and enter the room of `chatSession`.
    void rejoinChatroom(quint64 chatSession, const QString &account, const QString &token, const QString &roomId);
    bool isCurrentChatSession(quint64 chatSession) const { return chatSession == m_chatSession; }
    // A link of the running class had its log-in refused for good: the links stop and the class
    // ends as on a ban. Callers check that the link is still the class's.
    void endRefusedSession(const QString &link, int code);
    void endChatSession();

    QString m_agora_appID;
    QString m_agora_channelKey;
    QString m_agora_channelName;
    QString m_agora_signalingKey;
    QString m_yunXinToken;
    QString m_roomid;
    qint64 m_uid = 0;
    ZUVUserModel m_teacher;
    QList<ZUVUserModel> m_students;
    ZUVRtcEngine *m_agoraKit = nullptr;
    std::unique_ptr<ZUVVideoCanvasDictionary> m_videoCanvasDict;
    bool m_microphoneTest = false;
    // Between a start and its tear-down.
    bool m_inClass = false;
    // From the beginning of a tear-down to the next start: class control is obeyed no more.
    bool m_classEnded = false;
    // The session token of the class's sign-in, for the exit report that may go out after a
    // sign-out has cleared the stored one.
    QString m_sessionToken;

    std::unique_ptr<ZUVSignalingClient> m_signaling;
    SignalingClientFactory m_signalingFactory;
    ZUVIMManager *m_imManager = nullptr;
    // Each start of a transport, and its end, begins a new session; events of an older one are dropped.
    quint64 m_signalingSession = 0;
    quint64 m_chatSession = 0;
    std::unique_ptr<ZUVLinkKeeper> m_signalingLink;
    std::unique_ptr<ZUVLinkKeeper> m_chatLink;
    ZUVLinkKeeper::Timing m_linkTiming;
    bool m_linkNoticeShown = false;

    RemoteDidJoin m_remoteDidJoin;
    RemoteDidOffline m_remoteDidOffline;
    AudioVolume m_audioVolume;
    NetworkQuality m_networkQuality;
    AudioVolume m_testMicrophone;
    TestNetworkQuality m_testNetworkQuality;
    AccountDidBanned m_accountDidBanned;
    LinkNotice m_linkNotice;
    SignalingResponse m_signaingResponseExit;
    SignalingResponse m_signaingResponseWebPPTMessage;
    SignalingResponse m_signaingResponseWebWhiteBoardMessage;
    SignalingResponse m_signaingResponseSharedScreen;
    SignalingResponse m_signaingResponseSharedStudent;
    SignalingResponse m_signaingResponseSharedAllStudent;
    SignalingResponse m_signaingResponseStudentShow;
    SignalingResponse m_signaingResponseMicrophone;
    SignalingResponse m_signaingResponseBrush;
    SignalingResponse m_signaingResponseCamera;
    SignalingResponse m_signaingResponseCoding;
    SignalingLoginSuccess m_signalingLoginSuccess;
    SignalingLoginFailed m_signalingLoginFailed;
    SignalingLogout m_signalingLogout;
};
