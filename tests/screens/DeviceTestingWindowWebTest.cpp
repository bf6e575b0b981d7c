/*
 * Drives the whole device-test window end to end: a simulated school server serves the real
 * device-test page, the real engine runs with its built-in test devices, and, when its program is
 * available, a private sound server of its own is used. Each test opens the window through its
 * controller, mostly inside a modal session as the home screen runs it, and clicks the test page
 * through its numbered steps to the result page. It then checks the posted outcome, the screen's
 * log lines and that the engine, the web page and any sound streams are released once the window
 * is gone. SetUp configures the log, environment, saved device choices and user before open()
 * creates the engine, and TearDown undoes this in reverse order.
 */
#include "app/AppDelegate.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVUserModel.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/modal/ZUVModalSession.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/web/ZUVWebView.h"
#include "screens/devicetest/ZUVDeviceButton.h"
#include "screens/devicetest/ZUVDeviceTestingViewController.h"
#include "screens/devicetest/ZUVDeviceTestingWindowController.h"
#include "screens/devicetest/ZUVDeviceView.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "screens/devicetest/ZUVTestView.h"
#include "support/FreedHeap.h"
#include "support/PingAnsweringServer.h"
#include "support/PixelCount.h"
#include "support/PrivatePulseAudio.h"
#include "support/SchoolSimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The outcome notification; the observer records each one together with the log line current when
// it came.
const QString kNotification = QStringLiteral("RequestNotificationDeviceTestResult");
// Pages, the engine and the sound server answer within a second or two; a machine busy with
// other test programs can take much longer.
constexpr int kWaitMs = 30000;

