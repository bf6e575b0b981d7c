/*
 * Drives the media engine for one class at a time. startLiveVideo clears the previous class and
 * binds the current room's ids and keys. It then registers the teacher's tile and the own tile by
 * uid, configures the engine and starts signaling and chat. quitLiveVideo leaves the channel, ends
 * signaling and chat, reports the exit and destroys the engine. Every event handler and most
 * switches check m_agoraKit first, so they do nothing once the engine is gone.
 */
#include "live/ZUVLiveVideoManager.h"

#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVConfigManager.h"
#include "foundation/ZUVConstants.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVVideoCanvasDictionary.h"
#include "platform/rtc/ZUVRtcEngine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

// The engine side of the live connection: room binding, tiles, engine set-up, switches, sharing,
// tear-down and the engine's events. The class-control side is in ZUVLiveVideoManagerClassControl.cpp,
// the device-test side in ZUVLiveVideoManagerDevices.cpp.

namespace {

// Every tile is drawn with the whole picture fitted into it.
constexpr uint kRenderModeFit = uint(ZUVRtcRenderMode::Fit);
// The low-quality stream that dual-stream mode sends beside the full one.
const QString kLowStreamParameters = QStringLiteral(
    R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})");
// Passed to enableAudioVolumeIndication: a report every 200 ms with a smoothing of 3.
constexpr int kVolumeReportIntervalMs = 200;
constexpr int kVolumeReportSmoothing = 3;
// Capture frequency and bit rate for the screen-sharing overloads that take none.
constexpr int kDefaultCaptureFreq = 15;
constexpr int kDefaultBitRate = 15;
// Keys under which the chosen device ids are kept; an empty value counts as no choice.
const QString kSelectedMicrophoneKey = QStringLiteral("Test_Selected_Microphone_id");
const QString kSelectedCameraKey = QStringLiteral("Test_Selected_Camera_id");

QString savedDeviceId(const QString &key)
{
    // An absent key gives an empty string, which the callers read as no saved device.
    return ZUVUserDefaults::getValueWithKey(key).toString();
}

std::shared_ptr<ZUVEnvironment> configuration()
{
    return ZUVConfigManager::shareManager().environment();
}

} // namespace

ZUVLiveVideoManager *ZUVLiveVideoManager::shareManager()
{
    // Initialised once, also when first asked for from several threads at the same time.
    static ZUVLiveVideoManager instance;
    return &instance;
}

ZUVLiveVideoManager::ZUVLiveVideoManager()
{
    // The signaling client's thread and the engine's pipelines must end while the application
    // still runs, not at static destruction.
    qAddPostRoutine([] {
        ZUVLiveVideoManager *manager = shareManager();
        manager->endSignaling();
        manager->destroyEngine();
        manager->m_videoCanvasDict.reset();
    });
}

ZUVLiveVideoManager::~ZUVLiveVideoManager() = default;

QString ZUVLiveVideoManager::agora_appID()
{
    // Filled from the compiled-in id only while empty; bindingRoomInfo with no room puts the
    // configured id in its place.
    if (m_agora_appID.isEmpty())
        m_agora_appID = QString::fromLatin1(kZUVRtcAppId);
    return m_agora_appID;
}

ZUVVideoCanvasDictionary &ZUVLiveVideoManager::videoCanvasDict()
{
    // Built on first use, and built anew after dropClass released it.
    if (!m_videoCanvasDict)
        m_videoCanvasDict = std::make_unique<ZUVVideoCanvasDictionary>();
    return *m_videoCanvasDict;
}

QString ZUVLiveVideoManager::engineLogFilePath()
{
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // Takes the last documents location, or the home folder when the platform reports none.
    const QString folder = documents.isEmpty() ? QDir::homePath() : documents.last();
    return QDir(folder).filePath(QStringLiteral("ZUVClassroom-media-engine.log"));
}

// ---- Room and tiles

