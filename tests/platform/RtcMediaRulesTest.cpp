/*
 * Table-driven tests of the RTC helpers that need no engine or pipeline. They map profile numbers
 * to video formats and read the low-stream format from a parameters JSON text. They also grade
 * link statistics, combine quality grades, scale and smooth microphone levels, parse channel keys
 * and room numbers, and list the media sections of an SDP offer. Each expectation is a literal
 * value, so the tables double as a specification of the mappings.
 */
#include "platform/rtc/ZUVRtcChannelKey.h"
#include "platform/rtc/ZUVRtcLinkQuality.h"
#include "platform/rtc/ZUVRtcPeer.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"
#include "platform/rtc/ZUVRtcVolumeMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RtcVideoProfile, MapsProfileNumbersOntoSizeRateAndBitRate)
{
    struct Case
    {
        int profile;
        ZUVRtcVideoFormat format;
    };
    // Each format lists width, height, frame rate and bit rate; profiles 30 and 38 share 640x360
    // at 15 fps but differ in bit rate, 400 against 800.
    const Case cases[] {
        {0, {160, 120, 15, 65}},
        {10, {320, 180, 15, 140}},
        {30, {640, 360, 15, 400}},
        {37, {480, 360, 30, 490}},
        {38, {640, 360, 15, 800}},
        {50, {1280, 720, 15, 1130}},
        {62, {1920, 1080, 30, 3150}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(videoFormatForProfile(c.profile), c.format) << c.profile;
    EXPECT_EQ(videoFormatForProfile(kZUVRtcDefaultVideoProfile), (ZUVRtcVideoFormat {640, 360, 15, 800}));
    // The second argument swaps width and height, giving a portrait 360x640 with the same rate and
    // bit rate.
    EXPECT_EQ(videoFormatForProfile(38, true), (ZUVRtcVideoFormat {360, 640, 15, 800}));
    // Unknown numbers, including negative ones and gaps such as 1 and 39, give an empty result.
    for (int unknown : {-1, 1, 39, 1000})
        EXPECT_FALSE(videoFormatForProfile(unknown)) << unknown;
}

TEST(RtcEngineParameters, ReadsTheLowStreamFormat)
{
    const ZUVRtcVideoFormat current = defaultLowStreamFormat();
    EXPECT_EQ(current, (ZUVRtcVideoFormat {320, 180, 20, 140}));
    // The second argument is what is returned when the text doesn't concern the low stream; {1, 1,
    // 1, 1} shows the text's own values take precedence.
    EXPECT_EQ(lowStreamFormatFromParameters(
                  R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})",
                  {1, 1, 1, 1}),
        (ZUVRtcVideoFormat {320, 180, 20, 140}));
    EXPECT_EQ(lowStreamFormatFromParameters(
                  R"({"che.video.lowBitRateStreamParameter":{"width":160,"height":90,"frameRate":10,"bitRate":60}})",
                  current),
        (ZUVRtcVideoFormat {160, 90, 10, 60}));
    // Parameters of other concerns leave the low stream as it was.
    EXPECT_EQ(lowStreamFormatFromParameters(R"({"che.audio.something":true})", current), current);

    // Each refused text gives an empty result rather than the current format: empty text, non-JSON
    // text, a non-object, a non-object value, a missing bitRate, or a negative, fractional, quoted
    // or oversized number.
    const char *refused[] {
        "",
        "not json",
        "[1,2]",
        R"({"che.video.lowBitRateStreamParameter":"320x180"})",
        R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20}})",
        R"({"che.video.lowBitRateStreamParameter":{"width":-320,"height":180,"frameRate":20,"bitRate":140}})",
        R"({"che.video.lowBitRateStreamParameter":{"width":320.5,"height":180,"frameRate":20,"bitRate":140}})",
        R"({"che.video.lowBitRateStreamParameter":{"width":"320","height":180,"frameRate":20,"bitRate":140}})",
        R"({"che.video.lowBitRateStreamParameter":{"width":99999,"height":180,"frameRate":20,"bitRate":140}})",
    };
    for (const char *text : refused)
        EXPECT_FALSE(lowStreamFormatFromParameters(QString::fromUtf8(text), current)) << text;
}

TEST(RtcLinkQuality, GradesTheWorstOfLossRoundTripAndJitter)
{
    struct Case
    {
        ZUVRtcLinkStats stats;
        ZUVRtcQuality quality;
    };
    // Stats are expected packets, lost packets, then round trip and jitter, which may be absent.
    // Loss alone grades 0% Excellent, 2% Good, 20% VeryBad and 40% Down. Worse delay or jitter can
    // lower the grade, and nothing expected gives Unknown.
    const Case cases[] {
        {{0, 0, {}, {}}, ZUVRtcQuality::Unknown},
        {{100, 0, 5.0, 1.0}, ZUVRtcQuality::Excellent},
        {{100, 0, {}, {}}, ZUVRtcQuality::Excellent},
        {{100, 2, 5.0, 1.0}, ZUVRtcQuality::Good},
        {{100, 0, 150.0, 1.0}, ZUVRtcQuality::Good},
        {{100, 0, 5.0, 60.0}, ZUVRtcQuality::Poor},
        {{100, 5, 500.0, 1.0}, ZUVRtcQuality::Bad},
        {{100, 20, 5.0, 1.0}, ZUVRtcQuality::VeryBad},
        {{100, 0, 2000.0, 500.0}, ZUVRtcQuality::VeryBad},
        {{100, 40, 5.0, 1.0}, ZUVRtcQuality::Down},
        {{100, 100, {}, {}}, ZUVRtcQuality::Down},
        // More lost than expected (counters out of step) is all lost, not a negative share.
        {{10, 50, {}, {}}, ZUVRtcQuality::Down},
        {{100, -5, {}, {}}, ZUVRtcQuality::Excellent},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qualityForLink(c.stats), c.quality)
            << c.stats.packetsExpected << " expected, " << c.stats.packetsLost << " lost";
}