void click(ZUVButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// The device-test window on the real engine with its built-in test devices (a test-pattern camera,
// a test-tone and a silent microphone, a null speaker) and the school server's real device-test
// page, opened as the home screen opens it.
class DeviceTestingWindow : public ::testing::Test
{
protected:
    // The simulator is started once for the whole suite and shared through s_sim; every test reads
    // its base URL.
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start());
    }
    // Resetting the pointer destroys the simulator object after the last test.
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(logFolder.isValid());
        // The log goes to a fresh folder before any screen is built, so the screens' loading lines
        // are the first ones in it.
        ZUVWrite::setupFilePath(logFolder.path(), QStringLiteral("log.txt"));
        // Asks the engine for its built-in test devices; this must be set before open() creates
        // the engine.
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        // Nothing listens on port 1: the network probe reports the network as down.
        qputenv("ZUV_SFU_URL", "ws://127.0.0.1:1/");
        ZUVRtcEngine::setFactory({});
        // Clears the microphone and camera saved by an earlier test, so no run starts with a
        // device already chosen.
        ZUVUserDefaults::setValue(QVariant(), QStringLiteral("Test_Selected_Microphone_id"));
        ZUVUserDefaults::setValue(QVariant(), QStringLiteral("Test_Selected_Camera_id"));
        auto user = std::make_shared<ZUVUserModel>();
        // The page plays each instruction for a moment only.
        user->setTestDeviceUrl(s_sim->baseUrl().toString() + QStringLiteral("pages/devicetest.html?playMs=150"));
        // Saved as the current user so that the window opens the simulator's page.
        ZUVUser::saveUserInfo(user);
        ZUVNotificationCenter::defaultCenter().addObserver(
            &observer, kNotification, [this](const ZUVNotification &note) {
                posted.append(note);
                // Reads the log at the moment the note arrives; value(size - 1) returns an empty
                // string when there are no lines yet instead of failing on index -1.
                lastLineAtPost = screenLines().value(screenLines().size() - 1);
            });
    }

    void TearDown() override
    {
        // Removed first so nothing posted while the window closes reaches a fixture being torn
        // down.
        ZUVNotificationCenter::defaultCenter().removeObserver(&observer);
        // Asking for window() loads it, so isWindowLoaded is checked first to avoid building a
        // window only to close it.
        if (controller && controller->isWindowLoaded())
            controller->window()->close();
        controller.reset();
        // open() also registers the controller with the app delegate, which holds a reference of
        // its own; clearing it lets the controller go.
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        // Runs the events queued by closing and releasing before the engine is let go.
        QCoreApplication::processEvents();
        // Releases the engine even when a test left it held.
        ZUVLiveVideoManager::shareManager()->deallocVideo();
        qunsetenv("ZUV_RTC_TEST_DEVICES");
        qunsetenv("ZUV_SFU_URL");
    }

    // showWindow shows the window without starting a session; tests that need one call runModal
    // next.
    void open()
    {
        controller = std::make_shared<ZUVDeviceTestingWindowController>();
        controller->showWindow();
    }

    // Runs the window modally as the home screen does; `during` runs inside the session. False
    // when the watchdog had to end the session.
    bool runModal(const std::function<void()> &during, int watchdogMs = 150000)
    {
        bool watchdogFired = false;
        // Queued with a zero timeout on the window, so the steps run once runModalForWindow has
        // started its loop.
        QTimer::singleShot(0, controller->window(), [&] {
            during();
            // A step that failed fatally left the window open: end the session at once.
            if (::testing::Test::HasFatalFailure())
                controller->window()->close();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Fires after watchdogMs, by default 150000, five times kWaitMs, stops the session and
        // sets the flag that makes runModal return false.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            watchdogFired = true;
            ZUVModalSession::stopModalForWindow(controller->window());
        });
        watchdog.start(watchdogMs);
        ZUVModalSession::runModalForWindow(controller->window());
        return !watchdogFired;
    }

    ZUVDeviceTestingViewController *screen() const
    {
        // The content view controller is cast without a check, so it must be the device-testing
        // screen.
        return static_cast<ZUVDeviceTestingViewController *>(controller->contentViewController());
    }
    ZUVTestView *testPage() const { return screen()->testView(); }
    ZUVTestResultView *resultPage() const { return screen()->resultView(); }

    // Index is the test page's step: these tests see 1 for the introduction, 2 for the speaker
    // question, 5 for the microphone choice and 8 for the camera preview.
    bool waitForIndex(int index, int timeoutMs = kWaitMs) const
    {
        return QTest::qWaitFor([&] { return testPage()->index() == index; }, timeoutMs);
    }

    // Picks the row of the device chooser that shows this device.
    bool chooseDevice(const QString &deviceId) const
    {
        // False when the chooser does not appear in time or no row shows the device, so callers
        // can assert on the result.
        ZUVDeviceView *chooser = testPage()->deviceView();
        if (!QTest::qWaitFor([&] { return chooser->isVisible(); }, kWaitMs))
            return false;
        for (ZUVDeviceButton *row : chooser->deviceButtons()) {
            if (row->deviceInfo().deviceId() == deviceId) {
                QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
                return true;
            }
        }
        return false;
    }

    // From the introduction to the result: the speaker answered, the microphone heard through the
    // test tone, the camera answered.
    void runToResult(bool speakerWorks) const
    {
        // Both paths start by waiting for step 2. A speaker reported silent goes straight to the
        // result, leaving microphone and camera untested; otherwise the test-tone microphone is
        // chosen at step 5 and the camera is confirmed at step 8. A failed ASSERT returns from
        // this method only, and the caller's next wait then fails too.
        ASSERT_TRUE(waitForIndex(2)) << testPage()->index();
        if (!speakerWorks) {
            click(testPage()->noButton());
            return;
        }
        click(testPage()->okButton());
        ASSERT_TRUE(waitForIndex(5)) << testPage()->index();
        ASSERT_TRUE(chooseDevice(QStringLiteral("zuv-test-tone")));
        ASSERT_TRUE(waitForIndex(8)) << testPage()->index();
        click(testPage()->cameraOKButton());
    }

    bool waitForResultPage() const
    {
        return QTest::qWaitFor([&] { return resultPage()->isVisible(); }, kWaitMs);
    }

    // The window's own lines of the daily log, without stamps: those of this screen and its pages.
    QStringList screenLines() const
    {
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression stamp(QStringLiteral("(?m)^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        QStringList lines;
        for (QString message : QString::fromUtf8(file.readAll()).split(stamp, Qt::SkipEmptyParts)) {
            message.chop(1);
            // Keeps messages tagged with either screen and only their first line, so the record
            // logged as multi-line JSON appears as its opening line ending in "{".
            if (message.contains(QStringLiteral("Testing界面")) || message.contains(QStringLiteral("TestResult界面")))
                lines.append(message.section(QLatin1Char('\n'), 0, 0));
        }
        return lines;
    }

    // The web view's switch to the blank page is waited for rather than read once, since the page
    // may still be loading it when the window has closed.
    void expectEngineReleased() const
    {
        EXPECT_EQ(ZUVLiveVideoManager::shareManager()->agoraKit(), nullptr);
        EXPECT_FALSE(testPage()->holdsLiveManager());
        // The device-test page is replaced by the blank page, which stops its sound and scripts.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return testPage()->webView()->url() == QUrl(QStringLiteral("about:blank")); }, kWaitMs))
            << qPrintable(testPage()->webView()->url().toString());
    }

    void saveScreenshot(const QString &name) const
    {
        const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        ASSERT_TRUE(controller->window()->grab().save(folder + QLatin1Char('/') + name));
    }

    // static inline lets the member be defined inside the class; one simulator serves every test.
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    QTemporaryDir logFolder;
    std::shared_ptr<ZUVDeviceTestingWindowController> controller;
    QObject observer;
    QList<ZUVNotification> posted;
    QString lastLineAtPost; // the window's last log line when the last notification came
};

} // namespace