void ZUVLiveVideoManager::bindingRoomInfo(const std::shared_ptr<ZUVRoomModel> &room)
{
    // With no room, the class fields fall back to empty values and uid 0. m_students is left alone
    // here; dropClass clears it.
    if (!room) {
        m_yunXinToken = QStringLiteral("");
        m_roomid = QStringLiteral("");
        m_agora_channelKey = QStringLiteral("");
        m_agora_signalingKey = QStringLiteral("");
        m_agora_channelName = QStringLiteral("agora_channelName");
        m_uid = 0;
        // No earlier class's teacher may steer this one.
        m_teacher = ZUVUserModel();
        // Stays for the rest of the process.
        m_agora_appID = configuration()->agoraAppId();
        return;
    }
    m_yunXinToken = room->yunXinToken();
    m_roomid = room->roomid();
    m_agora_channelKey = room->channel_key();
    m_agora_channelName = room->channel_name();
    m_agora_signalingKey = room->signaling_key();
    // The room's uid text is parsed as a decimal number, and text that does not parse gives 0.
    m_uid = room->uid().toLongLong();
    m_teacher = room->teacher();
    m_students = room->students();
}

ZUVRtcVideoCanvas ZUVLiveVideoManager::setupVideoCanvas(qint64 uid, ZUVVideoCanvasView *videoView, uint renderMode)
{
    ZUVRtcVideoCanvas canvas;
    canvas.uid = quint64(uid);
    // A null tile gives a canvas with no view.
    canvas.view = videoView ? videoView->contentView() : nullptr;
    canvas.renderMode = ZUVRtcRenderMode(renderMode);
    return canvas;
}

void ZUVLiveVideoManager::storeTile(qint64 uid, ZUVVideoCanvasView *tile)
{
    // A missing tile registers nothing, so no canvas exists under that uid.
    if (!tile)
        return;
    tile->setVideoCanvas(setupVideoCanvas(uid, tile, kRenderModeFit));
    // Registered without an Ownership argument, unlike the tiles onRemoteUserJoined creates as
    // Owned.
    videoCanvasDict().insert(quint64(uid), tile);
}

void ZUVLiveVideoManager::dropClass()
{
    m_students.clear();
    // Drops every tile registration at once; the next videoCanvasDict() call builds an empty
    // dictionary.
    m_videoCanvasDict.reset();
}

// ---- Start of a class

void ZUVLiveVideoManager::startLiveVideo(ZUVVideoCanvasView *teacherVideo, ZUVVideoCanvasView *studentVideo)
{
    // Begins with no tiles and no students, so nothing from an earlier class carries over.
    dropClass();
    m_classEnded = false;
    // Kept so that quitLiveVideo reports the exit with this session's token.
    m_sessionToken = ZUVUser::getToken();
    bindingRoomInfo(ZUVRoomManager::shareManager().room());
    const qint64 teacherUid = m_teacher.uid();
    storeTile(teacherUid, teacherVideo);
    // When the teacher is the own user, the local preview goes into the teacher's tile.
    if (teacherUid != m_uid)
        storeTile(m_uid, studentVideo);
    // Set before the engine is made, so quitLiveVideo still tears down when engine creation yields
    // nothing.
    m_inClass = true;
    // Engine first, then signaling, then chat.
    initializeAgoraEngine();
    initializeSignaling();
    initializeIM();
}

void ZUVLiveVideoManager::setupVideo()
{
    // A null result leaves m_agoraKit null, and every engine step below and in
    // initializeAgoraEngine is skipped.
    m_agoraKit = ZUVRtcEngine::sharedEngine(agora_appID(), this);
    if (!m_agoraKit)
        return;
    m_agoraKit->setVideoProfile(configuration()->agoraVideoProfile().toInt(), false);
    m_agoraKit->enableVideo();
    m_agoraKit->monitorDeviceChange(true);
    // Applied here, and again in initializeAgoraEngine after the preview has started.
    applySavedDevices();
}

void ZUVLiveVideoManager::applySavedDevices()
{
    const QString microphone = savedDeviceId(kSelectedMicrophoneKey);
    // With no saved id, the engine keeps its current device.
    if (!microphone.isEmpty())
        setMicrophoneWithDeviceId(microphone);
    const QString camera = savedDeviceId(kSelectedCameraKey);
    if (!camera.isEmpty())
        setCameraWithDeviceId(camera);
}

