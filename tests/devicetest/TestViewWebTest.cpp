// The device-test steps on the real page and a scripted engine: device-list shapes, the order of
// the microphone's events, time-outs, retests and every way of ending the test.
#include "devicetest/TestViewFixture.h"
#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "support/MockRtcEngine.h"

#include <QLabel>

using testing::NiceMock;

namespace {

// What the scripted engine was asked to do.
struct EngineRecord
{
    // Each counter goes up once per call the view makes on the scripted engine; tests reset the
    // whole record with record = {} between cases.
    int recordingStarts = 0;
    int recordingStops = 0;
    int captureStarts = 0;
    int captureStops = 0;
    int lastmileOn = 0;
    int lastmileOff = 0;
    // The device id per type that setDevice last set, which deviceId reports back; a type never
    // set reads as an empty string.
    QMap<ZUVRtcDeviceType, QString> current;
};

// Builds count devices named by prefix and position, e.g. Recording with 2 gives ids mic-0, mic-1
// and names mic 0, mic 1; the same call always gives the same list, so tests can rebuild it to
// know the ids.
QList<ZUVRtcDeviceInfo> devices(ZUVRtcDeviceType type, int count)
{
    const QString prefix = type == ZUVRtcDeviceType::Recording ? QStringLiteral("mic")
        : type == ZUVRtcDeviceType::Capture                    ? QStringLiteral("cam")
                                                               : QStringLiteral("spk");
    QList<ZUVRtcDeviceInfo> list;
    for (int i = 0; i < count; ++i)
        list.append({i, type, QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("%1 %2").arg(prefix).arg(i)});
    return list;
}

class TestViewWebTest : public TestViewFixture
{
protected:
    void SetUp() override
    {
        TestViewFixture::SetUp();
        // Every engine the code under test creates is a scripted mock tied to this fixture's
        // counts and record; the factory's string argument is ignored.
        ZUVRtcEngine::setFactory([this](const QString &) {
            auto engine = std::make_unique<NiceMock<MockRtcEngine>>();
            script(*engine);
            return engine;
        });
    }

    void TearDown() override
    {
        TestViewFixture::TearDown();
        // The factory is cleared only after the base teardown has run the live manager's clean-up.
        ZUVRtcEngine::setFactory({});
    }

    void script(NiceMock<MockRtcEngine> &engine)
    {
        using testing::_;
        // Lists are read from counts on each call, so changing counts mid-test changes what the
        // next enumeration returns.
        ON_CALL(engine, enumerateDevices(_)).WillByDefault([this](ZUVRtcDeviceType type) {
            return devices(type, counts.value(type));
        });
        ON_CALL(engine, deviceId(_)).WillByDefault([this](ZUVRtcDeviceType type) {
            return record.current.value(type);
        });
        // setDevice and deviceId share record.current, so a chosen device is what the engine then
        // reports as current; each call returns 0.
        ON_CALL(engine, setDevice(_, _)).WillByDefault([this](ZUVRtcDeviceType type, const QString &id) {
            record.current[type] = id;
            return 0;
        });
        // Each comma expression counts the call and then returns 0, the value every scripted call
        // here returns.
        ON_CALL(engine, startRecordingDeviceTest(_)).WillByDefault([this](int) { return ++record.recordingStarts, 0; });
        ON_CALL(engine, stopRecordingDeviceTest()).WillByDefault([this] { return ++record.recordingStops, 0; });
        ON_CALL(engine, startCaptureDeviceTest(_)).WillByDefault([this](ZUVVideoSurface *) {
            return ++record.captureStarts, 0;
        });
        ON_CALL(engine, stopCaptureDeviceTest()).WillByDefault([this] { return ++record.captureStops, 0; });
        ON_CALL(engine, enableLastmileTest()).WillByDefault([this] { return ++record.lastmileOn, 0; });
        ON_CALL(engine, disableLastmileTest()).WillByDefault([this] { return ++record.lastmileOff, 0; });
    }

    static ZUVLiveVideoManager *live() { return ZUVLiveVideoManager::shareManager(); }
    // A report of the engine's recording test, as the engine delivers it.
    static void reportVolume(int volume) { live()->onAudioVolumeReport({{0, volume}}, volume); }