TEST_F(DeviceTestingWindow, IsAFixedWindowWithoutTitleBarButtonsShowingTheStartPage)
{
    open();
    ZUVBaseWindow *window = controller->window();
    // Minimum and maximum equal the size, which keeps the window from being resized.
    EXPECT_EQ(window->size(), QSize(844, 517));
    EXPECT_EQ(window->minimumSize(), QSize(844, 517));
    EXPECT_EQ(window->maximumSize(), QSize(844, 517));
    EXPECT_TRUE(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->isHidden());
    EXPECT_TRUE(window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->isHidden());
    EXPECT_EQ(window->titleBarHeight(), 36);
    // Opening makes this controller the app delegate's main window controller.
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController(), controller);

    EXPECT_TRUE(screen()->startTestButton()->isVisible());
    EXPECT_EQ(screen()->startTestButton()->zuv_title(), QStringLiteral("开始检测"));
    EXPECT_TRUE(screen()->closeButton()->isVisible());
    EXPECT_FALSE(testPage()->isVisible());
    EXPECT_FALSE(resultPage()->isVisible());
    // The pages cover the whole content, the result page above the test page.
    EXPECT_EQ(testPage()->geometry(), QRect(0, 0, 844, 517));
    EXPECT_EQ(resultPage()->geometry(), QRect(0, 0, 844, 517));
    const QObjectList stack = screen()->view()->children();
    // Later children of a widget are drawn above earlier ones, so the child order gives the
    // stacking: result page over test page over start button.
    EXPECT_GT(stack.indexOf(resultPage()), stack.indexOf(testPage()));
    EXPECT_GT(stack.indexOf(testPage()), stack.indexOf(screen()->startTestButton()));
    // The engine is set up for the test as soon as the window is there.
    EXPECT_NE(ZUVLiveVideoManager::shareManager()->agoraKit(), nullptr);
    // Both screens write their loading line when the window is built, the test screen's first.
    EXPECT_EQ(screenLines(), QStringList({QStringLiteral("进入Testing界面"), QStringLiteral("进入TestResult界面")}));

    const QImage shot = window->grab().toImage();
    // The 844×36 title bar holds 30384 pixels, so more than 15192 of them must be close to its
    // colour.
    EXPECT_GT(pixelsNear(shot, QRect(0, 0, 844, 36), QColor(11, 191, 173), 8), 844 * 36 / 2);
    saveScreenshot(QStringLiteral("devicetest_start_page.png"));
}

TEST_F(DeviceTestingWindow, ClosingFromTheStartPageReportsNothingAndReleasesTheEngine)
{
    open();
    // runModal returns true when the close, not the watchdog, ended the session; the start page's
    // close posts no outcome.
    EXPECT_TRUE(runModal([&] { click(screen()->closeButton()); }));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(posted.isEmpty());
    expectEngineReleased();
    EXPECT_EQ(screenLines(),
        QStringList({QStringLiteral("进入Testing界面"), QStringLiteral("进入TestResult界面"),
            QStringLiteral("Testing界面  didTap Close")}));
}

