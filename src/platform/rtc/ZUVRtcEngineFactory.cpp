#include "ZUVRtcEngineFactory.h"

std::unique_ptr<ZUVRtcEngine> createDefaultRtcEngine(const QString &appId)
{
    Q_UNUSED(appId)
    return nullptr;
}