    // One device of each type by default, so each step takes its device without a chooser.
    QMap<ZUVRtcDeviceType, int> counts {
        {ZUVRtcDeviceType::Recording, 1}, {ZUVRtcDeviceType::Playout, 1}, {ZUVRtcDeviceType::Capture, 1}};
    EngineRecord record;
};

TEST_F(TestViewWebTest, ChooserOpensOnlyForSeveralDevicesWithTheCurrentOneTicked)
{
    struct Case
    {
        const char *name;
        int stepType;
        int count;
    };
    // stepType 2 is the microphone step shown at index 5, 3 the camera step at index 8; a count of
    // up to 1 must skip the chooser, a larger count must open it.
    const Case cases[] = {
        {"no microphone", 2, 0},
        {"one microphone", 2, 1},
        {"two microphones", 2, 2},
        {"three microphones", 2, 3},
        {"one camera", 3, 1},
        {"two cameras", 3, 2},
    };
    setPlayMs(4000); // the page still plays when the chooser pauses it
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool microphone = c.stepType == 2;
        const ZUVRtcDeviceType type = microphone ? ZUVRtcDeviceType::Recording : ZUVRtcDeviceType::Capture;
        const char *idKey = microphone ? "Test_Selected_Microphone_id" : "Test_Selected_Camera_id";
        const char *nameKey = microphone ? "Test_Selected_Microphone_name" : "Test_Selected_Camera_name";
        ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(idKey));
        ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(nameKey));
        // counts and record are shared with the mock, so each case sets them before making its
        // view, and the saved choice is cleared so the nothing-saved checks hold.
        counts[type] = c.count;
        record = {};
        // The engine's current device is the last one listed.
        if (c.count > 0)
            record.current[type] = devices(type, c.count).last().deviceId;
        // A reference, so it follows the counter as the view drives the engine.
        const int &starts = microphone ? record.recordingStarts : record.captureStarts;

        auto view = makeView();
        // setType(0) and then the step's type jumps straight to that step; the index changes at
        // once, while the page loads later.
        view->setType(0);
        view->setType(c.stepType);
        const int index = microphone ? 5 : 8;
        ASSERT_EQ(view->index(), index);
        ASSERT_TRUE(waitForPage(*view, index));
        ZUVDeviceView *chooser = view->deviceView();

        // With zero or one device there is no chooser: the single device is tested at once (starts
        // 1), no device means no test (starts 0), and the automatic pick is never saved.
        if (c.count <= 1) {
            QTest::qWait(100);
            EXPECT_FALSE(chooser->isVisible());
            EXPECT_EQ(starts, c.count); // the only device is taken at once
            // The microphone step's time-out runs also without a microphone.
            EXPECT_EQ(view->hasPendingTimers(), microphone);
            const auto taken = microphone ? view->selectedMicrophoneDevice() : view->selectedCameraDevice();
            EXPECT_EQ(taken.has_value(), c.count == 1);
            EXPECT_FALSE(saved(idKey).isValid());
            EXPECT_FALSE(saved(nameKey).isValid());
            continue;
        }

        // With two or more devices the chooser opens, the page pauses, and no test starts until a
        // row is picked; the ticked row must be the engine's current device, the last one listed.
        ASSERT_TRUE(waitUntil([&] { return chooser->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return playState(*view) == QLatin1String("paused"); }));
        EXPECT_EQ(chooser->type(), microphone ? 0 : 3);
        ASSERT_EQ(chooser->deviceButtons().size(), c.count);
        for (ZUVDeviceButton *row : chooser->deviceButtons()) {
            const bool current = row->deviceInfo().deviceId() == record.current.value(type);
            EXPECT_EQ(row->deviceInfo().selected(), current) << row->deviceInfo().deviceId().toStdString();
            EXPECT_EQ(row->deviceInfo().defaultDevice(), current);
        }
        EXPECT_EQ(starts, 0);

        const ZUVRtcDeviceInfo first = devices(type, c.count).first();
        // Picking the first row sets the engine's device, starts the test once, saves its id and
        // name, hides the chooser and lets the page play on.
        ASSERT_TRUE(chooseDevice(*view, first.deviceId));
        EXPECT_FALSE(chooser->isVisible());
        EXPECT_EQ(record.current.value(type), first.deviceId);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(saved(idKey).toString(), first.deviceId);
        EXPECT_EQ(saved(nameKey).toString(), first.deviceName);
        EXPECT_TRUE(waitUntil([&] { return playState(*view) != QLatin1String("paused"); }));

        // A second choice restarts the test with the new device.
        ASSERT_TRUE(chooseDevice(*view, devices(type, c.count).last().deviceId));
        // A count of 2 shows the second pick restarted the test rather than being ignored.
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(saved(idKey).toString(), devices(type, c.count).last().deviceId);
    }
}

