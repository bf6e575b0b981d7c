/*
 * Maps dBFS levels linearly onto 0..255 and averages the last few per-report peaks.
 */
#include "ZUVRtcVolumeMeter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

int ZUVRtcVolumeMeter::volumeFromDecibels(double rmsDb)
{
    constexpr double floorDb = -60.0;
    if (std::isnan(rmsDb) || rmsDb <= floorDb)
        return 0;
    if (rmsDb >= 0)
        return 255;
    // For example, -30 dBFS gives (-30+60)/60×255 = 127.5, which rounds to 128.
    return int(std::lround((rmsDb - floorDb) / -floorDb * 255.0));
}

ZUVRtcVolumeMeter::ZUVRtcVolumeMeter(int smooth)
{
    setSmooth(smooth);
}

void ZUVRtcVolumeMeter::setSmooth(int smooth)
{
    m_smooth = std::max(1, smooth);
    while (m_recent.size() > m_smooth)
        m_recent.removeFirst();
}

void ZUVRtcVolumeMeter::addLevel(double rmsDb)
{
    if (std::isnan(rmsDb))
        return;
    // The first level after a report replaces the previous report's peak rather than being
    // compared with it.
    m_loudest = m_heard ? std::max(m_loudest, rmsDb) : rmsDb;
    m_heard = true;
}

int ZUVRtcVolumeMeter::takeReport()
{
    m_recent.append(m_heard ? volumeFromDecibels(m_loudest) : 0);
    m_heard = false;
    // With smooth 3 and reports of 255, 0 and 0, the result is lround(85) = 85.
    while (m_recent.size() > m_smooth)
        m_recent.removeFirst();
    const int sum = std::accumulate(m_recent.cbegin(), m_recent.cend(), 0);
    return int(std::lround(double(sum) / double(m_recent.size())));
}
