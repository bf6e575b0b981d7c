/*
 * Exercises the device side of ZUVGstRtcEngine with its built-in test devices, which are switched
 * on through ZUV_RTC_TEST_DEVICES before each engine is made. VolumeRecorder is the engine's
 * delegate and collects volume reports and last-mile quality grades. Most tests start a device
 * test, wait with QTest::qWaitFor (which keeps processing events) until reports or frames arrive,
 * then stop it and wait again to check that nothing more comes. The tests cover listing and
 * choosing devices, the microphone and camera tests, audio profile switches, the last-mile probe,
 * destroying a busy engine, and window capture without an X11 window.
 */
#include "platform/rtc/ZUVGstRtcEngine.h"
#include "platform/rtc/ZUVRtcDeviceList.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// reports and totals are appended together, so they always have the same length; events() adds
// both delegate callbacks to count anything arriving after the engine has gone.
struct VolumeRecorder : ZUVRtcEngineDelegate
{
    void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume) override
    {
        reports.append(speakers);
        totals.append(totalVolume);
    }
    void onLastmileQuality(ZUVRtcQuality quality) override { lastmile.append(quality); }
    int events() const { return int(reports.size() + lastmile.size()); }

    QList<QList<ZUVRtcSpeakerVolume>> reports;
    QList<int> totals;
    QList<ZUVRtcQuality> lastmile;
};

// The engine's device side with the built-in test devices: no media server involved.
class RtcEngineDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the engine exists. The test of an unset variable shows that a device list
        // made without it has no test devices.
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        m_engine = std::make_unique<ZUVGstRtcEngine>(QStringLiteral("app"));
        m_engine->setDelegate(&m_events);
    }
    void TearDown() override
    {
        m_engine.reset();
        qunsetenv("ZUV_RTC_TEST_DEVICES");
        // Clears the server address the last-mile test sets, so later tests don't inherit it.
        qunsetenv("ZUV_SFU_URL");
    }

    // m_events is declared before m_engine, so the engine is destroyed before the delegate it
    // points to.
    VolumeRecorder m_events;
    std::unique_ptr<ZUVGstRtcEngine> m_engine;
};

TEST_F(RtcEngineDevicesTest, ListsTheTestDevicesFirstAndChoosesOnlyListedOnes)
{
    const QList<ZUVRtcDeviceInfo> cameras = m_engine->enumerateDevices(ZUVRtcDeviceType::Capture);
    ASSERT_FALSE(cameras.isEmpty());
    // Besides the id, the first camera has index 0, the Capture kind and a display name, all
    // compared.
    EXPECT_EQ(cameras.first(),
        (ZUVRtcDeviceInfo {
            0, ZUVRtcDeviceType::Capture, QStringLiteral("zuv-test-camera"), QStringLiteral("Test pattern camera")}));
    const QList<ZUVRtcDeviceInfo> microphones = m_engine->enumerateDevices(ZUVRtcDeviceType::Recording);
    ASSERT_GE(microphones.size(), 2);
    EXPECT_EQ(microphones.at(0).deviceId, QStringLiteral("zuv-test-tone"));
    EXPECT_EQ(microphones.at(1).deviceId, QStringLiteral("zuv-test-silence"));
    // index follows the device's position in the list.
    EXPECT_EQ(microphones.at(1).index, 1);
    EXPECT_EQ(
        m_engine->enumerateDevices(ZUVRtcDeviceType::Playout).first().deviceId, QStringLiteral("zuv-null-speaker"));
    // Listing again gives the same ids.
    EXPECT_EQ(m_engine->enumerateDevices(ZUVRtcDeviceType::Recording), microphones);

    // The current device is the first listed until one is chosen.
    EXPECT_EQ(m_engine->deviceId(ZUVRtcDeviceType::Recording), QStringLiteral("zuv-test-tone"));
    EXPECT_EQ(m_engine->setDevice(ZUVRtcDeviceType::Recording, QStringLiteral("zuv-test-silence")), ZUVRtcOk);
    EXPECT_EQ(m_engine->deviceId(ZUVRtcDeviceType::Recording), QStringLiteral("zuv-test-silence"));
    // An unknown id, or a device of another kind, changes nothing.
    EXPECT_EQ(
        m_engine->setDevice(ZUVRtcDeviceType::Recording, QStringLiteral("no-such-device")), ZUVRtcInvalidArgument);
    // The camera's id exists but belongs to Capture, so it is refused for Recording.
    EXPECT_EQ(
        m_engine->setDevice(ZUVRtcDeviceType::Recording, QStringLiteral("zuv-test-camera")), ZUVRtcInvalidArgument);
    // An empty id is refused as well.
    EXPECT_EQ(m_engine->setDevice(ZUVRtcDeviceType::Capture, QString()), ZUVRtcInvalidArgument);
    // None of the refused calls changed the chosen microphone.
    EXPECT_EQ(m_engine->deviceId(ZUVRtcDeviceType::Recording), QStringLiteral("zuv-test-silence"));
}