TEST_F(TestViewWebTest, MicrophonePassesWhicheverComesFirstVolumeOrPageEnd)
{
    // Both orders must end in a pass: the step leaves index 5 for 7 only once the page has ended
    // and a volume has come in, whichever arrives last.
    for (const bool volumeFirst : {true, false}) {
        SCOPED_TRACE(volumeFirst ? "volume first" : "page end first");
        auto view = makeView();
        view->setType(0);
        view->setType(2);
        ASSERT_EQ(record.recordingStarts, 1);
        QLabel *label = view->mictrophoneDescriptionLabel();

        if (volumeFirst) {
            // A volume of 40 marks the microphone heard and starts the animation at once, but the
            // step stays at 5 until the page ends.
            reportVolume(40);
            EXPECT_TRUE(view->microphoneTest());
            EXPECT_FALSE(view->microphonePlayEnd());
            EXPECT_EQ(view->index(), 5); // waits for the page
            EXPECT_EQ(label->text(), QStringLiteral("老师听到你说话了"));
            EXPECT_TRUE(view->sonicAnimating());
            ASSERT_TRUE(waitForIndex(*view, 7));
            EXPECT_TRUE(view->microphonePlayEnd());
        } else {
            // Here the page ends first and the view waits at 5 with its prompt and no animation;
            // the later report moves it to 7 without waiting.
            ASSERT_TRUE(waitUntil([&] { return view->microphonePlayEnd(); }));
            EXPECT_EQ(view->index(), 5); // waits for the microphone
            EXPECT_EQ(label->text(), QStringLiteral("跟我一起说 Hello"));
            EXPECT_FALSE(view->sonicAnimating());
            reportVolume(40);
            EXPECT_EQ(view->index(), 7);
        }
        EXPECT_EQ(record.recordingStops, 2); // the report ends the test; the move ends it again
        EXPECT_FALSE(view->hasPendingTimers());

        // After the pass the flow goes on to the camera page at 8, and the record holds segment 2
        // with the device name mic 0.
        ASSERT_TRUE(waitForIndex(*view, 8));
        const QVariantMap data = view->testData();
        EXPECT_EQ(segment(data, "Test_Microphone"), 2);
        EXPECT_EQ(describe(data, "Test_Microphone"), QStringLiteral("当前使用：麦克风（mic 0）"));
        // Cleared so the next order's start count begins at zero.
        record = {};
    }
}

TEST_F(TestViewWebTest, SilentReportsRestartTheTestAndTheTimeOutFailsTheMicrophone)
{
    auto view = makeView();
    view->setType(0);
    view->setType(2);
    ASSERT_EQ(record.recordingStarts, 1);

    // Each silent report (volume 0) restarts the recording test, raising starts to 2 then 3, and
    // leaves the microphone unheard at index 5.
    for (int silent = 1; silent <= 2; ++silent) {
        reportVolume(0);
        EXPECT_EQ(record.recordingStarts, 1 + silent); // measured again
        EXPECT_FALSE(view->microphoneTest());
        EXPECT_EQ(view->index(), 5);
    }
    // The page has ended: a silent microphone still fails when the time is up (shortened here).
    ASSERT_TRUE(waitUntil([&] { return view->microphonePlayEnd(); }));
    EXPECT_EQ(view->index(), 5);
    QElapsedTimer clock;
    clock.start();
    // The shortened time-out is measured from here: reaching the failure page at index 6 must take
    // at least 1400 ms, a little under 1500 to allow for timer slack.
    view->setMicrophoneTimeoutMs(1500);
    ASSERT_TRUE(waitForIndex(*view, 6));
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_EQ(view->mictrophoneDescriptionLabel()->text(), QStringLiteral("老师听不到你说话"));
    EXPECT_FALSE(live()->microphoneTest());
    reportVolume(50); // too late: changes nothing
    EXPECT_EQ(view->index(), 6);
    EXPECT_FALSE(view->microphoneTest());

    // The failure is reported to the delegate: microphone segment 1, camera 0 and not tested,
    // overall result false, with the view staying on index 6.
    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    const QVariantMap data = delegate.results.first();
    EXPECT_EQ(segment(data, "Test_Microphone"), 1);
    EXPECT_EQ(describe(data, "Test_Microphone"), QStringLiteral("麦克风坏了"));
    EXPECT_EQ(segment(data, "Test_Camera"), 0);
    EXPECT_EQ(describe(data, "Test_Camera"), QStringLiteral("没有测试"));
    EXPECT_FALSE(data.value("Test_Results").toBool());
    EXPECT_EQ(view->index(), 6);
}

