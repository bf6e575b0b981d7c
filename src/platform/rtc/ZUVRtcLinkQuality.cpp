/*
 * Grades a link's loss, round trip and jitter each against fixed bounds and keeps the worst grade;
 * worseQuality combines two grades, with unknown giving way to any measured one.
 */
#include "ZUVRtcLinkQuality.h"

#include <algorithm>
#include <array>

namespace {

// Upper bounds (exclusive) of grades 1..4 for one measure.
using Bounds = std::array<double, 4>;

// Returns 1 below the first bound, up to 4 below the last, and 5 otherwise; e.g. a 250 ms round
// trip against 100/200/400/800 gives 3.
int gradeFor(double value, const Bounds &bounds)
{
    for (size_t i = 0; i < bounds.size(); ++i) {
        if (value < bounds[i])
            return int(i) + 1;
    }
    return 5;
}

} // namespace

ZUVRtcQuality qualityForLink(const ZUVRtcLinkStats &stats)
{
    if (stats.packetsExpected <= 0)
        return ZUVRtcQuality::Unknown;
    // Loss is clamped into 0..expected, so a negative or excess count cannot push the percentage
    // out of range.
    const qint64 lost = std::clamp<qint64>(stats.packetsLost, 0, stats.packetsExpected);
    if (lost == stats.packetsExpected)
        return ZUVRtcQuality::Down;
    const double lossPercent = 100.0 * double(lost) / double(stats.packetsExpected);
    if (lossPercent >= 40)
        return ZUVRtcQuality::Down;
    int grade = gradeFor(lossPercent, {1, 3, 8, 15});
    if (stats.roundTripMs)
        grade = std::max(grade, gradeFor(*stats.roundTripMs, {100, 200, 400, 800}));
    if (stats.jitterMs)
        grade = std::max(grade, gradeFor(*stats.jitterMs, {20, 40, 80, 150}));
    return ZUVRtcQuality(grade);
}

ZUVRtcQuality worseQuality(ZUVRtcQuality a, ZUVRtcQuality b)
{
    if (a == ZUVRtcQuality::Unknown)
        return b;
    if (b == ZUVRtcQuality::Unknown)
        return a;
    return std::max(a, b);
}
