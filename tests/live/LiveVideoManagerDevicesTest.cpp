/*
 * Runs the shared live video manager on a real engine whose built-in test devices are switched on
 * by an environment variable, covering device listing, choosing, the microphone test, the camera
 * test, the last-mile probe, and behaviour without an engine. Each test redirects the daily log
 * into a temporary directory and compares its lines, so what gets logged is part of the checked
 * behaviour. SetUp clears saved device choices and builds the engine; TearDown stops the tests,
 * drops callbacks and frees the engine, because the manager outlives each test. A separate test
 * runs the same paths against a private PulseAudio server.
 */
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "support/PingAnsweringServer.h"
#include "support/PrivatePulseAudio.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The daily log's lines, without the date and time.
QStringList logLines()
{
    QFile file(ZUVWrite::filePath());
    // With no log file yet, for example when nothing has been logged, the result is an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // SkipEmptyParts drops the empty piece after the final newline; section(' ', 2) keeps
    // everything from the third space-separated field on, so "d t agora -- x y" becomes "agora --
    // x y".
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        lines.append(line.section(' ', 2));
    return lines;
}

// The device-test side of the live connection on the real engine with its built-in test
// devices (a test-pattern camera, a test-tone and a silent microphone, a null speaker).
class LiveVideoManagerDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        ZUVWrite::setupFilePath(logDir.path(), "log.txt");
        // Must be set before setupVideo, which creates the engine that reads it.
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        ZUVRtcEngine::setFactory({});
        // With no saved choice, the current devices start as the first listed ones; the choosing
        // test relies on this when it expects zuv-test-tone first.
        ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Microphone_id");
        ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Camera_id");
        manager()->setupVideo();
        // A fatal failure here stops the test body from running at all.
        ASSERT_NE(manager()->agoraKit(), nullptr);
    }

    void TearDown() override
    {
        // Stops any running probe and device test before the engine is freed, and drops callbacks
        // whose lambdas capture the finished test's locals.
        manager()->disableLastmileTest();
        manager()->deallocVideo();
        manager()->setTestMicrophone(nullptr);
        manager()->setTestNetworkQuality(nullptr);
        manager()->setMicrophoneTest(false);
        qunsetenv("ZUV_RTC_TEST_DEVICES");
        // Set only by the last-mile test; removing it keeps it from reaching later tests.
        qunsetenv("ZUV_SFU_URL");
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    QTemporaryDir logDir;
};

TEST_F(LiveVideoManagerDevicesTest, ListsEachKindAsTheEngineDoesWithItsType)
{
    struct Case
    {
        ZUVRtcDeviceType type;
        // The manager's list method for this kind, called through a member pointer.
        QList<ZUVDeviceInfo> (ZUVLiveVideoManager::*list)();
        // Recording gives 0, Playout 1 and Capture 3, the same numbers the device record tests
        // expect.
        qint64 expectedType;
        QString firstId;
    };
    const Case cases[] = {
        {ZUVRtcDeviceType::Recording, &ZUVLiveVideoManager::enumerateDeviceMicrophone, 0, "zuv-test-tone"},
        {ZUVRtcDeviceType::Playout, &ZUVLiveVideoManager::enumerateDevicePlayout, 1, "zuv-null-speaker"},
        {ZUVRtcDeviceType::Capture, &ZUVLiveVideoManager::enumerateDeviceCamera, 3, "zuv-test-camera"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedType);
        const QList<ZUVRtcDeviceInfo> engineList = manager()->agoraKit()->enumerateDevices(c.type);
        const QList<ZUVDeviceInfo> devices = (manager()->*c.list)();
        ASSERT_FALSE(devices.isEmpty());
        // The manager's list must have the engine's length and, checked item by item below, its
        // order.
        ASSERT_EQ(devices.size(), engineList.size());
        EXPECT_EQ(devices.first().deviceId(), c.firstId);
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const ZUVDeviceInfo &device = devices.at(i);
            EXPECT_EQ(device.type(), c.expectedType);
            EXPECT_EQ(device.index(), engineList.at(i).index);
            EXPECT_EQ(device.deviceId(), engineList.at(i).deviceId);
            EXPECT_EQ(device.deviceName(), engineList.at(i).deviceName);
            EXPECT_FALSE(device.selected());
            EXPECT_FALSE(device.defaultDevice());
        }
        // The generic list for a type must equal the kind-specific one.
        EXPECT_EQ(manager()->enumerateDevices(c.type), devices);
    }
    // Listing writes nothing to the daily log.
    EXPECT_TRUE(logLines().isEmpty()) << qPrintable(logLines().join('\n'));
}