// Start, a failed speaker, retest, a run that passes, confirm: one notification with the
// integer 1 before the close line; the window closes and the engine is released. The first run
// finds the media server unreachable, the second one reachable.
TEST_F(DeviceTestingWindow, FailedRunRetestPassedRunAndConfirmation)
{
    // Listens locally; its URL becomes ZUV_SFU_URL only before the retest, so the first run probes
    // port 1 and the second reaches this server.
    PingAnsweringServer mediaServer;
    ASSERT_TRUE(mediaServer.listen());
    open();
    int indexAfterRetest = 0;
    QList<ZUVNotification> postedBeforeConfirmation;
    QVariantMap failedRecord;
    QVariantMap passedRecord;
    const bool ended = runModal([&] {
        click(screen()->startTestButton());
        EXPECT_TRUE(testPage()->isVisible());
        EXPECT_EQ(testPage()->index(), 1);
        runToResult(false);
        ASSERT_TRUE(waitForResultPage());
        EXPECT_FALSE(testPage()->isVisible());
        // Copied now, since the second run replaces the page's record.
        failedRecord = resultPage()->data();
        saveScreenshot(QStringLiteral("devicetest_window_failed_bad_network.png"));

        qputenv("ZUV_SFU_URL", mediaServer.url());
        // The failed outcome gives the button its retest role, which sends the run back to the
        // test page.
        click(resultPage()->resultButton()); // "已解决，重新检查"
        EXPECT_FALSE(resultPage()->isVisible());
        EXPECT_TRUE(testPage()->isVisible());
        indexAfterRetest = testPage()->index();
        runToResult(true);
        ASSERT_TRUE(waitForResultPage());
        passedRecord = resultPage()->data();
        saveScreenshot(QStringLiteral("devicetest_window_passed.png"));
        // Taken before the confirming tap, to show that finishing a run posts nothing by itself.
        postedBeforeConfirmation = posted;
        click(resultPage()->resultButton()); // "好的，返回上课"
    });

    EXPECT_TRUE(ended);
    // A retest starts again at the introduction.
    EXPECT_EQ(indexAfterRetest, 1);
    // A missing segment or code reads as 0 through toInt on an empty value.
    const auto code = [](const QVariantMap &record, const char *segment) {
        return record.value(QLatin1String(segment)).toMap().value(QStringLiteral("Test_Segment_Result")).toInt();
    };
    EXPECT_FALSE(failedRecord.value(QStringLiteral("Test_Results")).toBool());
    EXPECT_EQ(code(failedRecord, "Test_Voice"), 1);
    // A silent speaker ends the run before the microphone step, so its code stays at 0.
    EXPECT_EQ(code(failedRecord, "Test_Microphone"), 0);
    // 6 is what the network probe records when nothing answers on port 1.
    EXPECT_EQ(code(failedRecord, "Test_Network"), 6);
    EXPECT_TRUE(passedRecord.value(QStringLiteral("Test_Results")).toBool());
    for (const char *segment : {"Test_Voice", "Test_Microphone", "Test_Camera"})
        EXPECT_EQ(code(passedRecord, segment), 2) << segment;
    // With the server answering, any code from 1 to 3 passes.
    EXPECT_GE(code(passedRecord, "Test_Network"), 1);
    EXPECT_LE(code(passedRecord, "Test_Network"), 3);

    EXPECT_TRUE(postedBeforeConfirmation.isEmpty());
    ASSERT_EQ(posted.size(), 1);
    EXPECT_FALSE(posted.first().object.isValid());
    EXPECT_EQ(posted.first().userInfo, (QVariantMap {{QStringLiteral("result"), 1}}));
    // Confirming from the result button posts the outcome as the int 1, while the result page's
    // own close button posts a bool.
    EXPECT_EQ(posted.first().userInfo.value(QStringLiteral("result")).typeId(), QMetaType::Int);
    EXPECT_EQ(lastLineAtPost, QStringLiteral("TestResult界面  didTap Result")); // before the close line
    EXPECT_FALSE(controller->window()->isVisible());
    expectEngineReleased();
    // Each run's record appears only as its opening line because screenLines keeps first lines;
    // the retest line separates the two runs and the close line comes last.
    EXPECT_EQ(screenLines(),
        QStringList({QStringLiteral("进入Testing界面"), QStringLiteral("进入TestResult界面"),
            QStringLiteral("Testing界面  didTap StartTest"),
            QStringLiteral("Testing界面 ZUVTestResultView  didTap Result"), QStringLiteral("TestResult界面  结果: {"),
            QStringLiteral("TestResult界面  didTap Result"),
            QStringLiteral("Testing界面 ZUVTestResultView  didTap Retest"),
            QStringLiteral("Testing界面 ZUVTestResultView  didTap Result"), QStringLiteral("TestResult界面  结果: {"),
            QStringLiteral("TestResult界面  didTap Result"), QStringLiteral("Testing界面  didTap Close")}));
}

