#include "live/ZUVDeviceInfo.h"

#include <QDebug>

ZUVDeviceInfo ZUVDeviceInfo::deviceInfo(int index, qint64 type, const QString &deviceId, const QString &deviceName)
{
    qDebug().noquote() << QStringLiteral("name:%1, Id: %2, type：%3").arg(deviceName, deviceId, QString::number(type));
    ZUVDeviceInfo info;
    info.setIndex(index);
    info.setType(type);
    info.setDeviceId(deviceId);
    info.setDeviceName(deviceName);
    return info;
}