TEST_F(TestViewWebTest, ARetestStartsFromAFreshRun)
{
    auto view = makeView();
    view->setType(0);
    ASSERT_TRUE(waitForIndex(*view, 2));
    click(view->okButton());
    ASSERT_TRUE(waitForIndex(*view, 5));
    // One report of 30 passes the microphone; the wait for index 8 covers the page end.
    reportVolume(30);
    ASSERT_TRUE(waitForIndex(*view, 8));
    // After Poor the report must carry network segment 3; the camera's no button ends the run,
    // reporting once and turning the last-mile test off.
    live()->onLastmileQuality(ZUVRtcQuality::Poor);
    click(view->cameraNOButton());
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(segment(delegate.results.first(), "Test_Network"), 3);
    EXPECT_EQ(record.lastmileOff, 1);

    // A new setType(0) on a finished view must reset everything: index 1, network 0, flags off, no
    // chosen devices, every segment untested and the first screens back in their start state; the
    // last-mile test is turned on again, making two turn-ons.
    view->setType(0);
    EXPECT_EQ(view->index(), 1);
    EXPECT_EQ(view->networkNumber(), 0);
    EXPECT_FALSE(view->microphoneTest());
    EXPECT_FALSE(view->microphonePlayEnd());
    EXPECT_FALSE(view->selectedPlayoutDevice());
    EXPECT_FALSE(view->selectedMicrophoneDevice());
    EXPECT_FALSE(view->selectedCameraDevice());
    EXPECT_FALSE(view->sonicAnimating());
    EXPECT_EQ(record.lastmileOn, 2);
    const QVariantMap fresh = view->testData();
    for (const char *key : {"Test_Voice", "Test_Microphone", "Test_Camera"}) {
        EXPECT_EQ(segment(fresh, key), 0) << key;
        EXPECT_EQ(describe(fresh, key), QStringLiteral("没有测试")) << key;
    }
    EXPECT_EQ(segment(fresh, "Test_Network"), 0);
    EXPECT_EQ(fresh.value("Test_Results").toInt(), 0);
    const ZUVTestView *ui = view.get();
    EXPECT_TRUE(ui->descriptionView()->isVisible());
    EXPECT_FALSE(ui->cameraView()->isVisible());
    EXPECT_TRUE(ui->okButton()->isVisibleTo(ui->voiceView()));
    EXPECT_TRUE(ui->noButton()->isVisibleTo(ui->voiceView()));
    EXPECT_TRUE(ui->inputVoiceLabel()->isVisibleTo(ui->voiceView()));
    EXPECT_FALSE(ui->noproblemLabel()->isVisibleTo(ui->voiceView()));
    EXPECT_EQ(ui->mictrophoneDescriptionLabel()->text(), QStringLiteral("跟我一起说 Hello"));

    // The lists are read afresh: a microphone added since shows up in this run.
    counts[ZUVRtcDeviceType::Recording] = 2;
    ASSERT_TRUE(waitForIndex(*view, 2));
    click(view->okButton());
    ASSERT_TRUE(waitForIndex(*view, 5));
    // Two microphones are now listed, so the chooser opens, and the delegate still holds only the
    // first run's single result.
    EXPECT_EQ(view->microphoneDevice().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return view->deviceView()->isVisible(); }));
    EXPECT_EQ(delegate.results.size(), 1);
}