TEST_F(RtcEngineDevicesTest, TestDevicesAreListedOnlyWhenAskedFor)
{
    qunsetenv("ZUV_RTC_TEST_DEVICES");
    ZUVRtcDeviceList devices;
    // All three kinds are checked, so no list may show an id with the test devices' "zuv-" prefix.
    for (ZUVRtcDeviceType type : {ZUVRtcDeviceType::Recording, ZUVRtcDeviceType::Playout, ZUVRtcDeviceType::Capture}) {
        for (const ZUVRtcDeviceInfo &device : devices.devices(type))
            EXPECT_FALSE(device.deviceId.startsWith(QLatin1String("zuv-"))) << qPrintable(device.deviceId);
    }
}

TEST_F(RtcEngineDevicesTest, RecordingDeviceTestReportsTheMicrophoneUntilStopped)
{
    ASSERT_EQ(m_engine->startRecordingDeviceTest(100), ZUVRtcOk);
    // The test tone is the current microphone, so a positive total shows real signal reaching the
    // meter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.reports.isEmpty() && m_events.totals.last() > 0; }, 5000));
    // Each report holds one speaker entry, with uid 0.
    EXPECT_EQ(m_events.reports.last().size(), 1);
    EXPECT_EQ(m_events.reports.last().first().uid, 0u);

    // The silent microphone reads 0.
    ASSERT_EQ(m_engine->setDevice(ZUVRtcDeviceType::Recording, QStringLiteral("zuv-test-silence")), ZUVRtcOk);
    // The device switch takes effect while the test runs, without restarting it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.totals.last() == 0; }, 5000));

    m_engine->stopRecordingDeviceTest();
    // Reports counted after stopping; the 300 ms wait below must add none.
    const qsizetype reports = m_events.reports.size();
    QTest::qWait(300);
    EXPECT_EQ(m_events.reports.size(), reports);
}

// Switching the voice processing rebuilds the microphone's capture; the measurement goes on.
TEST_F(RtcEngineDevicesTest, AudioProfilesSwitchTheProcessingWhileTheMicrophoneKeepsReporting)
{
    ASSERT_EQ(m_engine->startRecordingDeviceTest(100), ZUVRtcOk);
    struct Case
    {
        int profile;
        int scenario;
        int result;
    };
    // The last two pairs are refused, yet the microphone must still report sound afterwards.
    const Case cases[] {
        {4, 0, ZUVRtcOk}, // untouched music
        {2, 4, ZUVRtcOk}, // a class: processed
        {6, 0, ZUVRtcInvalidArgument},
        {2, -1, ZUVRtcInvalidArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.profile).arg(c.scenario).toStdString());
        EXPECT_EQ(m_engine->setAudioProfile(c.profile, c.scenario), c.result);
        // Only totals that arrive after the switch count. Example: with 10 recorded already, the
        // wait needs at least 13 totals and a loud last one.
        const qsizetype from = m_events.totals.size();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return m_events.totals.size() > from + 2 && m_events.totals.last() > 0; }, 5000));
    }
    m_engine->stopRecordingDeviceTest();
}

