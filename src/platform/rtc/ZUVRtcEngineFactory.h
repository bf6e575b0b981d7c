#pragma once

#include "platform/rtc/ZUVRtcEngine.h"

// The real engine (GStreamer media through the class's media server), or null when it cannot start.
std::unique_ptr<ZUVRtcEngine> createDefaultRtcEngine(const QString &appId);
