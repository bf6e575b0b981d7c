#pragma once

#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVRtcFrameSink.h"
#include "platform/rtc/ZUVRtcPlayback.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"
#include "platform/rtc/ZUVRtcVolumeMeter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

typedef struct _GstElement GstElement;
class ZUVJanusClient;
class ZUVRtcCapture;
class ZUVRtcDeviceList;
class ZUVRtcLastmileProbe;
class ZUVRtcPeer;

// The engine on GStreamer webrtcbin and the Janus VideoRoom media server. A channel is a room; a
// user id is the participant's publisher id in it. Our camera and microphone go out through one
// publisher connection, and each other publisher comes in through a subscriber connection of its own.
//
// Reports:
// - volume: every interval set by enableAudioVolumeIndication, one entry per remote publisher and
//   uid 0 for ourselves (0 while our audio is muted), 0..255 from the RMS level; the total is the
//   louder of our own entry and the mixed playback of all the others.
// - remote audio muted: a participant's microphone state travels as the description of its audio
//   stream ("muted" or "live"); the server announces the publisher to the room again whenever its
//   descriptions change.
//
// Remote audio is mixed into one playback on the chosen speaker. Voice processing (echo
// cancellation against that playback, noise suppression, automatic gain) runs on the microphone
// unless the audio profile asks for untouched sound (ZUVRtcAudioProfile.h).
// - network quality: every 2 s, uid 0 with our sending link (tx) and the worst receiving link
//   (rx); each remote uid with the link we receive it over as tx (their sending side as we see it)
//   and rx unknown (0). Grades: ZUVRtcLinkQuality.h.
class ZUVGstRtcEngine : public QObject, public ZUVRtcEngine
{
    Q_OBJECT

public:
    // The media server's address: ZUV_SFU_URL, else ws://127.0.0.1:8188/.
    static QUrl serverUrl();

    explicit ZUVGstRtcEngine(QString appId, QObject *parent = nullptr);
    ~ZUVGstRtcEngine() override;

    void setDelegate(ZUVRtcEngineDelegate *delegate) override;
    int setVideoProfile(int profile, bool swapWidthAndHeight) override;
    int enableVideo() override;
    int disableVideo() override;
    int monitorDeviceChange(bool enabled) override;
    int enableDualStreamMode(bool enabled) override;
    int setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType type) override;
    int setParameters(const QString &json) override;
    int setLogFile(const QString &filePath) override;
    int setChannelProfile(int profile) override;
    int setClientRole(int role) override;
    int setAudioProfile(int profile, int scenario) override;
    int adjustPlaybackSignalVolume(int volume) override;
    int adjustRecordingSignalVolume(int volume) override;
    int setupLocalVideo(const std::optional<ZUVRtcVideoCanvas> &canvas) override;
    int setLocalRenderMode(ZUVRtcRenderMode mode) override;
    int setupRemoteVideo(const ZUVRtcVideoCanvas &canvas) override;
    int startPreview() override;
    int stopPreview() override;
    int enableAudioVolumeIndication(int intervalMs, int smooth) override;
    int joinChannel(const QString &token, const QString &channelName, const QString &info, quint64 uid,
        ZUVRtcJoinSuccess joinSuccess) override;
    int leaveChannel(ZUVRtcLeaveDone leaveDone) override;
    int muteLocalAudioStream(bool muted) override;
    int muteLocalVideoStream(bool muted) override;
    int setRemoteVideoStream(quint64 uid, ZUVRtcVideoStreamType type) override;
    int startScreenCapture(quint64 windowId, int captureFreq, int bitRate, const QRect &rect) override;
    int stopScreenCapture() override;
    QList<ZUVRtcDeviceInfo> enumerateDevices(ZUVRtcDeviceType type) override;
    QString deviceId(ZUVRtcDeviceType type) override;
    int setDevice(ZUVRtcDeviceType type, const QString &deviceId) override;
    int startRecordingDeviceTest(int intervalMs) override;
    int stopRecordingDeviceTest() override;
    int startCaptureDeviceTest(ZUVVideoSurface *view) override;
    int stopCaptureDeviceTest() override;
    int enableLastmileTest() override;
    int disableLastmileTest() override;

