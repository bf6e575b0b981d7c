#include "platform/rtc/ZUVRtcAudioProfile.h"
#include "platform/rtc/ZUVRtcCapture.h"
#include "platform/rtc/ZUVRtcDeviceList.h"
#include "platform/rtc/ZUVRtcPlayback.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

TEST(RtcAudioProfile, VoiceProcessingIsOnForTalkingAndOffForHighQualityMusic)
{
    struct Case
    {
        int profile;
        int scenario;
        bool processing;
    };
    const Case cases[] {
        {2, 4, true}, // a class
        {0, 0, true},
        {1, 2, true},
        {3, 5, true},
        {4, 0, false},
        {5, 3, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(voiceProcessingForAudioProfile(c.profile, c.scenario), c.processing)
            << c.profile << "/" << c.scenario;
        EXPECT_TRUE(isValidAudioProfile(c.profile, c.scenario));
    }
    for (const auto &[profile, scenario] : {std::pair {-1, 0}, {6, 0}, {0, -1}, {0, 6}})
        EXPECT_FALSE(isValidAudioProfile(profile, scenario)) << profile << "/" << scenario;
}

TEST(RtcPlayback, HoldsTheEchoProbeOnlyWithVoiceProcessing)
{
    ZUVRtcPlayback playback(nullptr, true);
    EXPECT_TRUE(playback.containsElementOf("audiomixer"));
    EXPECT_TRUE(playback.containsElementOf("webrtcechoprobe"));
    const QString firstProbe = playback.echoProbeName();
    EXPECT_FALSE(firstProbe.isEmpty());

    const auto input = playback.addInput();
    ASSERT_TRUE(playback.start());
    playback.setOutput(nullptr, false);
    EXPECT_FALSE(playback.containsElementOf("webrtcechoprobe"));
    EXPECT_TRUE(playback.echoProbeName().isEmpty());
    EXPECT_TRUE(playback.containsElementOf("appsrc")) << "an input survives a new output";

    playback.setOutput(nullptr, true);
    EXPECT_TRUE(playback.containsElementOf("webrtcechoprobe"));
    EXPECT_NE(playback.echoProbeName(), firstProbe) << "each probe has a name of its own";
}

// The test microphones with and without processing: the elements are there or not, and the
// processed tone stays audible (the noise suppressor must not take a steady tone for noise to
// remove), while silence stays silent (the gain control must not lift it).
TEST(RtcCapture, VoiceProcessingKeepsTheTestToneAudibleAndSilenceSilent)
{
    qputenv("ZUV_RTC_TEST_DEVICES", "1");
    ZUVRtcDeviceList devices;
    struct Case
    {
        const char *what;
        const char *microphone;
        bool processing;
        double minDb;
        double maxDb;
    };
    const Case cases[] {
        {"tone, processed", ZUVRtcDeviceList::kTestToneId, true, -30, 0},
        {"tone, unprocessed", ZUVRtcDeviceList::kTestToneId, false, -30, 0},
        {"silence, processed", ZUVRtcDeviceList::kTestSilenceId, true, -1000, -60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZUVRtcPlayback playback(nullptr, c.processing);
        ASSERT_TRUE(playback.start());
        ZUVRtcCapture capture(ZUVRtcCapture::Kind::Audio,
            devices.createElement(ZUVRtcDeviceType::Recording, QLatin1String(c.microphone)), {},
            playback.echoProbeName());
        EXPECT_EQ(capture.containsElementOf("webrtcdsp"), c.processing);
        QList<double> levels;
        QObject::connect(&capture, &ZUVRtcCapture::levelMeasured, [&](double db) { levels.append(db); });
        QString failure;
        QObject::connect(&capture, &ZUVRtcCapture::failed, [&](const QString &reason) { failure = reason; });
        ASSERT_TRUE(capture.start());
        // A second of sound: long enough for the gain control and the suppressor to settle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= 25 || !failure.isEmpty(); }, 10000));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        const auto settled = levels.mid(levels.size() - 5);
        for (double db : settled) {
            EXPECT_GE(db, c.minDb);
            EXPECT_LE(db, c.maxDb);
        }
    }
    qunsetenv("ZUV_RTC_TEST_DEVICES");
}

} // namespace

namespace {

// The microphone picks up what the speaker plays (here: the same tone, as a loudspeaker would give
// it back): the processing takes much of it out of what we send. The playback runs a while before
// the microphone starts, as it does when a participant is heard before we speak.
TEST(RtcCapture, EchoOfThePlaybackIsTakenOutOfTheMicrophone)
{
    qputenv("ZUV_RTC_TEST_DEVICES", "1");
    ZUVRtcDeviceList devices;
    const auto tone = [&] { return devices.createElement(ZUVRtcDeviceType::Recording, ZUVRtcDeviceList::kTestToneId); };
    ZUVRtcPlayback playback(nullptr, true);
    ASSERT_TRUE(playback.start());
    const auto input = playback.addInput();
    ZUVRtcCapture farEnd(ZUVRtcCapture::Kind::Audio, tone(), {});
    farEnd.setMediaTarget(input->element());
    ASSERT_TRUE(farEnd.start());
    QTest::qWait(500);

    ZUVRtcCapture microphone(ZUVRtcCapture::Kind::Audio, tone(), {}, playback.echoProbeName());
    QList<double> levels;
    QObject::connect(&microphone, &ZUVRtcCapture::levelMeasured, [&](double db) { levels.append(db); });
    ASSERT_TRUE(microphone.start());
    // The mean of the last second, once three seconds are measured.
    const auto lastSecond = [&] {
        if (levels.size() < 60)
            return 0.0;
        const QList<double> settled = levels.mid(levels.size() - 20);
        return std::accumulate(settled.cbegin(), settled.cend(), 0.0) / double(settled.size());
    };
    // The tone alone, processed, reads about -18 dB (see above); its echo taken out, well below.
    // The canceller first finds the echo's delay: a few seconds, longer on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastSecond() < -21.0; }, 30000))
        << "the echo still reads " << lastSecond() << " dB after 30 s";
    EXPECT_GT(lastSecond(), -200.0) << "no measurement";
    qunsetenv("ZUV_RTC_TEST_DEVICES");
}

} // namespace
