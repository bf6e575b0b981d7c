#pragma once

#include "platform/rtc/ZUVRtcTypes.h"

#include <QList>
#include <QObject>

typedef struct _GstElement GstElement;
typedef struct _GstDeviceMonitor GstDeviceMonitor;

// The machine's cameras, microphones and speakers as GStreamer's device monitor sees them, each
// with an id that stays the same across runs, plus, when ZUV_RTC_TEST_DEVICES=1, built-in test
// devices listed first: a moving test-pattern camera, a test-tone microphone, a silent microphone
// (what the tone switches to) and a null speaker.
class ZUVRtcDeviceList : public QObject
{
    Q_OBJECT

public:
    static constexpr char kTestCameraId[] = "zuv-test-camera";
    static constexpr char kTestToneId[] = "zuv-test-tone";
    static constexpr char kTestSilenceId[] = "zuv-test-silence";
    static constexpr char kNullSpeakerId[] = "zuv-null-speaker";

    explicit ZUVRtcDeviceList(QObject *parent = nullptr);
    ~ZUVRtcDeviceList() override;

    QList<ZUVRtcDeviceInfo> devices(ZUVRtcDeviceType type);
    bool contains(ZUVRtcDeviceType type, const QString &deviceId);
    // A new element for the device (a source, or for speakers a sink); null when it is unknown.
    GstElement *createElement(ZUVRtcDeviceType type, const QString &deviceId);

    // Device added/removed events while on.
    void setMonitoring(bool enabled);

    static bool testDevicesEnabled();

signals:
    void deviceChanged(const QString &deviceId, ZUVRtcDeviceType type, ZUVRtcDeviceState state);

private:
    struct Callbacks;
    friend struct Callbacks;
    void ensureMonitor();

    GstDeviceMonitor *m_monitor = nullptr;
    bool m_notify = false;
};
