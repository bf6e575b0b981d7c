#pragma once

#include "platform/rtc/ZUVRtcEngineDelegate.h"
#include "platform/rtc/ZUVRtcTypes.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

// The audio/video engine: one per process. It publishes the own camera and microphone into a
// channel on the class's media server and shows and plays the other participants.
//
// Called on the GUI thread only. Events reach the delegate on the GUI thread through one queued
// hop (never from inside the call that caused them), and none once destruction has begun.
// Operations answer with a ZUVRtcResult code where they have one.
class ZUVRtcEngine
{
public:
    using Factory = std::function<std::unique_ptr<ZUVRtcEngine>(const QString &appId)>;

    virtual ~ZUVRtcEngine() = default;

    // The one engine of the process: created on first use with `appId`; while it exists, the same
    // engine is returned and only its delegate is replaced. The delegate is not owned.
    static ZUVRtcEngine *sharedEngine(const QString &appId, ZUVRtcEngineDelegate *delegate);
    // The engine if one exists, else null.
    static ZUVRtcEngine *currentEngine();
    // Destroys the one engine (no effect without one): every pipeline and device is released and
    // no event is delivered afterwards.
    static void destroy();
    // Replaces what sharedEngine() creates (tests install fakes); an empty factory restores the
    // real engine. Destroys the current engine.
    static void setFactory(Factory factory);

    virtual void setDelegate(ZUVRtcEngineDelegate *delegate) = 0;

    // --- Set-up ---
    virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
    virtual int enableVideo() = 0;
    virtual int disableVideo() = 0;
    virtual int monitorDeviceChange(bool enabled) = 0;
    virtual int enableDualStreamMode(bool enabled) = 0;
    virtual int setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType type) = 0;
    // Engine parameters as JSON text, e.g. the low stream's size, frame rate and bit rate.
    virtual int setParameters(const QString &json) = 0;
    virtual int setLogFile(const QString &filePath) = 0;
    // 0 communication, 1 live broadcasting.
    virtual int setChannelProfile(int profile) = 0;
    // 1 broadcaster (publishes), 2 audience.
    virtual int setClientRole(int role) = 0;
    virtual int setAudioProfile(int profile, int scenario) = 0;
    // 0..400, 100 unchanged.
    virtual int adjustPlaybackSignalVolume(int volume) = 0;
    virtual int adjustRecordingSignalVolume(int volume) = 0;

    // --- Video views ---
    // No canvas detaches the local video.
    virtual int setupLocalVideo(const std::optional<ZUVRtcVideoCanvas> &canvas) = 0;
    virtual int setLocalRenderMode(ZUVRtcRenderMode mode) = 0;
    virtual int setupRemoteVideo(const ZUVRtcVideoCanvas &canvas) = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;

    // Volume reports every `intervalMs` (0 or less stops them); `smooth` averages that many reports.
    virtual int enableAudioVolumeIndication(int intervalMs, int smooth) = 0;

    // --- Channel ---
    // `joinSuccess` runs once on the GUI thread when joined; a refused join reports onError.
    virtual int joinChannel(const QString &token, const QString &channelName, const QString &info, quint64 uid,
        ZUVRtcJoinSuccess joinSuccess) = 0;
    virtual int leaveChannel(ZUVRtcLeaveDone leaveDone) = 0;
    virtual int muteLocalAudioStream(bool muted) = 0;
    virtual int muteLocalVideoStream(bool muted) = 0;
    virtual int setRemoteVideoStream(quint64 uid, ZUVRtcVideoStreamType type) = 0;

    // Window capture replaces the camera in the published video while it runs. Window id 0 is the
    // whole screen; an empty rectangle the whole window. Frequency in frames a second, bit rate in kbit/s.
    // Without an X server, or for a window of an application not on the X11 platform, nothing is
    // captured and the answer is ZUVRtcNotSupported.
    virtual int startScreenCapture(quint64 windowId, int captureFreq, int bitRate, const QRect &rect) = 0;
    virtual int stopScreenCapture() = 0;

    // --- Devices ---
    virtual QList<ZUVRtcDeviceInfo> enumerateDevices(ZUVRtcDeviceType type) = 0;
    // Empty when there is no device of that type.
    virtual QString deviceId(ZUVRtcDeviceType type) = 0;
    virtual int setDevice(ZUVRtcDeviceType type, const QString &deviceId) = 0;

    // Measures the selected microphone: volume reports (uid 0) every `intervalMs` while it runs.
    virtual int startRecordingDeviceTest(int intervalMs) = 0;
    virtual int stopRecordingDeviceTest() = 0;
    // Shows the selected camera in `view` while it runs.
    virtual int startCaptureDeviceTest(ZUVVideoSurface *view) = 0;
    virtual int stopCaptureDeviceTest() = 0;
    // Measures the way to the media server: last-mile quality reports while it runs.
    virtual int enableLastmileTest() = 0;
    virtual int disableLastmileTest() = 0;
};
