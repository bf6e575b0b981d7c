/*
 * Builds the default engine: a GStreamer engine for the given appId.
 */
#include "ZUVRtcEngineFactory.h"

#include "platform/rtc/ZUVGstRtcEngine.h"

std::unique_ptr<ZUVRtcEngine> createDefaultRtcEngine(const QString &appId)
{
    return std::make_unique<ZUVGstRtcEngine>(appId);
}