TEST_F(RtcEngineDevicesTest, CaptureDeviceTestShowsTheMovingCameraInTheView)
{
    ZUVVideoSurface view;
    ASSERT_EQ(m_engine->startCaptureDeviceTest(&view), ZUVRtcOk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFrame(); }, 5000));
    const QImage first = view.currentFrame();
    EXPECT_EQ(first.size(), QSize(640, 360)); // the default profile
    // The test camera's picture moves, so a later frame differs from the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.currentFrame() != first; }, 5000));

    view.resize(400, 300);
    // Saves a picture of the view to the directory named by ZUV_TEST_OUTPUT_DIR so it can be
    // inspected.
    view.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-capture-test.png"));

    m_engine->stopCaptureDeviceTest();
    // The 200 ms wait lets frames already on their way land before the frame is compared.
    QTest::qWait(200);
    const QImage last = view.currentFrame();
    QTest::qWait(300);
    EXPECT_EQ(view.currentFrame(), last);
    // A capture test needs a view; a null one is refused.
    EXPECT_EQ(m_engine->startCaptureDeviceTest(nullptr), ZUVRtcInvalidArgument);
}

TEST_F(RtcEngineDevicesTest, LastmileProbeOfAnUnreachableServerReportsDown)
{
    qputenv("ZUV_SFU_URL", "ws://127.0.0.1:1/"); // nothing listens on port 1
    // The probe reports through onLastmileQuality, and an unreachable server must first grade
    // Down.
    ASSERT_EQ(m_engine->enableLastmileTest(), ZUVRtcOk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.lastmile.isEmpty(); }, 5000));
    EXPECT_EQ(m_events.lastmile.first(), ZUVRtcQuality::Down);
    m_engine->disableLastmileTest();
    const qsizetype reports = m_events.lastmile.size();
    // A 2.5 s wait must bring no further grades once the probe is disabled.
    QTest::qWait(2500);
    EXPECT_EQ(m_events.lastmile.size(), reports);
}

TEST_F(RtcEngineDevicesTest, DestroyedWhileTestingDeliversNothingAfter)
{
    ZUVVideoSurface view;
    // Results are not checked here; the test is about what happens after destruction while all
    // three run.
    m_engine->startRecordingDeviceTest(50);
    m_engine->startCaptureDeviceTest(&view);
    m_engine->startPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.reports.isEmpty() && view.hasFrame(); }, 5000));
    // m_engine.reset() destroys the engine while microphone test, camera test and preview are
    // running; neither delegate nor view may change afterwards.
    m_engine.reset();
    const int events = m_events.events();
    const QImage last = view.currentFrame();
    QTest::qWait(300);
    EXPECT_EQ(m_events.events(), events);
    EXPECT_EQ(view.currentFrame(), last);
}

// Window capture reads the X server: without one, or for a window id of a non-X11 platform (the
// tests' offscreen one, a Wayland session), the engine says so instead of capturing a stranger.
TEST_F(RtcEngineDevicesTest, WindowCaptureNeedsAnXServerAndAnX11Window)
{
    // The tests must not run on the xcb platform, so a window id never names an X11 window here.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // isNull() below tells an unset DISPLAY from an empty one, so the original state is restored
    // exactly.
    const QByteArray previousDisplay = qgetenv("DISPLAY");
    struct Case
    {
        const char *display; // null: unset
        quint64 windowId;
        int answer;
    };
    // Without DISPLAY every request is refused, and with one a nonzero window id is still refused.
    // Only window 0 with a display is accepted.
    for (const Case &c : {Case {nullptr, 0, ZUVRtcNotSupported}, Case {nullptr, 4711, ZUVRtcNotSupported},
             Case {":97", 4711, ZUVRtcNotSupported}, Case {":97", 0, ZUVRtcOk}}) {
        SCOPED_TRACE(testing::Message() << (c.display ? c.display : "no display") << " window " << c.windowId);
        if (c.display)
            qputenv("DISPLAY", c.display);
        else
            qunsetenv("DISPLAY");
        // Not in a channel: an accepted capture waits for the publishing to start.
        EXPECT_EQ(m_engine->startScreenCapture(c.windowId, 15, 0, QRect()), c.answer);
        // Stopping succeeds whether or not the capture was accepted.
        EXPECT_EQ(m_engine->stopScreenCapture(), ZUVRtcOk);
    }
    if (previousDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", previousDisplay);
}

} // namespace