// Stage is how far a run goes before the window is left; Exit is which of four ways it is closed.
enum class Stage { StartPage, MicrophoneTest, CameraPreview, FailedResult, PassedResult };
enum class Exit { StartPageClose, WindowManager, TestPageEndLink, ResultPageClose };

struct ClosePath
{
    const char *name;
    Stage stage;
    Exit exit;
    std::optional<bool> reported; // the outcome the notification carries; none: nothing posted
};

// Adds a private sound server to the base fixture when its program is available, so held recording
// and playback streams can be watched.
class DeviceTestingWindowClose : public DeviceTestingWindow, public ::testing::WithParamInterface<ClosePath>
{
protected:
    // Takes the run to the stage. In the microphone step the microphone being measured is the
    // private sound server's, when there is one, so that a held device shows there.
    void reach(Stage stage)
    {
        if (stage == Stage::StartPage)
            return;
        click(screen()->startTestButton());
        // A failed run reaches the result page directly through a silent speaker.
        if (stage == Stage::FailedResult) {
            runToResult(false);
            ASSERT_TRUE(waitForResultPage());
            return;
        }
        ASSERT_TRUE(waitForIndex(2)) << testPage()->index();
        click(testPage()->okButton());
        ASSERT_TRUE(waitForIndex(5)) << testPage()->index();
        if (stage == Stage::MicrophoneTest) {
            // With the private sound server the microphone is looked up by name; otherwise the
            // built-in silent microphone is chosen.
            const QString microphone = pulse ? pulseMicrophoneId() : QStringLiteral("zuv-test-silence");
            // An empty id means the sound server's microphone was not listed.
            ASSERT_FALSE(microphone.isEmpty());
            ASSERT_TRUE(chooseDevice(microphone));
            if (pulse) {
                // Waits until the sound server shows a recording stream, so the close is tried
                // while a microphone is really held.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !pulse->streams("source-outputs").isEmpty(); }, kWaitMs))
                    << "the chosen microphone is not being recorded";
            }
            return;
        }
        ASSERT_TRUE(chooseDevice(QStringLiteral("zuv-test-tone")));
        ASSERT_TRUE(waitForIndex(8)) << testPage()->index();
        // CameraPreview stops here at step 8 without confirming; only PassedResult confirms the
        // camera and goes on to the result.
        if (stage == Stage::PassedResult) {
            click(testPage()->cameraOKButton());
            ASSERT_TRUE(waitForResultPage());
        }
    }

    void leave(Exit exit)
    {
        switch (exit) {
        case Exit::StartPageClose:
            click(screen()->closeButton());
            break;
        case Exit::WindowManager:
            controller->window()->close();
            break;
        case Exit::TestPageEndLink:
            click(testPage()->closeButton());
            // The end link first shows a confirmation alert; its end button then closes the test.
            ASSERT_TRUE(testPage()->closeAlertView()->isVisible());
            click(testPage()->closeTestButton());
            break;
        case Exit::ResultPageClose:
            click(resultPage()->closeButton());
            break;
        }
    }

    // The id of the listed microphone whose name matches the sound server's, or an empty string
    // when none does.
    QString pulseMicrophoneId() const
    {
        for (const ZUVDeviceInfo &device : testPage()->microphoneDevice()) {
            if (device.deviceName() == QLatin1String(PrivatePulseAudio::kMicrophoneName))
                return device.deviceId();
        }
        return {};
    }

    void SetUp() override
    {
        // The sound server is used only when its program is found, and PULSE_SERVER is set before
        // the base SetUp, so the engine created later in open() connects to it.
        if (!PrivatePulseAudio::program().isEmpty()) {
            pulse = std::make_unique<PrivatePulseAudio>();
            ASSERT_TRUE(pulse->start()) << "see private-pulseaudio.log in the test output";
            qputenv("PULSE_SERVER", pulse->serverAddress());
        }
        DeviceTestingWindow::SetUp();
    }

