/*
 * Hands the newest decoded frame from a media thread to the GUI thread. deliver stores the frame
 * under the mutex and posts a hand-over only when none is pending. handOver then takes the frame
 * out, clears the flag and shows the frame on the current surface.
 */
#include "ZUVRtcFrameSink.h"

#include <QCoreApplication>
#include <QMutexLocker>

void ZUVRtcFrameSink::setSurface(ZUVVideoSurface *surface)
{
    m_surface = surface;
}

void ZUVRtcFrameSink::deliver(const QImage &frame)
{
    {
        QMutexLocker locker(&m_mutex);
        m_latest = frame;
        // A hand-over is already queued and will pick up this newer frame, so the older one is
        // dropped.
        if (m_pending)
            return;
        m_pending = true;
    }
    // The weak reference skips the queued hand-over if the sink is gone by the time it runs.
    std::weak_ptr<ZUVRtcFrameSink> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto sink = weak.lock())
                sink->handOver();
        },
        Qt::QueuedConnection);
}

void ZUVRtcFrameSink::handOver()
{
    QImage frame;
    {
        QMutexLocker locker(&m_mutex);
        frame = std::move(m_latest);
        m_latest = QImage();
        m_pending = false;
    }
    if (m_surface && !frame.isNull())
        m_surface->showFrame(frame);
}