TEST_F(LiveVideoManagerDevicesTest, ChoosingADeviceSelectsItAndLogsItsId)
{
    // Every get and every set writes one log line, in call order, as the expected list below
    // shows.
    EXPECT_EQ(manager()->getDeviceIdMicrophone(), QStringLiteral("zuv-test-tone"));
    manager()->setMicrophoneWithDeviceId(QStringLiteral("zuv-test-silence"));
    EXPECT_EQ(manager()->getDeviceIdMicrophone(), QStringLiteral("zuv-test-silence"));
    EXPECT_EQ(manager()->getDeviceIdCamera(), QStringLiteral("zuv-test-camera"));
    manager()->setPlayoutWithDeviceId(QStringLiteral("zuv-null-speaker"));
    EXPECT_EQ(manager()->getDeviceIdPlayout(), QStringLiteral("zuv-null-speaker"));
    // An id the engine does not know changes nothing but is logged all the same.
    manager()->setMicrophoneWithDeviceId(QStringLiteral("%1 no-such-device"));
    EXPECT_EQ(manager()->getDeviceIdMicrophone(), QStringLiteral("zuv-test-silence"));

    // Eight lines for eight calls: five gets and three sets, including the rejected one.
    EXPECT_EQ(logLines(),
        (QStringList {
            "agora -- getDeviceId:zuv-test-tone",
            "agora -- setDevice:zuv-test-silence",
            "agora -- getDeviceId:zuv-test-silence",
            "agora -- getDeviceId:zuv-test-camera",
            "agora -- setDevice:zuv-null-speaker",
            "agora -- getDeviceId:zuv-null-speaker",
            "agora -- setDevice:%1 no-such-device",
            "agora -- getDeviceId:zuv-test-silence",
        }));
}

TEST_F(LiveVideoManagerDevicesTest, MicrophoneTestHandsOverExactlyItsFirstReport)
{
    QList<int> totals;
    QList<QList<ZUVRtcSpeakerVolume>> speakers;
    QElapsedTimer clock;
    // Stays -1 until the first report arrives.
    qint64 firstReportAfterMs = -1;
    manager()->setTestMicrophone([&](int total, const QList<ZUVRtcSpeakerVolume> &list) {
        if (totals.isEmpty())
            firstReportAfterMs = clock.elapsed();
        totals.append(total);
        speakers.append(list);
    });

    clock.start();
    manager()->beginTestMicrophone();
    EXPECT_TRUE(manager()->microphoneTest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !totals.isEmpty(); }, 6000));
    // The first report must arrive between 2.3 and 4 seconds after the test starts.
    EXPECT_GE(firstReportAfterMs, 2300);
    EXPECT_LE(firstReportAfterMs, 4000);
    // The test tone is audible, so the total must be positive; the speaker entry uses uid 0.
    EXPECT_GT(totals.first(), 0); // the test tone
    ASSERT_EQ(speakers.first().size(), 1);
    EXPECT_EQ(speakers.first().first().uid, 0u);
    // The first report itself ends the test, and that end is logged just as an explicit end would
    // be.
    EXPECT_FALSE(manager()->microphoneTest());

    // The first report ended the test: no second one comes.
    QTest::qWait(3000);
    EXPECT_EQ(totals.size(), 1);
    EXPECT_EQ(logLines(), (QStringList {"agora -- beginTestMicrophone", "agora -- endTestMicrophone"}));
}

