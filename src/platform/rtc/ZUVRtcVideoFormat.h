#pragma once

#include <QString>

#include <optional>

// A video encoding's picture size, frame rate and target bit rate.
struct ZUVRtcVideoFormat
{
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int bitRateKbps = 0;

    bool operator==(const ZUVRtcVideoFormat &) const = default;
};

// The video profile numbers the engine accepts:
//
//   profile  size        fps  kbit/s        profile  size        fps  kbit/s
//     0      160x120     15     65            40     640x480     15    500
//    10      320x180     15    140            43     640x480     30    750
//    20      320x240     15    200            50     1280x720    15   1130
//    30      640x360     15    400            52     1280x720    30   1710
//    33      640x360     30    600            60     1920x1080   15   2080
//    37      480x360     30    490            62     1920x1080   30   3150
//    38      640x360     15    800  (default: a class picture, sharp text at modest cost)
//
// Swapping width and height turns a landscape profile into portrait.
std::optional<ZUVRtcVideoFormat> videoFormatForProfile(int profile, bool swapWidthAndHeight = false);
inline constexpr int kZUVRtcDefaultVideoProfile = 38;

// The low-quality stream sent beside the full one in dual-stream mode, as engine parameters set it
// ("che.video.lowBitRateStreamParameter": width, height, frameRate, bitRate). The default is
// 320x180 at 20 fps and 140 kbit/s.
ZUVRtcVideoFormat defaultLowStreamFormat();
// Reads the low stream's format from engine parameters text. Parameters it does not know are
// ignored; no value when the text is not a JSON object or the low stream's values are not
// positive whole numbers.
std::optional<ZUVRtcVideoFormat> lowStreamFormatFromParameters(const QString &json, const ZUVRtcVideoFormat &current);
