#include "live/ZUVDeviceInfo.h"

#include "platform/rtc/ZUVRtcTypes.h"

#include <QDebug>

ZUVDeviceInfo ZUVDeviceInfo::deviceInfo(const ZUVRtcDeviceInfo &description)
{
    const qint64 type = static_cast<qint64>(description.type);
    // One substitution pass: a name or id that holds "%1" is shown as it is.
    qDebug().noquote() << QStringLiteral("name:%1, Id: %2, type：%3")
                              .arg(description.deviceName, description.deviceId, QString::number(type));
    ZUVDeviceInfo info;
    info.setIndex(description.index);
    info.setType(type);
    info.setDeviceId(description.deviceId);
    info.setDeviceName(description.deviceName);
    return info;
}
