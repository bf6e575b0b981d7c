/*
 * Looks up engine video profile numbers in a fixed table and reads the low stream's format from
 * engine parameters JSON. When a parameter leaves the low stream out, the current format is kept.
 * Unknown or malformed input gives no value rather than a guessed format.
 */
#include "ZUVRtcVideoFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace {

// Lookups match the profile number exactly, so a number between entries, such as 35, finds
// nothing.
constexpr std::array kProfiles {
    std::pair {0, ZUVRtcVideoFormat {160, 120, 15, 65}},
    std::pair {10, ZUVRtcVideoFormat {320, 180, 15, 140}},
    std::pair {20, ZUVRtcVideoFormat {320, 240, 15, 200}},
    std::pair {30, ZUVRtcVideoFormat {640, 360, 15, 400}},
    std::pair {33, ZUVRtcVideoFormat {640, 360, 30, 600}},
    std::pair {37, ZUVRtcVideoFormat {480, 360, 30, 490}},
    std::pair {38, ZUVRtcVideoFormat {640, 360, 15, 800}},
    std::pair {40, ZUVRtcVideoFormat {640, 480, 15, 500}},
    std::pair {43, ZUVRtcVideoFormat {640, 480, 30, 750}},
    std::pair {50, ZUVRtcVideoFormat {1280, 720, 15, 1130}},
    std::pair {52, ZUVRtcVideoFormat {1280, 720, 30, 1710}},
    std::pair {60, ZUVRtcVideoFormat {1920, 1080, 15, 2080}},
    std::pair {62, ZUVRtcVideoFormat {1920, 1080, 30, 3150}},
};

// A positive whole number no larger than `limit`, from a JSON value.
std::optional<int> positiveInt(const QJsonValue &value, int limit)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Fractions and out-of-range values are rejected before the cast. For example, 2.5 fails
    // because qint64(2.5) is 2, and 0 fails the lower bound.
    if (d < 1 || d > limit || d != double(qint64(d)))
        return std::nullopt;
    return int(d);
}

} // namespace

std::optional<ZUVRtcVideoFormat> videoFormatForProfile(int profile, bool swapWidthAndHeight)
{
    for (const auto &[number, format] : kProfiles) {
        if (number != profile)
            continue;
        ZUVRtcVideoFormat result = format;
        // For example, 640x360 becomes 360x640; the frame rate and bit rate stay the same.
        if (swapWidthAndHeight)
            std::swap(result.width, result.height);
        return result;
    }
    return std::nullopt;
}

ZUVRtcVideoFormat defaultLowStreamFormat()
{
    return {320, 180, 20, 140};
}

std::optional<ZUVRtcVideoFormat> lowStreamFormatFromParameters(const QString &json, const ZUVRtcVideoFormat &current)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue low = document.object().value(QStringLiteral("che.video.lowBitRateStreamParameter"));
    // A missing key leaves the caller's format as it is, but a key that is present and not an
    // object is an error.
    if (low.isUndefined())
        return current;
    if (!low.isObject())
        return std::nullopt;
    const QJsonObject o = low.toObject();
    const auto width = positiveInt(o.value(QStringLiteral("width")), 3840);
    const auto height = positiveInt(o.value(QStringLiteral("height")), 2160);
    const auto frameRate = positiveInt(o.value(QStringLiteral("frameRate")), 60);
    const auto bitRate = positiveInt(o.value(QStringLiteral("bitRate")), 10000);
    // One bad field rejects the whole set instead of mixing it with `current`.
    if (!width || !height || !frameRate || !bitRate)
        return std::nullopt;
    return ZUVRtcVideoFormat {*width, *height, *frameRate, *bitRate};
}
