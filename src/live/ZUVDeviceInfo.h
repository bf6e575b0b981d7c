#pragma once

#include <QString>
#include <QtGlobal>

struct ZUVRtcDeviceInfo;

// One audio or video device as the media engine lists it. A plain value: the device test keeps
// its own lists, marks entries in them and hands copies to the chooser.
class ZUVDeviceInfo
{
public:
    // The engine's device types the client uses (the engine's type 2 is not).
    enum DeviceType : qint64 {
        RecordingDevice = 0, // microphone
        PlayoutDevice = 1, // speaker
        CaptureDevice = 3, // camera
    };

    // A record of one device of the engine's list, unmarked, announced on the console.
    static ZUVDeviceInfo deviceInfo(const ZUVRtcDeviceInfo &description);

    // The engine's id of the device: what a saved choice stores.
    QString deviceId() const { return m_deviceId; }
    void setDeviceId(const QString &deviceId) { m_deviceId = deviceId; }
    // The name shown to the user.
    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &deviceName) { m_deviceName = deviceName; }
    // The device's position in the engine's list.
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // A DeviceType value as the engine gave it.
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }
    // The row the user picked, or the engine's current device: the chooser shows it ticked.
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    // The engine's current device when the device test looked.
    bool defaultDevice() const { return m_defaultDevice; }
    void setDefaultDevice(bool defaultDevice) { m_defaultDevice = defaultDevice; }

    bool operator==(const ZUVDeviceInfo &other) const = default;

private:
    QString m_deviceId;
    QString m_deviceName;
    int m_index = 0;
    qint64 m_type = RecordingDevice;
    bool m_selected = false;
    bool m_defaultDevice = false;
};
