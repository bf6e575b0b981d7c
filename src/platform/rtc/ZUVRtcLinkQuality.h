#pragma once

#include "platform/rtc/ZUVRtcTypes.h"

#include <optional>

// What one measurement interval saw of a media link.
struct ZUVRtcLinkStats
{
    // Packets the far end should have received (or we should have) in the interval, and those lost.
    qint64 packetsExpected = 0;
    qint64 packetsLost = 0;
    std::optional<double> roundTripMs;
    std::optional<double> jitterMs;
};

// Maps a link's loss, round-trip time and jitter onto the engine's quality scale. Each measure is
// graded on its own and the worst grade wins:
//
//   grade           loss     round trip   jitter
//   1 excellent     < 1 %    < 100 ms     < 20 ms
//   2 good          < 3 %    < 200 ms     < 40 ms
//   3 poor          < 8 %    < 400 ms     < 80 ms
//   4 bad           < 15 %   < 800 ms     < 150 ms
//   5 very bad      < 40 %   any          any
//   6 down          40 % or more lost, or no packet in the interval
//
// An interval with nothing expected (no media yet) is 0, unknown.
ZUVRtcQuality qualityForLink(const ZUVRtcLinkStats &stats);

// The worse of two grades; unknown yields to any measured grade.
ZUVRtcQuality worseQuality(ZUVRtcQuality a, ZUVRtcQuality b);
