/*
 * Reports the running application's version as every message's version.
 */
#include "live/ZUVSignalingModel.h"

#include <QCoreApplication>

QString ZUVSignalingModel::opVersion() const
{
    return QCoreApplication::applicationVersion();
}