void ZUVLiveVideoManager::initializeAgoraEngine()
{
    // The own tile's canvas is read before the engine exists; without an own tile, the local video
    // is set up with no canvas.
    ZUVVideoCanvasView *ownTile = videoCanvasDict().tile(quint64(m_uid));
    const std::optional<ZUVRtcVideoCanvas> localCanvas = ownTile ? ownTile->videoCanvas() : std::nullopt;
    setupVideo();
    if (!m_agoraKit)
        return;
    m_agoraKit->enableDualStreamMode(true);
    // Remote users arrive on the low stream; setRemoteVideoStream can change that for a single
    // uid.
    m_agoraKit->setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType::Low);
    m_agoraKit->setParameters(kLowStreamParameters);
    enableAgoraLog();
    m_agoraKit->setChannelProfile(1);
    m_agoraKit->setClientRole(1);
    m_agoraKit->setupLocalVideo(localCanvas);
    m_agoraKit->setLocalRenderMode(ZUVRtcRenderMode::Fit);
    m_agoraKit->enableAudioVolumeIndication(kVolumeReportIntervalMs, kVolumeReportSmoothing);
    m_agoraKit->startPreview();
    applySavedDevices();
    // The channel is joined last, once local video, preview and devices are in place.
    joinChannel();
}

void ZUVLiveVideoManager::enableAgoraLog()
{
    if (m_agoraKit)
        m_agoraKit->setLogFile(engineLogFilePath());
}

void ZUVLiveVideoManager::joinChannel()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- joinChannel"));
    if (!m_agoraKit)
        return;
    m_agoraKit->joinChannel(m_agora_channelKey, m_agora_channelName, QString(), quint64(m_uid),
        [weakSelf = QPointer<ZUVLiveVideoManager>(this)](const QString &, quint64, int) {
            if (!weakSelf || !weakSelf->m_agoraKit)
                return;
            const auto environment = configuration();
            ZUVRtcEngine *engine = weakSelf->m_agoraKit;
            // Volumes and the audio profile from the configuration are applied only once the join
            // is reported.
            engine->adjustPlaybackSignalVolume(int(environment->play_volume()));
            engine->adjustRecordingSignalVolume(int(environment->record_volume()));
            engine->setAudioProfile(int(environment->audio_profile()), int(environment->audio_scenario()));
        });
}

// ---- Switches and sharing

void ZUVLiveVideoManager::openLocalAudioStream(bool open)
{
    ZUVWrite::writeLog(QStringLiteral("agora -- openLocalAudioStream"));
    if (m_agoraKit)
        m_agoraKit->muteLocalAudioStream(!open);
}

void ZUVLiveVideoManager::openLocalVideoStream(bool open)
{
    ZUVWrite::writeLog(QStringLiteral("agora -- openLocalVideoStream"));
    if (m_agoraKit)
        m_agoraKit->muteLocalVideoStream(!open);
}

void ZUVLiveVideoManager::setRemoteVideoStream(quint64 uid, int type)
{
    ZUVWrite::writeLog(QStringLiteral("agora -- setRemoteVideoStream"));
    if (m_agoraKit)
        m_agoraKit->setRemoteVideoStream(uid, ZUVRtcVideoStreamType(type));
}

int ZUVLiveVideoManager::sharedScreenWindowId(quint64 windowId)
{
    // All the sharing overloads end in sharedScreenCapture; the full-screen ones pass window id 0,
    // and an empty QRect means no region.
    return sharedScreenWindowId(windowId, kDefaultCaptureFreq, kDefaultBitRate);
}

int ZUVLiveVideoManager::sharedScreenWindowId(quint64 windowId, int captureFreq, int bitRate)
{
    return sharedScreenCapture(windowId, captureFreq, bitRate, QRect());
}

int ZUVLiveVideoManager::sharedScreenCapture(quint64 windowId, int captureFreq, int bitRate, const QRect &rect)
{
    // Without an engine nothing is shared, and the caller must not hear success.
    if (!m_agoraKit)
        return ZUVRtcNotReady;
    // Otherwise the engine's own return code goes back to the caller.
    return m_agoraKit->startScreenCapture(windowId, captureFreq, bitRate, rect);
}

int ZUVLiveVideoManager::sharedScreenCapture(quint64 windowId, const QRect &rect)
{
    return sharedScreenCapture(windowId, kDefaultCaptureFreq, kDefaultBitRate, rect);
}

int ZUVLiveVideoManager::sharedFullScreen()
{
    return sharedScreenCapture(0, kDefaultCaptureFreq, kDefaultBitRate, QRect());
}