TEST_F(LiveVideoManagerDevicesTest, MicrophoneTestEndedBeforeItsReportHandsOverNothing)
{
    int reports = 0;
    manager()->setTestMicrophone([&](int, const QList<ZUVRtcSpeakerVolume> &) { ++reports; });
    manager()->beginTestMicrophone();
    // One second is well before the earliest allowed report time checked above, so the end comes
    // before any report.
    QTest::qWait(1000);
    manager()->endTestMicrophone();
    EXPECT_FALSE(manager()->microphoneTest());
    // The wait runs past the latest allowed report time, so a report that slipped through would be
    // seen.
    QTest::qWait(3000);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(logLines(), (QStringList {"agora -- beginTestMicrophone", "agora -- endTestMicrophone"}));
}

TEST_F(LiveVideoManagerDevicesTest, CameraTestDrawsTheMovingPictureIntoTheGivenView)
{
    ZUVVideoSurface view;
    // Given a size so that the grabbed picture is not empty.
    view.resize(400, 300);
    manager()->beginCaptureDeviceTest(&view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFrame(); }, 5000));
    const QImage first = view.grab().toImage();
    // A second picture that differs from the first shows the camera image is moving.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.grab().toImage() != first; }, 5000));
    // Saved to the build's test output directory for inspection; nothing is checked against it.
    view.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/live-camera-test.png"));
    // The engine's first-frame event writes its own line in between; on a busy machine it comes
    // after the first picture is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().contains(QStringLiteral("agora -- 本地首帧")); }, 5000))
        << "the engine reported no first frame";

    manager()->endCaptureDeviceTest();
    // Waits out frames already on their way, then the picture must not change over the next 300
    // ms.
    QTest::qWait(200);
    const QImage last = view.grab().toImage();
    QTest::qWait(300);
    EXPECT_EQ(view.grab().toImage(), last);
    const QStringList lines = logLines();
    // Only the first and last lines are fixed, because the first-frame line can fall anywhere
    // between them.
    EXPECT_EQ(lines.first(), QStringLiteral("agora -- beginCaptureDeviceTest")) << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines.last(), QStringLiteral("agora -- endCaptureDeviceTest")) << qPrintable(lines.join('\n'));
}

TEST_F(LiveVideoManagerDevicesTest, LastmileProbeReportsQualitiesUntilDisabled)
{
    struct Case
    {
        const char *name;
        bool serverAnswers;
    };
    for (const Case c : {Case {"answering server", true}, Case {"nothing listening", false}}) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case; in the unanswered case it listens but the probe is sent to
        // port 1 instead.
        PingAnsweringServer server;
        ASSERT_TRUE(server.listen());
        // Port 1: nothing listens there.
        qputenv("ZUV_SFU_URL", c.serverAnswers ? server.url() : QByteArray("ws://127.0.0.1:1/"));
        QList<uint> qualities;
        manager()->setTestNetworkQuality([&](uint quality) { qualities.append(quality); });

        manager()->enableLastmileTest();
        // At least two reports within 8 seconds show that the probe keeps reporting rather than
        // answering once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qualities.size() >= 2; }, 8000));
        // Every quality stays within 0 to 6, and 6 is the value expected when nothing answers.
        for (uint quality : qualities)
            EXPECT_LE(quality, 6u);
        if (c.serverAnswers) {
            // Pings reaching the server show that the probe used ZUV_SFU_URL, and a reachable
            // server must give better than down.
            EXPECT_GT(server.pings, 0);
            EXPECT_LT(qualities.last(), 6u);
        } else {
            EXPECT_EQ(qualities.last(), 6u); // down
        }

        manager()->disableLastmileTest();
        const qsizetype reports = qualities.size();
        // No new report may arrive in 2.5 seconds after disabling.
        QTest::qWait(2500);
        EXPECT_EQ(qualities.size(), reports);
        // Dropped here because the lambda captures qualities, which ends with this loop pass.
        manager()->setTestNetworkQuality(nullptr);
    }
    // One enable and one disable for each of the two cases; TearDown's disable comes after this
    // read.
    EXPECT_EQ(logLines().count("agora -- enableLastmileTest"), 2);
    EXPECT_EQ(logLines().count("agora -- disableLastmileTest"), 2);
}

