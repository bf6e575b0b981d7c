/*
 * Forwards device listing, device choice and device tests to the RTC engine held in m_agoraKit.
 * Each public playout, microphone and camera method only picks the device type and hands it to one
 * shared helper per operation, so the engine check and logging live in one place. The microphone
 * test also keeps m_microphoneTest in step with the begin and end calls, whether or not an engine
 * exists.
 */
#include "foundation/ZUVWrite.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/rtc/ZUVRtcEngine.h"

#include <QDebug>

// The device-test side of the live connection: device lists and choice, the microphone and
// camera tests and the last-mile probe. Without an engine the lists are empty and the tests
// do nothing but log.

namespace {

// The microphone test's report interval: long enough for a word spoken into it.
constexpr int kMicrophoneTestIntervalMs = 2500;

} // namespace

// ---- Device lists

QList<ZUVDeviceInfo> ZUVLiveVideoManager::enumerateDevicePlayout()
{
    return enumerateDevices(ZUVRtcDeviceType::Playout);
}

QList<ZUVDeviceInfo> ZUVLiveVideoManager::enumerateDeviceMicrophone()
{
    return enumerateDevices(ZUVRtcDeviceType::Recording);
}

QList<ZUVDeviceInfo> ZUVLiveVideoManager::enumerateDeviceCamera()
{
    return enumerateDevices(ZUVRtcDeviceType::Capture);
}

// Converts each engine description with ZUVDeviceInfo::deviceInfo, keeping the engine's order; a
// null engine gives an empty list rather than an error.
QList<ZUVDeviceInfo> ZUVLiveVideoManager::enumerateDevices(ZUVRtcDeviceType type)
{
    QList<ZUVDeviceInfo> devices;
    if (!m_agoraKit)
        return devices;
    for (const ZUVRtcDeviceInfo &description : m_agoraKit->enumerateDevices(type))
        devices.append(ZUVDeviceInfo::deviceInfo(description));
    return devices;
}

// ---- Current devices

QString ZUVLiveVideoManager::getDeviceIdPlayout()
{
    return getDeviceId(ZUVRtcDeviceType::Playout);
}

QString ZUVLiveVideoManager::getDeviceIdMicrophone()
{
    return getDeviceId(ZUVRtcDeviceType::Recording);
}

QString ZUVLiveVideoManager::getDeviceIdCamera()
{
    return getDeviceId(ZUVRtcDeviceType::Capture);
}

QString ZUVLiveVideoManager::getDeviceId(ZUVRtcDeviceType type)
{
    // With no engine the id is an empty string, and it is still logged, so the log shows that the
    // call was made.
    const QString deviceId = m_agoraKit ? m_agoraKit->deviceId(type) : QString();
    ZUVWrite::writeLog(QStringLiteral("agora -- getDeviceId:") + deviceId);
    return deviceId;
}

// ---- Device choice

void ZUVLiveVideoManager::setPlayoutWithDeviceId(const QString &deviceId)
{
    setDevice(ZUVRtcDeviceType::Playout, deviceId);
}

void ZUVLiveVideoManager::setMicrophoneWithDeviceId(const QString &deviceId)
{
    setDevice(ZUVRtcDeviceType::Recording, deviceId);
}

void ZUVLiveVideoManager::setCameraWithDeviceId(const QString &deviceId)
{
    setDevice(ZUVRtcDeviceType::Capture, deviceId);
}

void ZUVLiveVideoManager::setDevice(ZUVRtcDeviceType type, const QString &deviceId)
{
    // The result, ZUVRtcNotReady without an engine, only reaches the debug line below; callers get
    // nothing back and cannot see a failure.
    const int result = m_agoraKit ? m_agoraKit->setDevice(type, deviceId) : int(ZUVRtcNotReady);
    // Appended, not substituted: an id is shown as it is whatever it holds.
    ZUVWrite::writeLog(QStringLiteral("agora -- setDevice:") + deviceId);
    qDebug().noquote() << QStringLiteral("setvalue: %1 deviceId: ").arg(result) + deviceId;
}

// ---- Tests

void ZUVLiveVideoManager::beginTestMicrophone()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- beginTestMicrophone"));
    // The flag is set before the engine call and even with no engine, so it records the caller's
    // request, not whether a test is running.
    m_microphoneTest = true;
    if (m_agoraKit)
        m_agoraKit->startRecordingDeviceTest(kMicrophoneTestIntervalMs);
}

void ZUVLiveVideoManager::endTestMicrophone()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- endTestMicrophone"));
    // Cleared whether or not an engine exists, matching beginTestMicrophone, so a begin and end
    // pair always leaves the flag false.
    m_microphoneTest = false;
    if (m_agoraKit)
        m_agoraKit->stopRecordingDeviceTest();
}

// The view goes straight to the engine; nothing here keeps it.
void ZUVLiveVideoManager::beginCaptureDeviceTest(ZUVVideoSurface *view)
{
    ZUVWrite::writeLog(QStringLiteral("agora -- beginCaptureDeviceTest"));
    if (m_agoraKit)
        m_agoraKit->startCaptureDeviceTest(view);
}

void ZUVLiveVideoManager::endCaptureDeviceTest()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- endCaptureDeviceTest"));
    if (m_agoraKit)
        m_agoraKit->stopCaptureDeviceTest();
}

void ZUVLiveVideoManager::enableLastmileTest()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- enableLastmileTest"));
    if (m_agoraKit)
        m_agoraKit->enableLastmileTest();
}

void ZUVLiveVideoManager::disableLastmileTest()
{
    ZUVWrite::writeLog(QStringLiteral("agora -- disableLastmileTest"));
    if (m_agoraKit)
        m_agoraKit->disableLastmileTest();
}