int ZUVLiveVideoManager::sharedFullScreenCaptureFreq(int captureFreq, int bitRate)
{
    return sharedScreenCapture(0, captureFreq, bitRate, QRect());
}

int ZUVLiveVideoManager::sharedFullScreenCaptureFreq(int captureFreq, int bitRate, const QRect &rect)
{
    return sharedScreenCapture(0, captureFreq, bitRate, rect);
}

int ZUVLiveVideoManager::sharedFullScreenRect(const QRect &rect)
{
    return sharedScreenCapture(0, kDefaultCaptureFreq, kDefaultBitRate, rect);
}

int ZUVLiveVideoManager::stopScreenCapture()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- stopScreenCapture"));
    // Without an engine this returns the same not-ready code as a capture does.
    if (!m_agoraKit)
        return ZUVRtcNotReady;
    return m_agoraKit->stopScreenCapture();
}

// ---- Tear-down

void ZUVLiveVideoManager::quitLiveVideo(QuitCompletion completion)
{
    // A ban after a confirmed close, or a second close, finds the class already ended.
    if (!m_inClass)
        return;
    m_inClass = false;
    // Marks the class ended, where m_inClass only says that no class is running.
    m_classEnded = true;
    // The exit report names this class's room and teacher and goes with its session, even if a
    // new room arrives or the student is signed out before the chat client answers.
    const QString roomId = m_roomid;
    const QString teacherUid = QString::number(m_teacher.uid());
    const QString token = m_sessionToken;

    ZUVWrite::writeLog(QStringLiteral("agora -- quitLiveVideo"));
    if (m_agoraKit) {
        // The local video is detached from its canvas before the channel is left.
        m_agoraKit->setupLocalVideo(std::nullopt);
        m_agoraKit->leaveChannel([] { qDebug() << "LiveQuitLiveVideoEvent"; });
    }
    endSignaling();
    endChatSession();
    if (m_imManager) {
        // The exit report follows the chat client's answer whatever that answer is, because the
        // lambda ignores the error.
        m_imManager->exitChatroom(roomId, [roomId, teacherUid, token](const std::optional<ZUVIMError> &) {
            ZUVAPIService::exitChatRoom(roomId, teacherUid, token);
        });
    }
    if (m_agoraKit)
        m_agoraKit->stopPreview();
    destroyEngine();
    // Tiles are taken out of their parent widgets but stay registered until dropClass.
    for (ZUVVideoCanvasView *tile : videoCanvasDict().tiles())
        tile->setParent(nullptr);
    deallocVideo();
    // dropClass runs only when a completion is given; without one, the tiles stay registered until
    // the next startLiveVideo.
    if (completion) {
        completion(true);
        dropClass();
    }
}

void ZUVLiveVideoManager::endSignaling()
{
    ++m_signalingSession;
    m_signalingLink.reset();
    updateLinkNotice();
    if (!m_signaling)
        return;
    // Log out first, then destroy the client, then release the pointer.
    m_signaling->logout();
    m_signaling->destroy();
    m_signaling.reset();
}

void ZUVLiveVideoManager::destroyEngine()
{
    // The handle goes first, so nothing can reach a destroyed engine through it.
    m_agoraKit = nullptr;
    ZUVRtcEngine::destroy();
}

void ZUVLiveVideoManager::deallocVideo()
{
    // Video is disabled only while an engine is still held; ZUVRtcEngine::destroy() is called
    // either way.
    if (m_agoraKit)
        m_agoraKit->disableVideo();
    destroyEngine();
}

// ---- Engine events. The engine delivers them on the GUI thread and none once its destruction
// has begun; one that still finds no engine here is dropped all the same.

void ZUVLiveVideoManager::onFirstLocalVideoFrame(const QSize &, int)
{
    if (!m_agoraKit)
        return;
    // The own tile goes online at the first local frame.
    if (ZUVVideoCanvasView *tile = videoCanvasDict().tile(quint64(m_uid))) {
        tile->setType(0);
        tile->setOnline(true);
    }
    ZUVWrite::writeLog(QStringLiteral("agora -- 本地首帧"));
}