TEST_F(LiveVideoManagerDevicesTest, WithoutAnEngineListsAreEmptyAndTestsOnlyLog)
{
    // Frees the engine inside the test, so every call below runs with no engine.
    manager()->deallocVideo();
    ASSERT_EQ(manager()->agoraKit(), nullptr);
    EXPECT_TRUE(manager()->enumerateDeviceCamera().isEmpty());
    // Even without an engine the get is logged, with an empty id, as the first expected line
    // shows.
    EXPECT_TRUE(manager()->getDeviceIdCamera().isEmpty());
    ZUVVideoSurface view;
    manager()->beginCaptureDeviceTest(&view);
    manager()->endCaptureDeviceTest();
    // Listing still logs nothing, while getting an id and both camera test calls are logged.
    EXPECT_EQ(logLines(),
        (QStringList {"agora -- getDeviceId:", "agora -- beginCaptureDeviceTest", "agora -- endCaptureDeviceTest"}));
}

// The machine's own devices as the engine finds them, here those of a private PulseAudio.
TEST(LiveVideoManagerPulseAudioTest, ListsChoosesAndMeasuresTheSoundServersDevices)
{
    // Skipped, not failed, when no pulseaudio program is found.
    if (PrivatePulseAudio::program().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    ZUVWrite::setupFilePath(logDir.path(), "log.txt");
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.start()) << "see private-pulseaudio.log in the test output";
    // Set before setupVideo so that the engine talks to the private server instead of the
    // machine's own.
    qputenv("PULSE_SERVER", pulse.serverAddress());
    ZUVRtcEngine::setFactory({});
    ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Microphone_id");
    ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Camera_id");
    ZUVLiveVideoManager *manager = ZUVLiveVideoManager::shareManager();
    // Runs on every way out, including failed ASSERTs, because the manager and the environment are
    // shared with later tests.
    auto cleanUp = qScopeGuard([&] {
        manager->deallocVideo();
        manager->setTestMicrophone(nullptr);
        manager->setMicrophoneTest(false);
        qunsetenv("PULSE_SERVER");
    });

    // Returns the first device with exactly that name, or an empty optional.
    auto find = [](const QList<ZUVDeviceInfo> &devices, const char *name) {
        for (const ZUVDeviceInfo &device : devices) {
            if (device.deviceName() == QLatin1String(name))
                return std::optional<ZUVDeviceInfo>(device);
        }
        return std::optional<ZUVDeviceInfo>();
    };
    manager->setupVideo();
    const std::optional<ZUVDeviceInfo> microphone =
        find(manager->enumerateDeviceMicrophone(), PrivatePulseAudio::kMicrophoneName);
    const std::optional<ZUVDeviceInfo> speaker =
        find(manager->enumerateDevicePlayout(), PrivatePulseAudio::kSpeakerName);
    ASSERT_TRUE(microphone.has_value());
    ASSERT_TRUE(speaker.has_value());
    EXPECT_EQ(microphone->type(), 0);
    EXPECT_EQ(speaker->type(), 1);

    // The ids survive a new engine: a saved choice finds the same device in the next class.
    manager->deallocVideo();
    manager->setupVideo();
    EXPECT_EQ(find(manager->enumerateDeviceMicrophone(), PrivatePulseAudio::kMicrophoneName), microphone);

    manager->setMicrophoneWithDeviceId(microphone->deviceId());
    EXPECT_EQ(manager->getDeviceIdMicrophone(), microphone->deviceId());
    // contains rather than an exact list, because the listing and setup calls here may log other
    // lines too.
    EXPECT_TRUE(logLines().contains("agora -- setDevice:" + microphone->deviceId()));

    // The null source is silent.
    QList<int> totals;
    manager->setTestMicrophone([&](int total, const QList<ZUVRtcSpeakerVolume> &) { totals.append(total); });
    manager->beginTestMicrophone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !totals.isEmpty(); }, 6000));
    QTest::qWait(3000);
    // Exactly one report with total 0: the null source is silent, and the first report ends the
    // test.
    EXPECT_EQ(totals, QList<int> {0});
}

} // namespace
