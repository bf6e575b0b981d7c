#pragma once

#include "support/ToolProcess.h"

// tools/rtc-publisher as the other participant of a media test.
class RtcPublisherProcess : public ToolProcess
{
public:
    bool start(
        const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        return ToolProcess::start(QStringLiteral(ZUV_RTC_PUBLISHER_PATH), arguments, environment);
    }
};