void ZUVLiveVideoManager::onRemoteUserJoined(quint64 uid, int)
{
    if (!m_agoraKit)
        return;
    qDebug().noquote() << QStringLiteral("远程首帧 有用户加入用户id（%1）").arg(uid);
    ZUVVideoCanvasView *tile = videoCanvasDict().tile(uid);
    // A uid without a tile gets a new one, so the handler below always has a tile to work with.
    if (!tile) {
        // Owned here until the class room places it.
        tile = new ZUVVideoCanvasView();
        tile->setVideoCanvas(setupVideoCanvas(qint64(uid), tile, kRenderModeFit));
        videoCanvasDict().insert(uid, tile, ZUVVideoCanvasDictionary::Ownership::Owned);
    }
    // A tile registered without a canvas gets one, so the dereference below has a value.
    if (!tile->videoCanvas())
        tile->setVideoCanvas(setupVideoCanvas(qint64(uid), tile, kRenderModeFit));
    m_agoraKit->setupRemoteVideo(*tile->videoCanvas());
    tile->setType(1);
    tile->setOnline(true);
    // The callback receives the tile, whether it was already registered or just made.
    if (m_remoteDidJoin)
        m_remoteDidJoin(uid, tile);
}

void ZUVLiveVideoManager::onRemoteUserOffline(quint64 uid, int)
{
    if (!m_agoraKit)
        return;
    // The tile stays registered and is only marked offline, ready for a rejoin.
    if (ZUVVideoCanvasView *tile = videoCanvasDict().tile(uid))
        tile->setOnline(false);
    if (m_remoteDidOffline)
        m_remoteDidOffline(uid);
}

void ZUVLiveVideoManager::onRejoinedChannel(const QString &, quint64 uid, int)
{
    if (!m_agoraKit)
        return;
    if (ZUVVideoCanvasView *tile = videoCanvasDict().tile(uid)) {
        tile->setType(1);
        tile->setOnline(true);
    }
}

void ZUVLiveVideoManager::onRemoteAudioMuted(bool muted, quint64 uid)
{
    if (!m_agoraKit)
        return;
    // closeMicrophone true means the microphone is live.
    if (ZUVVideoCanvasView *tile = videoCanvasDict().tile(uid))
        tile->setCloseMicrophone(!muted);
}

void ZUVLiveVideoManager::onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume)
{
    if (!m_agoraKit)
        return;
    // While the microphone test runs, volume reports belong to the test.
    if (m_microphoneTest) {
        // The recording test's first report ends it and goes to the device test alone.
        endTestMicrophone();
        // With no test callback set, this report is dropped entirely and m_audioVolume does not
        // receive it.
        if (!m_testMicrophone)
            return;
        m_testMicrophone(totalVolume, speakers);
    }
    if (m_audioVolume)
        m_audioVolume(totalVolume, speakers);
}

void ZUVLiveVideoManager::onLastmileQuality(ZUVRtcQuality quality)
{
    if (!m_agoraKit)
        return;
    // The quality is passed on as its underlying number.
    if (m_testNetworkQuality)
        m_testNetworkQuality(uint(quality));
}

void ZUVLiveVideoManager::onNetworkQuality(quint64 uid, ZUVRtcQuality txQuality, ZUVRtcQuality rxQuality)
{
    if (!m_agoraKit)
        return;
    if (m_networkQuality)
        m_networkQuality(uid, uint(txQuality), uint(rxQuality));
}

void ZUVLiveVideoManager::onDeviceStateChanged(const QString &deviceId, ZUVRtcDeviceType type, ZUVRtcDeviceState)
{
    if (!m_agoraKit)
        return;
    // Added or removed alike: the saved device is chosen again.
    if (type == ZUVRtcDeviceType::Recording) {
        const QString microphone = savedDeviceId(kSelectedMicrophoneKey);
        // Only a change to the saved device itself selects it again.
        if (!microphone.isEmpty() && deviceId == microphone)
            setMicrophoneWithDeviceId(microphone);
    } else if (type == ZUVRtcDeviceType::Capture) {
        const QString camera = savedDeviceId(kSelectedCameraKey);
        if (!camera.isEmpty() && deviceId == camera)
            setCameraWithDeviceId(camera);
    }
}

void ZUVLiveVideoManager::onConnectionBanned()
{
    if (!m_agoraKit)
        return;
    // The callback may close the class; quitLiveVideo's check on m_inClass makes a second close do
    // nothing.
    if (m_accountDidBanned)
        m_accountDidBanned();
}
