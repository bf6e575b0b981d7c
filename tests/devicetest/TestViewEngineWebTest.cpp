// The device-test steps as a student meets them: the school server's page and the real engine
// with its test devices (a test-tone and a silent microphone, a test-pattern camera, a null
// speaker). The network probe aims at a closed loopback port, so it reports "down".
#include "devicetest/TestViewFixture.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "support/PrivatePulseAudio.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

namespace {

constexpr const char *kToneMicrophone = "zuv-test-tone";
constexpr const char *kSilentMicrophone = "zuv-test-silence";

class TestViewEngineWebTest : public TestViewFixture
{
protected:
    void SetUp() override
    {
        TestViewFixture::SetUp();
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        qputenv("ZUV_SFU_URL", "ws://127.0.0.1:1/"); // nothing listens there
        ZUVRtcEngine::setFactory({});
    }

    void TearDown() override
    {
        TestViewFixture::TearDown();
        qunsetenv("ZUV_RTC_TEST_DEVICES");
        qunsetenv("ZUV_SFU_URL");
    }

    static void screenshot(ZUVTestView &view, const QString &name)
    {
        QTest::qWait(400); // the page's compositor catches up with its document
        QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/devicetest"));
        view.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/devicetest/%1.png").arg(name));
    }

    // Through the speaker step to the microphone's chooser, then the microphone chosen there.
    void chooseMicrophone(ZUVTestView &view, const char *deviceId)
    {
        ASSERT_TRUE(runToMicrophone(view));
        ASSERT_TRUE(waitUntil([&] { return view.deviceView()->isVisible(); }));
        ASSERT_TRUE(chooseDevice(view, QString::fromLatin1(deviceId)));
    }
};

TEST_F(TestViewEngineWebTest, AWholePassingRunFillsTheRecord)
{
    setPlayMs(1500); // long enough to look at each page
    auto view = makeView();
    view->setTitle(QStringLiteral("设备检测"));
    view->setType(0);
    ASSERT_TRUE(waitForPage(*view, 1));
    QTest::qWait(200);
    screenshot(*view, QStringLiteral("1-introduction"));

    ASSERT_TRUE(waitForIndex(*view, 2));
    ASSERT_TRUE(waitForPage(*view, 2));
    screenshot(*view, QStringLiteral("2-speaker"));
    ASSERT_TRUE(view->selectedPlayoutDevice());
    click(view->okButton());
    EXPECT_EQ(view->noproblemLabel()->text(), QStringLiteral("扬声器没有问题"));

    // Two microphones: the chooser, the engine's current one ticked.
    ASSERT_TRUE(waitForIndex(*view, 5));
    ASSERT_TRUE(waitUntil([&] { return view->deviceView()->isVisible(); }));
    ASSERT_EQ(view->deviceView()->deviceButtons().size(), 2);
    for (ZUVDeviceButton *row : view->deviceView()->deviceButtons())
        EXPECT_EQ(row->deviceInfo().selected(), row->deviceInfo().deviceId() == QLatin1String(kToneMicrophone));
    screenshot(*view, QStringLiteral("3-microphone-chooser"));
    ASSERT_TRUE(chooseDevice(*view, QString::fromLatin1(kToneMicrophone)));
    EXPECT_EQ(saved("Test_Selected_Microphone_id").toString(), QLatin1String(kToneMicrophone));

    // The test tone is heard about 2.5 s later.
    ASSERT_TRUE(waitUntil([&] { return view->microphoneTest(); }, 8000));
    EXPECT_EQ(view->mictrophoneDescriptionLabel()->text(), QStringLiteral("老师听到你说话了"));
    EXPECT_TRUE(view->sonicAnimating());
    QTest::qWait(150);
    screenshot(*view, QStringLiteral("4-microphone-heard"));

    // One camera: taken at once, its test pattern in the preview.
    ASSERT_TRUE(waitForIndex(*view, 8));
    EXPECT_FALSE(view->deviceView()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return view->videoView()->hasFrame(); }));
    ASSERT_TRUE(waitForPage(*view, 8));
    ASSERT_TRUE(waitUntil([&] { return view->networkNumber() > 0; }));
    QTest::qWait(200);
    screenshot(*view, QStringLiteral("5-camera"));
    const QImage preview = view->videoView()->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < preview.height(); y += 4)
        for (int x = 0; x < preview.width(); x += 4)
            colours.insert(preview.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "the test pattern shows in the preview";

    // The end-test confirmation, then back to the test.
    click(view->closeButton());
    ASSERT_TRUE(view->closeAlertView()->isVisible());
    screenshot(*view, QStringLiteral("6-end-test-confirmation"));
    click(view->goonTestButton());

    click(view->cameraOKButton());
    ASSERT_EQ(delegate.results.size(), 1);
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Voice"), 2);
    EXPECT_EQ(describe(data, "Test_Voice"),
        QStringLiteral("当前使用：扬声器（%1）").arg(view->selectedPlayoutDevice()->deviceName()));
    EXPECT_EQ(segment(data, "Test_Microphone"), 2);
    EXPECT_EQ(describe(data, "Test_Microphone"),
        QStringLiteral("当前使用：麦克风（%1）").arg(view->selectedMicrophoneDevice()->deviceName()));
    EXPECT_EQ(segment(data, "Test_Camera"), 2);
    EXPECT_EQ(describe(data, "Test_Camera"),
        QStringLiteral("当前使用：摄像头（%1）").arg(view->selectedCameraDevice()->deviceName()));
    EXPECT_EQ(segment(data, "Test_Network"), 6); // the probe found no server
    EXPECT_TRUE(data.value("Test_Results").toBool());
    EXPECT_EQ(view->index(), 8);
    QTest::qWait(1500);
    EXPECT_EQ(delegate.results.size(), 1);
}

