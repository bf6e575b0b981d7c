#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// One posted notification: its name, the object it concerns and extra details.
struct ZUVNotification
{
    QString name;
    QVariant object;
    QVariantMap userInfo;
};