private:
    struct RemoteUser
    {
        QString audioMid;
        QString highMid;
        QString lowMid; // empty when the user sends one video stream
        std::unique_ptr<ZUVRtcPlayback::Input> playbackInput; // outlives the peer that feeds it
        std::unique_ptr<ZUVRtcPeer> peer;
        qint64 handle = 0;
        QString videoSubMid; // our mid of their video in the subscription
        QString videoSourceMid; // their mid we currently receive
        ZUVRtcVolumeMeter meter;
        ZUVRtcQuality quality = ZUVRtcQuality::Unknown;
        bool audioMuted = false;
        bool resubscribe = false; // its subscription went with a lost connection
    };
    struct ScreenShare
    {
        quint64 windowId = 0;
        int frameRate = 15;
        int bitRateKbps = 0;
        QRect rect;
    };

    // Hands an event to the delegate on a later turn of the GUI thread's loop, unless destruction
    // has begun by then.
    template<typename Fn>
    void deliver(Fn fn);
    // Runs `fn` on a later turn of the GUI thread's loop unless destruction has begun by then.
    void later(std::function<void()> fn);
    void log(const QString &line) const;
    int elapsedSinceJoin() const;

    QString chosenDevice(ZUVRtcDeviceType type);
    bool publishing() const { return m_publisher != nullptr; }
    void updateVideoCapture();
    void updateAudioCapture();
    GstElement *createVideoSource();
    // A new sink for the chosen speaker; null for the null speaker.
    GstElement *createSpeaker();
    ZUVRtcPlayback &playback();
    // The playback goes with the last participant and the microphone.
    void releasePlaybackWhenIdle();

    void openSession();
    void onSessionReady();
    // The connection was lost or refused: a join fails; a joined channel is rejoined.
    void onSessionLost(const QString &reason);
    // Stops the media of a channel whose connection was lost, keeping who is in it.
    void suspendChannel();
    // The rejoin failed: the channel is left and its participants are offline for us.
    void giveUpRejoining(const QString &reason);
    void dropSession();
    void onJoined(const QJsonObject &answer);
    void startPublishing();
    void onPluginEvent(qint64 handle, const QJsonObject &data);
    void addPublishers(const QJsonArray &publishers);
    void readStreams(RemoteUser &user, const QJsonObject &publisher);
    void subscribe(quint64 uid);
    void removeRemoteUser(quint64 uid, int reason);
    QString wantedVideoMid(quint64 uid) const;
    std::shared_ptr<ZUVRtcFrameSink> remoteSink(quint64 uid);
    // Our microphone's state goes to the room as our audio stream's description.
    QJsonObject audioDescription() const;
    void announceAudioMuted();
    static bool publisherAudioMuted(const QJsonObject &publisher);
    void failChannel(ZUVRtcError error, const QString &reason);
    void closeChannel();

    void reportVolumes();
    void reportRecordingTest();
    void measureNetwork();
    void reportNetwork();

    ZUVRtcEngineDelegate *m_delegate = nullptr;
    bool m_destroying = false;
    std::unique_ptr<ZUVRtcDeviceList> m_devices;
    QString m_logFile;

    // Settings.
    ZUVRtcVideoFormat m_format;
    ZUVRtcVideoFormat m_lowFormat;
    bool m_videoEnabled = false;
    bool m_dualStream = false;
    ZUVRtcVideoStreamType m_remoteDefaultStream = ZUVRtcVideoStreamType::High;
    int m_channelProfile = 0;
    int m_clientRole = 1;
    int m_playbackVolume = 100;
    int m_recordingVolume = 100;
    bool m_audioMuted = false;
    bool m_videoMuted = false;
    bool m_previewing = false;
    std::map<ZUVRtcDeviceType, QString> m_chosenDevices;
    std::optional<ScreenShare> m_screen;

    // Local capture and its viewers.
    std::unique_ptr<ZUVRtcCapture> m_videoCapture;
    QString m_videoCaptureKey;
    std::unique_ptr<ZUVRtcCapture> m_audioCapture;
    QString m_audioCaptureKey;
    bool m_voiceProcessing = true;
    // Every remote participant's audio, mixed on the speaker.
    std::unique_ptr<ZUVRtcPlayback> m_playback;
    std::shared_ptr<ZUVRtcFrameSink> m_localSink;
    std::shared_ptr<ZUVRtcFrameSink> m_testSink;
    bool m_firstLocalFrameReported = false;
    QHash<quint64, std::shared_ptr<ZUVRtcFrameSink>> m_remoteSinks;
    QHash<quint64, ZUVRtcVideoStreamType> m_remoteStreamTypes;

    // The channel.
    std::unique_ptr<ZUVJanusClient> m_janus;
    QString m_channel;
    quint64 m_room = 0;
    QString m_apiToken;
    QString m_roomToken;
    quint64 m_requestedUid = 0;
    quint64 m_uid = 0;
    qint64 m_privateId = 0;
    qint64 m_ownHandle = 0;
    QString m_ownAudioMid;
    bool m_joined = false;
    ZUVRtcJoinSuccess m_joinSuccess;
    QElapsedTimer m_joinClock;
    std::unique_ptr<ZUVRtcPeer> m_publisher;
    ZUVRtcQuality m_publisherQuality = ZUVRtcQuality::Unknown;
    std::map<quint64, RemoteUser> m_remoteUsers;
    bool m_rejoining = false;
    int m_rejoinAttempts = 0;
    QTimer m_rejoinTimer;
    QTimer m_rejoinDeadline;

    // Reports.
    QTimer m_volumeTimer;
    int m_volumeIntervalMs = 0;
    int m_volumeSmooth = 1;
    ZUVRtcVolumeMeter m_ownMeter;
    ZUVRtcVolumeMeter m_mixMeter;
    QTimer m_recordingTestTimer;
    ZUVRtcVolumeMeter m_recordingTestMeter;
    bool m_recordingTest = false;
    QTimer m_networkTimer;
    std::unique_ptr<ZUVRtcLastmileProbe> m_lastmileProbe;
};