TEST_F(TestViewEngineWebTest, SpeakerNotHeardEndsTheRunOneSecondAfterThePage)
{
    auto view = makeView();
    qint64 pageEndAtMs = -1;
    QObject::connect(view->webView(), &ZUVWebView::scriptMessageReceived, view.get(), [&](const QString &name) {
        if (name == QLatin1String("PlayEnd") && view->index() == 4)
            pageEndAtMs = delegate.clock.elapsed();
    });
    view->setType(0);
    ASSERT_TRUE(waitForIndex(*view, 2));
    click(view->noButton());
    EXPECT_EQ(view->index(), 4);
    EXPECT_EQ(view->noproblemLabel()->text(), QStringLiteral("扬声器没有声音"));

    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    ASSERT_GE(pageEndAtMs, 0);
    const qint64 pause = delegate.resultAtMs.first() - pageEndAtMs;
    EXPECT_GE(pause, 950);
    EXPECT_LE(pause, 2000); // a busy machine may run the timer a little late
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Voice"), 1);
    EXPECT_EQ(describe(data, "Test_Voice"), QStringLiteral("扬声器没有声音"));
    for (const char *key : {"Test_Microphone", "Test_Camera"}) {
        EXPECT_EQ(segment(data, key), 0) << key;
        EXPECT_EQ(describe(data, key), QStringLiteral("没有测试")) << key;
    }
    EXPECT_FALSE(data.value("Test_Results").toBool());
    EXPECT_EQ(view->index(), 4);
}

// The product's own time-out: half a minute of silence fails the microphone.
TEST_F(TestViewEngineWebTest, ASilentMicrophoneFailsAtTheThirtySecondTimeOut)
{
    auto view = makeView();
    ASSERT_EQ(view->microphoneTimeoutMs(), 30000);
    chooseMicrophone(*view, kSilentMicrophone);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(saved("Test_Selected_Microphone_id").toString(), QLatin1String(kSilentMicrophone));

    // Silence keeps the step waiting: the recording test runs on, report after report.
    ASSERT_TRUE(waitUntil([&] { return view->microphonePlayEnd(); }));
    QTest::qWait(6000);
    EXPECT_EQ(view->index(), 5);
    EXPECT_FALSE(view->microphoneTest());
    EXPECT_TRUE(ZUVLiveVideoManager::shareManager()->microphoneTest());

    ASSERT_TRUE(waitForIndex(*view, 6, 40000));
    EXPECT_GE(clock.elapsed(), 29500);
    EXPECT_LE(clock.elapsed(), 33000);
    EXPECT_EQ(view->mictrophoneDescriptionLabel()->text(), QStringLiteral("老师听不到你说话"));
    EXPECT_FALSE(ZUVLiveVideoManager::shareManager()->microphoneTest());

    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Voice"), 2);
    EXPECT_EQ(segment(data, "Test_Microphone"), 1);
    EXPECT_EQ(describe(data, "Test_Microphone"), QStringLiteral("麦克风坏了"));
    EXPECT_EQ(segment(data, "Test_Camera"), 0);
    EXPECT_FALSE(data.value("Test_Results").toBool());
}