TEST_F(TestViewWebTest, NoTimerOfAnEndedRunActsLater)
{
    enum class End { Retest, EndTest };
    struct Case
    {
        const char *name;
        bool inMicrophoneStep; // else the pause after a failed speaker
        End end;
    };
    // Each case leaves a timer pending (the microphone time-out cut to 600 ms, or the pause after
    // a failed speaker at index 4) and then ends the run; waiting 1500 ms, longer than either,
    // shows no stale timer reports a result or moves to failure page 6.
    const Case cases[] = {
        {"result pause, retest", false, End::Retest},
        {"result pause, test ended", false, End::EndTest},
        {"microphone time-out, retest", true, End::Retest},
        {"microphone time-out, test ended", true, End::EndTest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.results.clear();
        auto view = makeView();
        view->setMicrophoneTimeoutMs(600);
        view->setType(0);
        if (c.inMicrophoneStep) {
            view->setType(2);
        } else {
            ASSERT_TRUE(waitForIndex(*view, 2));
            click(view->noButton());
            ASSERT_EQ(view->index(), 4);
            ASSERT_TRUE(waitUntil([&] { return view->hasPendingTimers(); }));
        }
        // Both paths must have a timer pending before the run ends, or the case would prove
        // nothing.
        ASSERT_TRUE(view->hasPendingTimers());

        if (c.end == End::Retest) {
            view->setType(0);
        } else {
            // Ends the test directly with no alert; the view then settles at index 9.
            view->didTapTestClose(nullptr);
        }
        EXPECT_FALSE(view->hasPendingTimers());
        QTest::qWait(1500);
        EXPECT_TRUE(delegate.results.isEmpty());
        EXPECT_NE(view->index(), 6);
        if (c.end == End::Retest)
            EXPECT_LE(view->index(), 2); // the new run's introduction, or just past it
        else
            EXPECT_EQ(view->index(), 9);
    }
}

TEST_F(TestViewWebTest, EndingTheTestFromAnyStateReleasesTheEngineAndBlanksThePage)
{
    struct Case
    {
        const char *name;
        int stepType;
        int index;
    };
    // Each case pairs the step type passed to setType with the index its page reports.
    const Case cases[] = {
        {"introduction", 0, 1},
        {"speaker", 1, 2},
        {"microphone", 2, 5},
        {"camera", 3, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record = {};
        auto view = makeView();
        view->setType(0);
        if (c.stepType > 0)
            view->setType(c.stepType);
        ASSERT_TRUE(waitForPage(*view, c.index));
        ASSERT_NE(ZUVRtcEngine::currentEngine(), nullptr);
        // The alert is fetched first so its visibility can be checked across both answers.
        QWidget *alert = view->closeAlertView();

        // The close button asks first; continuing changes nothing.
        click(view->closeButton());
        EXPECT_TRUE(alert->isVisible());
        click(view->goonTestButton());
        EXPECT_FALSE(alert->isVisible());
        EXPECT_NE(ZUVRtcEngine::currentEngine(), nullptr);
        EXPECT_TRUE(view->isVisible());

        // Confirming the close moves to 9, drops the engine and the view's hold on the live
        // manager, turns the last-mile test off once, closes the window and blanks the page, with
        // no result for the delegate.
        click(view->closeButton());
        click(view->closeTestButton());
        EXPECT_EQ(view->index(), 9);
        EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
        EXPECT_FALSE(view->holdsLiveManager());
        EXPECT_EQ(record.lastmileOff, 1);
        EXPECT_FALSE(live()->microphoneTest());
        EXPECT_FALSE(view->isVisible()); // its window closed
        EXPECT_TRUE(waitUntil([&] { return view->webView()->url() == QUrl(QStringLiteral("about:blank")); }));
        EXPECT_TRUE(delegate.results.isEmpty());

        // Late reports of the engine find nothing to do.
        live()->onLastmileQuality(ZUVRtcQuality::Good);
        // A late play end must neither move the index nor bring back an engine.
        view->handlePlayEnd();
        EXPECT_EQ(view->index(), 9);
        EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    }
}

TEST_F(TestViewWebTest, DestroyingTheViewReleasesTheEngineAndLeavesInertCallbacks)
{
    auto view = makeView();
    view->setType(0);
    view->setType(2);
    ASSERT_NE(ZUVRtcEngine::currentEngine(), nullptr);
    // Destroying the view mid-microphone step releases the engine and turns the last-mile test off
    // once.
    view.reset();
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    EXPECT_EQ(record.lastmileOff, 1);
    // The callbacks stay installed on the live connection and do nothing now.
    ASSERT_TRUE(live()->testMicrophone());
    live()->testMicrophone()(20, {});
    live()->testNetworkQuality()(2);
}

TEST_F(TestViewWebTest, NetworkQualitiesReachThePageAndTheRecordKeepsTheLastOne)
{
    auto view = makeView();
    view->setType(0);
    ASSERT_TRUE(waitForIndex(*view, 2));
    ASSERT_TRUE(waitForPage(*view, 2));
    // The page keeps the quality it shows in a data-quality attribute on its element with id net.
    const QString shown = QStringLiteral("document.getElementById('net').dataset.quality");
    for (const ZUVRtcQuality quality : {ZUVRtcQuality::Good, ZUVRtcQuality::Down, ZUVRtcQuality::Bad}) {
        live()->onLastmileQuality(quality);
        // networkNumber changes as soon as the report arrives, while the page catches up later,
        // hence the wait.
        EXPECT_EQ(view->networkNumber(), int(quality));
        EXPECT_TRUE(waitUntil([&] { return evaluate(*view, shown).toString() == QString::number(int(quality)); }));
    }
    // The next page shows the last quality from the start.
    click(view->noButton());
    ASSERT_TRUE(waitForPage(*view, 4));
    EXPECT_TRUE(waitUntil([&] { return evaluate(*view, shown).toString() == QLatin1String("4"); }));
    ASSERT_TRUE(waitUntil([&] { return !delegate.results.isEmpty(); }));
    live()->onLastmileQuality(ZUVRtcQuality::Excellent); // after the end: not in the record
    // Both the delegate's copy and the view's own record keep Bad, the last quality before the
    // result.
    EXPECT_EQ(segment(delegate.results.first(), "Test_Network"), int(ZUVRtcQuality::Bad));
    EXPECT_EQ(segment(view->testData(), "Test_Network"), int(ZUVRtcQuality::Bad));
}

TEST_F(TestViewWebTest, ClosingItsWindowAnyWayReleasesTheEngine)
{
    struct Case
    {
        const char *name;
        std::function<void(ZUVTestView &)> close;
        bool notifies;
    };
    // The end action must post RequestNotificationDeviceTestResult once with result 1 as an int,
    // and closing the window from outside must post nothing; both must release the engine.
    const Case cases[] = {
        {"end action", [](ZUVTestView &view) { view.didTapEnd(nullptr); }, true},
        {"window closed by its owner", [](ZUVTestView &view) { view.window()->close(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record = {};
        QList<QVariantMap> notices;
        QObject observer;
        ZUVNotificationCenter::defaultCenter().addObserver(&observer,
            QStringLiteral("RequestNotificationDeviceTestResult"),
            [&](const ZUVNotification &notification) { notices.append(notification.userInfo); });

        // The view is built with the controller's view as its parent, inside a window the test
        // owns, so closing the window reaches it.
        auto content = std::make_unique<ZUVBaseViewController>();
        ZUVBaseViewController *controller = content.get();
        std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
        auto *view = new ZUVTestView(controller->view());
        view->setType(0);
        window->show();
        // Waiting for the introduction page at index 1 ensures the engine exists before the close.
        ASSERT_TRUE(waitForPage(*view, 1));
        ASSERT_NE(ZUVRtcEngine::currentEngine(), nullptr);

        c.close(*view);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
        EXPECT_EQ(record.lastmileOff, 1);
        EXPECT_TRUE(waitUntil([&] { return view->webView()->url() == QUrl(QStringLiteral("about:blank")); }));
        ASSERT_EQ(notices.size(), c.notifies ? 1 : 0);
        if (c.notifies) {
            EXPECT_EQ(notices.first().value(QStringLiteral("result")), QVariant(1));
            EXPECT_EQ(notices.first().value(QStringLiteral("result")).typeId(), QMetaType::Int);
        }
        // Removing the observer before it and notices go out of scope keeps later notices from
        // reaching this case's captured list.
        ZUVNotificationCenter::defaultCenter().removeObserver(&observer);
    }
}

} // namespace