    void TearDown() override
    {
        // The base TearDown releases the engine before the sound server is stopped and its address
        // unset.
        DeviceTestingWindow::TearDown();
        qunsetenv("PULSE_SERVER");
        pulse.reset();
    }

    std::unique_ptr<PrivatePulseAudio> pulse;
};

TEST_P(DeviceTestingWindowClose, EndsTheTestAndReleasesTheEngine)
{
    const ClosePath &c = GetParam();
    open();
    bool reached = false;
    const bool ended = runModal([&] {
        reach(c.stage);
        if (::testing::Test::HasFatalFailure())
            return;
        reached = true;
        leave(c.exit);
    });

    ASSERT_TRUE(reached);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(controller->window()->isVisible());
    // Only the two result-page paths expect a notification, carrying that run's outcome; the other
    // paths expect nothing posted.
    if (c.reported) {
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(posted.first().userInfo, (QVariantMap {{QStringLiteral("result"), *c.reported}}));
    } else {
        EXPECT_TRUE(posted.isEmpty());
    }
    expectEngineReleased();
    EXPECT_FALSE(testPage()->hasPendingTimers());
    if (pulse) {
        // Nothing is recorded from or played to the sound server any longer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pulse->streams("source-outputs").isEmpty(); }, kWaitMs))
            << qPrintable(pulse->streams("source-outputs").join('\n'));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pulse->streams("sink-inputs").isEmpty(); }, kWaitMs))
            << qPrintable(pulse->streams("sink-inputs").join('\n'));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DeviceTestingWindowClose,
    ::testing::Values(ClosePath {"StartPageButton", Stage::StartPage, Exit::StartPageClose, std::nullopt},
        ClosePath {"WindowManagerOnTheStartPage", Stage::StartPage, Exit::WindowManager, std::nullopt},
        ClosePath {"WindowManagerDuringTheMicrophoneTest", Stage::MicrophoneTest, Exit::WindowManager, std::nullopt},
        ClosePath {"EndLinkDuringTheMicrophoneTest", Stage::MicrophoneTest, Exit::TestPageEndLink, std::nullopt},
        ClosePath {"WindowManagerDuringTheCameraPreview", Stage::CameraPreview, Exit::WindowManager, std::nullopt},
        ClosePath {"ResultPageAfterAFailedRun", Stage::FailedResult, Exit::ResultPageClose, false},
        ClosePath {"ResultPageAfterAPassedRun", Stage::PassedResult, Exit::ResultPageClose, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTestingWindow, AScreenLetGoWithoutClosingItsWindowReleasesTheEngine)
{
    // Loading the window creates the engine without showing anything, and without open() the app
    // delegate holds no reference, so resetting this pointer destroys the controller.
    controller = std::make_shared<ZUVDeviceTestingWindowController>();
    controller->window(); // loaded, never shown
    ASSERT_NE(ZUVLiveVideoManager::shareManager()->agoraKit(), nullptr);
    controller.reset();
    EXPECT_EQ(ZUVLiveVideoManager::shareManager()->agoraKit(), nullptr);
}

// The allocator keeps the heap a device test freed: once its window has closed, the client hands it
// back, as after a class.
TEST_F(DeviceTestingWindow, TheHeapATestFreedGoesBackToTheSystemOnceItsWindowHasClosed)
{
#if defined(__SANITIZE_ADDRESS__)
    // __SANITIZE_ADDRESS__ is defined when building with AddressSanitizer, whose allocator keeps a
    // heap of its own.
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#else
    open();
    const FreedHeap freed(256);
    // The allocator must first keep the freed memory, or the later check would prove nothing.
    ASSERT_TRUE(freed.isKept()) << "the allocator keeps what was freed";
    EXPECT_TRUE(runModal([&] { click(screen()->closeButton()); }));
    // The screen itself stays, as the client keeps it as its current one until another shows.
    EXPECT_TRUE(freed.isReturnedWithin(30000))
        << "30 s after the device test closed the process still holds " << freed.keptKiB() / 1024 << " of the "
        << freed.freedKiB() / 1024 << " MiB freed during it";
#endif
}