// A microphone switched to silence in the middle of the step: the test measures again until it
// hears the tone of the next choice.
TEST_F(TestViewEngineWebTest, ASilentReportIsNotHeardButTheNextMicrophoneIs)
{
    auto view = makeView();
    chooseMicrophone(*view, kSilentMicrophone);
    QTest::qWait(3500); // the silent first report has come and gone
    EXPECT_FALSE(view->microphoneTest());
    EXPECT_EQ(view->index(), 5);
    EXPECT_EQ(view->mictrophoneDescriptionLabel()->text(), QStringLiteral("跟我一起说 Hello"));

    // Choosing again: the chooser opens only at the page's commit, so the choice goes through
    // the delegate operation the chooser would call.
    ZUVDeviceInfo tone;
    for (const ZUVDeviceInfo &device : view->microphoneDevice())
        if (device.deviceId() == QLatin1String(kToneMicrophone))
            tone = device;
    ASSERT_FALSE(tone.deviceId().isEmpty());
    view->deviceView(view->deviceView(), tone);
    ASSERT_TRUE(waitForIndex(*view, 7, 8000));
    EXPECT_EQ(saved("Test_Selected_Microphone_id").toString(), QLatin1String(kToneMicrophone));
    ASSERT_TRUE(waitForIndex(*view, 8));
    EXPECT_EQ(
        describe(view->testData(), "Test_Microphone"), QStringLiteral("当前使用：麦克风（%1）").arg(tone.deviceName()));
}

// A machine without a microphone or a camera: a private PulseAudio without any sound device, and
// the engine without its test devices.
class TestViewWithoutDevicesWebTest : public TestViewFixture
{
protected:
    void SetUp() override
    {
        TestViewFixture::SetUp();
        qunsetenv("ZUV_RTC_TEST_DEVICES");
        qputenv("ZUV_SFU_URL", "ws://127.0.0.1:1/"); // nothing listens there
        ZUVRtcEngine::setFactory({});
        if (PrivatePulseAudio::program().isEmpty())
            return;
        ASSERT_TRUE(m_pulse.start()) << "see private-pulseaudio.log in the test output";
        qputenv("PULSE_SERVER", m_pulse.serverAddress());
    }

    void TearDown() override
    {
        TestViewFixture::TearDown();
        qunsetenv("ZUV_SFU_URL");
        qunsetenv("PULSE_SERVER");
    }

    // What the result page shows on the line of a segment: its status word and description.
    static QStringList resultLine(const QVariantMap &record, QLabel *(ZUVTestResultView::*status)() const,
        QLabel *(ZUVTestResultView::*describe)() const)
    {
        QWidget window;
        auto *page = new ZUVTestResultView(&window); // child of window
        page->setData(record);
        return {(page->*status)()->text(), (page->*describe)()->text()};
    }

    PrivatePulseAudio m_pulse {PrivatePulseAudio::Devices::None};
};

TEST_F(TestViewWithoutDevicesWebTest, WithoutAMicrophoneTheStepFailsAtItsTimeOutLikeASilentOne)
{
    if (PrivatePulseAudio::program().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    auto view = makeView();
    view->setMicrophoneTimeoutMs(3000);
    view->setType(0);
    if (!view->microphoneDevice().isEmpty())
        GTEST_SKIP() << "this machine has a microphone of its own";
    ASSERT_TRUE(runToMicrophone(*view));
    EXPECT_FALSE(view->deviceView()->isVisible());

    ASSERT_TRUE(waitForIndex(*view, 6, 20000)) << "the step's time-out";
    EXPECT_EQ(view->mictrophoneDescriptionLabel()->text(), QStringLiteral("老师听不到你说话"));
    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Microphone"), 1);
    EXPECT_EQ(describe(data, "Test_Microphone"), QStringLiteral("麦克风坏了"));
    EXPECT_EQ(segment(data, "Test_Camera"), 0);
    EXPECT_FALSE(data.value("Test_Results").toBool());
    EXPECT_EQ(resultLine(data, &ZUVTestResultView::micLabel, &ZUVTestResultView::micResultLabel),
        (QStringList {QStringLiteral("(异常)"), QStringLiteral("麦克风坏了")}));
}

TEST_F(TestViewWithoutDevicesWebTest, WithoutACameraTheStepFailsWithoutAnAnswer)
{
    auto view = makeView();
    view->setType(0);
    if (!view->cameraDevice().isEmpty())
        GTEST_SKIP() << "this machine has a camera of its own";
    view->setType(3);
    EXPECT_EQ(view->index(), 8);
    EXPECT_TRUE(view->cameraView()->isVisible());
    EXPECT_TRUE(view->cameraOKButton()->isHidden()) << "nobody can say a picture was seen";
    EXPECT_TRUE(view->cameraNOButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Camera"), 1);
    EXPECT_EQ(describe(data, "Test_Camera"), QStringLiteral("摄像头坏了"));
    EXPECT_FALSE(data.value("Test_Results").toBool());
    EXPECT_EQ(resultLine(data, &ZUVTestResultView::cameraLabel, &ZUVTestResultView::cameraResultLabel),
        (QStringList {QStringLiteral("(异常)"), QStringLiteral("摄像头坏了")}));

    // A retest asks again.
    view->setType(0);
    EXPECT_FALSE(view->cameraOKButton()->isHidden());
    EXPECT_FALSE(view->cameraNOButton()->isHidden());
}

} // namespace
