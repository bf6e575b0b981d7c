/*
 * Counts how many new frames each watched participant's video delivers. Watching a uid binds a
 * surface to the engine, and a 20 ms timer compares each surface's current frame with the last one
 * counted. A second timer hands the count and the last size to the callback, then zeroes the
 * count. Both timers run only while some uid is watched; forgetting a uid, or destroying the
 * watch, unbinds its surface.
 */
#include "RemoteVideoWatch.h"

#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVVideoSurface.h"

namespace {

// Polling every 20 ms counts at most 50 distinct frames a second, so at most 100 in one 2000 ms
// report.
constexpr int kSamplePeriodMs = 20;

} // namespace

// State for one uid: the surface it owns, the cache key of the last counted frame, the frames
// counted since the last report, and the last frame's size.
struct RemoteVideoWatch::Watched
{
    std::unique_ptr<ZUVVideoSurface> surface = std::make_unique<ZUVVideoSurface>();
    qint64 lastFrameKey = 0;
    int frames = 0;
    QSize size;
};

RemoteVideoWatch::RemoteVideoWatch(ZUVRtcEngine *engine, Report report, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_report(std::move(report))
{
    m_sampler.setInterval(kSamplePeriodMs);
    connect(&m_sampler, &QTimer::timeout, this, &RemoteVideoWatch::sample);
    m_reporter.setInterval(kReportPeriodMs);
    connect(&m_reporter, &QTimer::timeout, this, &RemoteVideoWatch::sendReports);
}

RemoteVideoWatch::~RemoteVideoWatch()
{
    // Unbinds every uid so the engine is not left pointing at surfaces that are destroyed with
    // m_watched.
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        m_engine->setupRemoteVideo({it.key(), nullptr});
}

void RemoteVideoWatch::watch(quint64 uid)
{
    // operator[] inserts an empty pointer for a new uid. Watching a uid a second time keeps its
    // surface and its count, and only binds the surface again.
    auto &watched = m_watched[uid];
    if (!watched)
        watched = std::make_shared<Watched>();
    m_engine->setupRemoteVideo({uid, watched->surface.get()});
    m_sampler.start();
    m_reporter.start();
}

void RemoteVideoWatch::forget(quint64 uid)
{
    // For an unknown uid, remove returns 0, so the engine and the timers are left alone.
    if (!m_watched.remove(uid))
        return;
    m_engine->setupRemoteVideo({uid, nullptr});
    if (m_watched.isEmpty()) {
        m_sampler.stop();
        m_reporter.stop();
    }
}

void RemoteVideoWatch::sample()
{
    for (const auto &watched : std::as_const(m_watched)) {
        const QImage frame = watched->surface->currentFrame();
        // A null frame means nothing has arrived yet. An unchanged cache key means the same frame
        // was seen at an earlier sample.
        if (frame.isNull() || frame.cacheKey() == watched->lastFrameKey)
            continue;
        watched->lastFrameKey = frame.cacheKey();
        watched->size = frame.size();
        ++watched->frames;
    }
}

void RemoteVideoWatch::sendReports()
{
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        if (it.value()->frames == 0)
            continue;
        // std::exchange hands over the count and resets it to 0 in one step. The size is kept, so
        // the next report again carries the latest size.
        m_report(it.key(), std::exchange(it.value()->frames, 0), it.value()->size);
    }
}
