/*
 * Declares a GMock mock of the audio/video engine and a scoped helper that puts a NiceMock of it
 * behind the engine factory. The factory lambda creates the mock when engine code first asks for
 * one, remembers a raw pointer to it, and records the delegate passed to setDelegate. Tests then
 * read engine() to set expectations and delegate() to raise events. The helper must outlive every
 * use of the factory, since the factory refers to it.
 */
#pragma once

#include "platform/rtc/ZUVRtcEngine.h"

#include <gmock/gmock.h>

// A GMock stand-in for the audio/video engine, for tests of what drives it. Install it with
// ZUVRtcEngine::setFactory; tests raise events by calling the delegate it was given.
class MockRtcEngine : public ZUVRtcEngine
{
public:
    // ScopedMockRtcEngine gives this a default action that stores the delegate; an EXPECT_CALL
    // with an action of its own replaces that, and delegate() then stays at its old value.
    MOCK_METHOD(void, setDelegate, (ZUVRtcEngineDelegate * delegate), (override));
    MOCK_METHOD(int, setVideoProfile, (int profile, bool swapWidthAndHeight), (override));
    MOCK_METHOD(int, enableVideo, (), (override));
    MOCK_METHOD(int, disableVideo, (), (override));
    MOCK_METHOD(int, monitorDeviceChange, (bool enabled), (override));
    MOCK_METHOD(int, enableDualStreamMode, (bool enabled), (override));
    MOCK_METHOD(int, setRemoteDefaultVideoStreamType, (ZUVRtcVideoStreamType type), (override));
    MOCK_METHOD(int, setParameters, (const QString &json), (override));
    MOCK_METHOD(int, setLogFile, (const QString &filePath), (override));
    MOCK_METHOD(int, setChannelProfile, (int profile), (override));
    MOCK_METHOD(int, setClientRole, (int role), (override));
    MOCK_METHOD(int, setAudioProfile, (int profile, int scenario), (override));
    MOCK_METHOD(int, adjustPlaybackSignalVolume, (int volume), (override));
    MOCK_METHOD(int, adjustRecordingSignalVolume, (int volume), (override));
    MOCK_METHOD(int, setupLocalVideo, (const std::optional<ZUVRtcVideoCanvas> &canvas), (override));
    MOCK_METHOD(int, setLocalRenderMode, (ZUVRtcRenderMode mode), (override));
    MOCK_METHOD(int, setupRemoteVideo, (const ZUVRtcVideoCanvas &canvas), (override));
    MOCK_METHOD(int, startPreview, (), (override));
    MOCK_METHOD(int, stopPreview, (), (override));
    MOCK_METHOD(int, enableAudioVolumeIndication, (int intervalMs, int smooth), (override));
    // Under NiceMock with no action this returns 0 and never calls joinSuccess, so code waiting
    // for the join must be answered by a test action.
    MOCK_METHOD(int, joinChannel,
        (const QString &token, const QString &channelName, const QString &info, quint64 uid,
            ZUVRtcJoinSuccess joinSuccess),
        (override));
    MOCK_METHOD(int, leaveChannel, (ZUVRtcLeaveDone leaveDone), (override));
    MOCK_METHOD(int, muteLocalAudioStream, (bool muted), (override));
    MOCK_METHOD(int, muteLocalVideoStream, (bool muted), (override));
    MOCK_METHOD(int, setRemoteVideoStream, (quint64 uid, ZUVRtcVideoStreamType type), (override));
    MOCK_METHOD(
        int, startScreenCapture, (quint64 windowId, int captureFreq, int bitRate, const QRect &rect), (override));
    MOCK_METHOD(int, stopScreenCapture, (), (override));
    // With no action the default is an empty list, as if the machine had no device of that type.
    MOCK_METHOD(QList<ZUVRtcDeviceInfo>, enumerateDevices, (ZUVRtcDeviceType type), (override));
    MOCK_METHOD(QString, deviceId, (ZUVRtcDeviceType type), (override));
    MOCK_METHOD(int, setDevice, (ZUVRtcDeviceType type, const QString &deviceId), (override));
    MOCK_METHOD(int, startRecordingDeviceTest, (int intervalMs), (override));
    MOCK_METHOD(int, stopRecordingDeviceTest, (), (override));
    MOCK_METHOD(int, startCaptureDeviceTest, (ZUVVideoSurface * view), (override));
    MOCK_METHOD(int, stopCaptureDeviceTest, (), (override));
    MOCK_METHOD(int, enableLastmileTest, (), (override));
    MOCK_METHOD(int, disableLastmileTest, (), (override));
};

// Installs a fresh NiceMock engine as the process's engine factory for the lifetime of a test;
// `engine()` is the mock once sharedEngine() has created it.
class ScopedMockRtcEngine
{
public:
    // The factory captures `this`, which is why copying is deleted and the destructor clears the
    // factory before the object goes away.
    ScopedMockRtcEngine()
    {
        ZUVRtcEngine::setFactory([this](const QString &) {
            // Each call of the factory makes a new mock and overwrites m_engine, so only the
            // latest engine is reachable through engine().
            auto engine = std::make_unique<testing::NiceMock<MockRtcEngine>>();
            m_engine = engine.get();
            // ON_CALL sets a default only; calls still count against any EXPECT_CALL a test adds.
            ON_CALL(*engine, setDelegate).WillByDefault([this](ZUVRtcEngineDelegate *d) { m_delegate = d; });
            return engine;
        });
    }
    // An empty factory leaves no factory pointing at this object once it is gone.
    ~ScopedMockRtcEngine() { ZUVRtcEngine::setFactory({}); }
    ScopedMockRtcEngine(const ScopedMockRtcEngine &) = delete;
    ScopedMockRtcEngine &operator=(const ScopedMockRtcEngine &) = delete;

    // Null until sharedEngine() has created the engine, and again after destroy().
    testing::NiceMock<MockRtcEngine> *engine() const { return ZUVRtcEngine::currentEngine() ? m_engine : nullptr; }
    // The delegate the engine was last given.
    ZUVRtcEngineDelegate *delegate() const { return m_delegate; }

private:
    // Not owning: the unique_ptr returned by the factory owns the mock, so this pointer is only
    // read while currentEngine() is non-null.
    testing::NiceMock<MockRtcEngine> *m_engine = nullptr;
    // Not owning and never cleared; it may point at a delegate that has since been destroyed.
    ZUVRtcEngineDelegate *m_delegate = nullptr;
};