TEST(RtcLinkQuality, WorseQualityLetsUnknownYield)
{
    // Unknown yields to any known grade; otherwise the worse grade wins, and two Unknowns stay
    // Unknown.
    EXPECT_EQ(worseQuality(ZUVRtcQuality::Unknown, ZUVRtcQuality::Good), ZUVRtcQuality::Good);
    EXPECT_EQ(worseQuality(ZUVRtcQuality::Poor, ZUVRtcQuality::Unknown), ZUVRtcQuality::Poor);
    EXPECT_EQ(worseQuality(ZUVRtcQuality::Poor, ZUVRtcQuality::Down), ZUVRtcQuality::Down);
    EXPECT_EQ(worseQuality(ZUVRtcQuality::Unknown, ZUVRtcQuality::Unknown), ZUVRtcQuality::Unknown);
}

TEST(RtcVolumeMeter, ScalesDecibelsOntoZeroTo255)
{
    const double silence = -std::numeric_limits<double>::infinity();
    // Levels at or below -60 dB, as well as -infinity and NaN, read 0, and 0 dB or louder reads
    // 255. Between them the scale is linear: -30 dB gives 30/60 × 255 = 127.5, which rounds to
    // 128.
    const std::pair<double, int> cases[] {
        {silence, 0}, {std::nan(""), 0}, {-700, 0}, {-60, 0}, {-30, 128}, {-15, 191}, {0, 255}, {6, 255}};
    for (const auto &[db, volume] : cases)
        EXPECT_EQ(ZUVRtcVolumeMeter::volumeFromDecibels(db), volume) << db;
}

TEST(RtcVolumeMeter, ReportsTheLoudestLevelAveragedOverTheLastReports)
{
    // Reports average the last three intervals. Example: [255], then [255, 128] giving 192, then
    // [255, 128, 0], then [128, 0, 0], then all zero.
    ZUVRtcVolumeMeter meter(3);
    meter.addLevel(-60);
    meter.addLevel(0); // the loudest of the interval counts
    EXPECT_EQ(meter.takeReport(), 255);
    meter.addLevel(-30);
    EXPECT_EQ(meter.takeReport(), (255 + 128 + 1) / 2);
    // An interval without any level is silence.
    EXPECT_EQ(meter.takeReport(), (255 + 128 + 0 + 1) / 3);
    EXPECT_EQ(meter.takeReport(), (128 + 0 + 0 + 1) / 3);
    EXPECT_EQ(meter.takeReport(), 0);

    // A window of 0 behaves like 1, so each report is just the loudest level of its own interval.
    ZUVRtcVolumeMeter unsmoothed(0); // less than one report means one
    unsmoothed.addLevel(-30);
    EXPECT_EQ(unsmoothed.takeReport(), 128);
    EXPECT_EQ(unsmoothed.takeReport(), 0);
}

TEST(RtcChannelKey, ReadsBothSignedTokens)
{
    // A key is JSON with non-empty string fields "token" and "room_token"; a missing field, an
    // empty token, a number or a non-object text is refused.
    const auto key = ZUVRtcChannelKey::parse(R"({"token":"1,janus,janus.plugin.videoroom:c2ln","room_token":"r"})");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->apiToken, QStringLiteral("1,janus,janus.plugin.videoroom:c2ln"));
    EXPECT_EQ(key->roomToken, QStringLiteral("r"));

    for (const char *text : {"", "c59aaa7c9e244afc7f6ebf9a8c6d6ad0", "[]", R"({"token":"a"})",
             R"({"token":"","room_token":"r"})", R"({"token":1,"room_token":"r"})"})
        EXPECT_FALSE(ZUVRtcChannelKey::parse(QString::fromUtf8(text))) << text;
}

TEST(RtcChannelKey, ChannelNameIsTheRoomNumber)
{
    // A channel name must be positive decimal digits only; the 16-digit value reads back exactly,
    // while the 17-digit name below is refused.
    EXPECT_EQ(roomFromChannelName(QStringLiteral("1001")), 1001u);
    EXPECT_EQ(roomFromChannelName(QStringLiteral("9007199254740991")), 9007199254740991u);
    for (const char *name : {"", "0", "lesson1001", "-5", "10 01", "12345678901234567", "agora_channelName"})
        EXPECT_FALSE(roomFromChannelName(QString::fromUtf8(name))) << name;
}

TEST(RtcPeer, ListsTheMediaSectionsOfAnOffer)
{
    // Three m= sections; each listed pair is the section's media type and its a=mid value, in
    // offer order, whatever other attributes the section has.
    const QString sdp = QStringLiteral("v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                                       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=sendonly\r\na=mid:audio0\r\n"
                                       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\n"
                                       "m=video 9 UDP/TLS/RTP/SAVPF 97\r\na=rtpmap:97 VP8/90000\r\na=mid:video2\r\n");
    const QList<QPair<QString, QString>> expected {
        {QStringLiteral("audio"), QStringLiteral("audio0")},
        {QStringLiteral("video"), QStringLiteral("video1")},
        {QStringLiteral("video"), QStringLiteral("video2")},
    };
    EXPECT_EQ(ZUVRtcPeer::mediaSections(sdp), expected);
    EXPECT_TRUE(ZUVRtcPeer::mediaSections(QString()).isEmpty());
}

} // namespace
