#pragma once

#include "platform/rtc/ZUVVideoSurface.h"

#include <QImage>
#include <QMutex>
#include <QPointer>

#include <memory>

// Carries decoded frames from a media thread to a video surface. The media thread only swaps in
// the newest frame; the surface gets it on the GUI thread, at most one hand-over pending at a
// time, so a slow GUI drops frames instead of queuing them. A surface that goes away is skipped.
class ZUVRtcFrameSink : public std::enable_shared_from_this<ZUVRtcFrameSink>
{
public:
    static std::shared_ptr<ZUVRtcFrameSink> create() { return std::shared_ptr<ZUVRtcFrameSink>(new ZUVRtcFrameSink); }

    // GUI thread. Null stops the showing; the old surface keeps its last frame.
    void setSurface(ZUVVideoSurface *surface);
    // Any thread.
    void deliver(const QImage &frame);

private:
    ZUVRtcFrameSink() = default;
    void handOver();

    QMutex m_mutex;
    QImage m_latest;
    bool m_pending = false;
    QPointer<ZUVVideoSurface> m_surface; // read and written on the GUI thread only
};
