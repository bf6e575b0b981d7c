/*
 * Runs the guided device test view: each step loads the device-test page for a state index into
 * the web view, and the native panel beside it shows the matching question or device test. Control
 * moves through three kinds of events. The page's "PlayEnd" messages go to handlePlayEnd, the
 * answer buttons go to answerSpeaker and answerCamera, and the engine's volume and network-quality
 * callbacks go to handleVolumeReport and handleNetworkQuality. Each of them checks m_index before
 * acting. The outcome of each step is written into one QVariantMap record, which finishRun hands
 * to the delegate once per run. endTest stops the timers, turns off the probe and the microphone
 * test, releases the live manager and blanks the page, and after it the view starts nothing again.
 */
#include "screens/devicetest/ZUVTestView.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVUserModel.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/web/ZUVWebView.h"
#include "screens/devicetest/ZUVDeviceView.h"
#include "screens/devicetest/ZUVTestViewDelegate.h"
#include "ui_ZUVTestView.h"

#include <QDebug>
#include <QFont>
#include <QMovie>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Keys of the result record: each device segment is a map holding a result and a describe text,
// the network segment holds only a result, and kResults holds the overall outcome.
const QString kVoice = QStringLiteral("Test_Voice");
const QString kMicrophone = QStringLiteral("Test_Microphone");
const QString kCamera = QStringLiteral("Test_Camera");
const QString kNetwork = QStringLiteral("Test_Network");
const QString kResults = QStringLiteral("Test_Results");
const QString kSegmentResult = QStringLiteral("Test_Segment_Result");
const QString kResultDescribe = QStringLiteral("Test_Result_Describe");

// Stored under kSegmentResult for the speaker, microphone and camera segments; the network segment
// stores the clamped quality number there instead.
enum SegmentResult { Untested = 0, Failed = 1, Passed = 2 };
// handleNetworkQuality clamps reports to this value, so a report of 9 is stored as 6.
constexpr uint kWorstQuality = 6;

QVariantMap newSegment()
{
    return QVariantMap {{kSegmentResult, int(Untested)}, {kResultDescribe, QStringLiteral("没有测试")}};
}

QVariantMap newTestData()
{
    // The network result and the overall result start at 0; setupNetworkDataWithResult overwrites
    // both when the run finishes.
    return QVariantMap {
        {kVoice, newSegment()},
        {kMicrophone, newSegment()},
        {kCamera, newSegment()},
        {kNetwork, QVariantMap {{kSegmentResult, 0}}},
        {kResults, 0},
    };
}

// The name a describe text shows; a step that took no device says so.
QString nameOf(const std::optional<ZUVDeviceInfo> &device)
{
    // A device with an empty name is treated the same as no device taken.
    if (!device || device->deviceName().isEmpty())
        return QStringLiteral("未知设备");
    return device->deviceName();
}

bool hasVolume(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers)
{
    // The microphone counts as heard when either the total or any single speaker entry is above
    // zero; for example, a total of 0 with one entry at 3 counts as heard.
    return totalVolume > 0
        || std::any_of(speakers.begin(), speakers.end(), [](const ZUVRtcSpeakerVolume &s) { return s.volume > 0; });
}

void setImage(ZUVImageView *view, const QString &name)
{
    view->setZuv_image(ZUVImages::pixmap(name));
}

// `images` names the pictures of the three states: <images><normal>, <images>_high, <images>_press.
void setAnswerButton(ZUVButton *button, const QString &images, const QString &title, const QColor &titleColor,
    const QString &normal = QStringLiteral("_nor"))
{
    // With the default suffix, "home_test_button_voice_OK" loads "home_test_button_voice_OK_nor";
    // the continue button passes "_no" instead.
    button->zuv_setBackgroundImage(ZUVImages::pixmap(images + normal), ZUVControlStateNormal);
    button->zuv_setBackgroundImage(ZUVImages::pixmap(images + QStringLiteral("_high")), ZUVControlStateHover);
    button->zuv_setBackgroundImage(ZUVImages::pixmap(images + QStringLiteral("_press")), ZUVControlStatePressed);
    button->zuv_setTitle(title, ZUVControlStateNormal);
    // The OK buttons pass an invalid color ({}), which leaves their title color as it was.
    if (titleColor.isValid())
        button->zuv_setTitleColor(titleColor, ZUVControlStateNormal);
    QFont font = button->font();
    font.setPointSizeF(16);
    button->setZuv_titleFont(font);
}

} // namespace

ZUVTestView::ZUVTestView(QWidget *parent)
    : ZUVView(parent)
    , m_ui(std::make_unique<Ui::ZUVTestView>())
    , m_microphoneTimeout(new QTimer(this))
    , m_resultDelay(new QTimer(this))
{
    // Precise: a coarse timer may fire up to a twentieth early, a second and a half of the time-out.
    m_microphoneTimeout->setTimerType(Qt::PreciseTimer);
    // No interval is set here, because each start passes m_microphoneTimeoutMs.
    m_microphoneTimeout->setSingleShot(true);
    connect(m_microphoneTimeout, &QTimer::timeout, this, &ZUVTestView::microphoneTimedOut);
    m_resultDelay->setTimerType(Qt::PreciseTimer);
    m_resultDelay->setSingleShot(true);
    m_resultDelay->setInterval(kResultDelayMs);
    // finishRunAfterDelay is only reached on failure paths (failed speaker page, failed microphone
    // page, no camera), so the pause always ends the run as failed.
    connect(m_resultDelay, &QTimer::timeout, this, [this] { finishRun(false); });
    // setupUi must run before awakeFromNib, which reads and styles the controls it creates.
    m_ui->setupUi(this);
    awakeFromNib();
}

ZUVTestView::~ZUVTestView()
{
    // endTest returns early once m_ended is set, so this call does nothing after an earlier end.
    endTest();
}

void ZUVTestView::awakeFromNib()
{
    ZUVButton *close = m_ui->closeButton;
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red")), ZUVControlStateNormal);
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red_hover")), ZUVControlStateHover);

    setZuv_backgroundColor(Qt::white);
    m_ui->backgroundView->setZuv_backgroundColor(ZUVColor::colorWithR(236, 241, 241, 1));
    m_ui->titleView->setZuv_backgroundColor(ZUVColor::colorWithR(11, 191, 173, 1));
    // The page area and the panels are white cards on the grey background.
    for (ZUVView *card : {m_ui->networkPlayView, m_ui->networkView, m_ui->descriptionView, m_ui->voiceView,
             m_ui->microphoneView, m_ui->cameraView})
        card->setZuv_backgroundColor(Qt::white);

    // This first webView() call creates the page view and sizes it to fill its host panel.
    const QRectF host = m_ui->networkPlayView->bounds();
    ZUVGeometry::setFrame(webView(), QRectF(0, 0, host.width(), host.height()));

    setupButtons();
    setupSonic();

    // An alpha of 153 out of 255 gives a half-dark overlay; it stays hidden until didTapClose
    // shows it.
    m_ui->closeAlertView->setZuv_backgroundColor(QColor(0, 0, 0, 153));
    m_ui->alertBackgroundView->setZuv_backgroundColor(Qt::white);
    m_ui->alertBackgroundView->setZuv_roundRadius(4);
    QFont linkFont = m_ui->closeTestLabel->font();
    linkFont.setUnderline(true);
    m_ui->closeTestLabel->setFont(linkFont);
    m_ui->closeTestLabel->setText(QStringLiteral("结束测试"));
    m_ui->closeAlertView->hide();

    registerActions();

    // The chooser is created hidden, raised above the other children and sized to the whole view,
    // so when openChooser shows it, it covers everything.
    deviceView()->raise();
    ZUVGeometry::setFrame(deviceView(), bounds());
    // Runs last; its liveManager() call sets up the video engine on first use.
    installLiveCallbacks();
}

void ZUVTestView::setupButtons()
{
    const QColor green = ZUVColor::colorWithR(11, 191, 173, 1);
    setAnswerButton(m_ui->okButton, QStringLiteral("home_test_button_voice_OK"), QStringLiteral("能"), {});
    setAnswerButton(m_ui->noButton, QStringLiteral("home_test_button_voice_NO"), QStringLiteral("不能"), green);
    setAnswerButton(m_ui->cameraOKButton, QStringLiteral("home_test_button_camera_OK"), QStringLiteral("能"), {});
    setAnswerButton(m_ui->cameraNOButton, QStringLiteral("home_test_button_camera_NO"), QStringLiteral("不能"), green);
    setAnswerButton(m_ui->goonTestButton, QStringLiteral("common_button_bg_green"), QStringLiteral("继续测试"),
        Qt::white, QStringLiteral("_no"));
}

void ZUVTestView::setupSonic()
{
    // The movie can be null, and then sonicAnimating stays false and the sonic image is left as it
    // is.
    m_sonicMovie = ZUVImages::movie(QStringLiteral("home_test_sonic"));
    ZUVImageView *sonic = m_ui->sonicImageView;
    if (!m_sonicMovie)
        return;
    // The first frame stands still until the microphone is heard.
    m_sonicMovie->jumpToFrame(0);
    sonic->setZuv_image(m_sonicMovie->currentPixmap());
    // Each frame change copies the current frame into the image view; the sonic view is the
    // connection's context, so the connection goes away with that view.
    connect(m_sonicMovie.get(), &QMovie::frameChanged, sonic,
        [this, sonic] { sonic->setZuv_image(m_sonicMovie->currentPixmap()); });
}

bool ZUVTestView::sonicAnimating() const
{
    return m_sonicMovie && m_sonicMovie->state() == QMovie::Running;
}

void ZUVTestView::registerActions()
{
    // Every action fires on mouse up; closeTestButton lives in the confirmation alert.
    m_ui->closeButton->zuv_addTarget(this, &ZUVTestView::didTapClose, ZUVControlEventMouseUp);
    m_ui->okButton->zuv_addTarget(this, &ZUVTestView::didTapOK, ZUVControlEventMouseUp);
    m_ui->noButton->zuv_addTarget(this, &ZUVTestView::didTapCanNot, ZUVControlEventMouseUp);
    m_ui->cameraOKButton->zuv_addTarget(this, &ZUVTestView::didTapYES, ZUVControlEventMouseUp);
    m_ui->cameraNOButton->zuv_addTarget(this, &ZUVTestView::didTapNO, ZUVControlEventMouseUp);
    m_ui->goonTestButton->zuv_addTarget(this, &ZUVTestView::didTapGoonTest, ZUVControlEventMouseUp);
    m_ui->closeTestButton->zuv_addTarget(this, &ZUVTestView::didTapTestClose, ZUVControlEventMouseUp);
}

void ZUVTestView::installLiveCallbacks()
{
    // Null once the test has ended, so a view built after an end installs nothing.
    ZUVLiveVideoManager *live = liveManager();
    if (!live)
        return;
    // They stay installed after the test; once this view is gone they do nothing.
    QPointer<ZUVTestView> weakSelf(this);
    // Every report is forwarded, and handleVolumeReport drops those outside the microphone step.
    live->setTestMicrophone([weakSelf](int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers) {
        if (weakSelf)
            weakSelf->handleVolumeReport(totalVolume, speakers);
    });
    live->setTestNetworkQuality([weakSelf](uint quality) {
        if (weakSelf)
            weakSelf->handleNetworkQuality(quality);
    });
}

void ZUVTestView::showEvent(QShowEvent *event)
{
    ZUVView::showEvent(event);
    // A window that is not a ZUVBaseWindow gets no close hook; showing the view again in the same
    // window does not connect a second time.
    auto *window = qobject_cast<ZUVBaseWindow *>(this->window());
    if (!window || window == m_watchedWindow)
        return;
    m_watchedWindow = window;
    // When the window closes, endTest runs; its guard makes it a no-op if the close button already
    // ended the test.
    connect(window, &ZUVBaseWindow::windowWillClose, this, &ZUVTestView::endTest);
}

// ---- Properties

void ZUVTestView::setTitle(const QString &title)
{
    m_title = title;
    m_ui->titleLabel->setText(title);
}

void ZUVTestView::setDelegate(ZUVTestViewDelegate *delegate)
{
    m_delegate.set(delegate);
}

ZUVTestViewDelegate *ZUVTestView::delegate() const
{
    return m_delegate.get();
}

QVariantMap ZUVTestView::testData()
{
    // Built lazily, so a record dropped by resetRun is rebuilt untested on the next read.
    if (!m_testData)
        m_testData = newTestData();
    // Returns a copy: edits to the returned map never reach the record, which is why setSegment
    // and setupNetworkDataWithResult write through m_testData.
    return *m_testData;
}

void ZUVTestView::setSegment(const QString &key, int result, const QString &describe)
{
    // Called only to make sure the record exists before writing through *m_testData.
    testData();
    (*m_testData)[key] = QVariantMap {{kSegmentResult, result}, {kResultDescribe, describe}};
}

void ZUVTestView::setMicrophoneTimeoutMs(int ms)
{
    m_microphoneTimeoutMs = ms;
    // A running time-out restarts with the new time, counted from now and not from the first
    // start.
    if (m_microphoneTimeout->isActive())
        m_microphoneTimeout->start(ms);
}

bool ZUVTestView::hasPendingTimers() const
{
    return m_microphoneTimeout->isActive() || m_resultDelay->isActive();
}

ZUVWebView *ZUVTestView::webView()
{
    if (!m_webView) {
        // Owned by its Qt parent; m_webView is a QPointer, so it reads null if the host deletes
        // it.
        m_webView = new ZUVWebView(m_ui->networkPlayView);
        // Only the message name matters; the payload is ignored.
        m_webView->addScriptMessageHandler(QStringLiteral("PlayEnd"));
        connect(m_webView, &ZUVWebView::scriptMessageReceived, this, [this](const QString &name, const QVariant &) {
            if (name == QLatin1String("PlayEnd"))
                handlePlayEnd();
        });
        // Qt WebEngine tells a page's commit apart from a failed load's error page only once the
        // load is over; by then the page's script runs too, so it can be paused at once.
        connect(m_webView, &ZUVWebView::navigationFinished, this, &ZUVTestView::handlePageLoaded);
    }
    return m_webView;
}

ZUVDeviceView *ZUVTestView::deviceView()
{
    if (!m_deviceView) {
        // Hidden until openChooser shows it; because this view is its delegate, the choice comes
        // back to deviceView(chooser, info).
        m_deviceView = new ZUVDeviceView(this);
        m_deviceView->hide();
        m_deviceView->setDelegate(this);
    }
    return m_deviceView;
}

ZUVLiveVideoManager *ZUVTestView::liveManager()
{
    // Every caller checks for null, so no step can set the engine up again after endTest.
    if (m_ended)
        return nullptr; // released: nothing sets the engine up again
    if (!m_liveManager) {
        m_liveManager = ZUVLiveVideoManager::shareManager();
        m_liveManager->setupVideo();
    }
    return m_liveManager;
}

QList<ZUVDeviceInfo> ZUVTestView::playoutDevice()
{
    // Each list is enumerated once per run and cached until resetRun; with no engine, an empty
    // list is cached.
    if (!m_playoutDevice) {
        ZUVLiveVideoManager *live = liveManager();
        m_playoutDevice = live ? live->enumerateDevicePlayout() : QList<ZUVDeviceInfo>();
    }
    return *m_playoutDevice;
}

QList<ZUVDeviceInfo> ZUVTestView::microphoneDevice()
{
    if (!m_microphoneDevice) {
        ZUVLiveVideoManager *live = liveManager();
        m_microphoneDevice = live ? live->enumerateDeviceMicrophone() : QList<ZUVDeviceInfo>();
    }
    return *m_microphoneDevice;
}

QList<ZUVDeviceInfo> ZUVTestView::cameraDevice()
{
    if (!m_cameraDevice) {
        ZUVLiveVideoManager *live = liveManager();
        m_cameraDevice = live ? live->enumerateDeviceCamera() : QList<ZUVDeviceInfo>();
    }
    return *m_cameraDevice;
}

// ---- Pages

QUrl ZUVTestView::pageUrl(const QString &testDeviceUrl, int index)
{
    // Any existing vIndex is removed before the new one is appended, so a query of "vIndex=3&a=1"
    // with index 5 becomes "a=1&vIndex=5".
    QUrl url(testDeviceUrl);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("vIndex"));
    query.addQueryItem(QStringLiteral("vIndex"), QString::number(index));
    url.setQuery(query);
    return url;
}

void ZUVTestView::didTapRefresh(int index, bool isEnd)
{
    if (isEnd) {
        // Replacing the page stops its sound and scripts; nothing outside is asked for.
        webView()->load(QUrl(QStringLiteral("about:blank")));
        return;
    }
    // Without user info the address is empty, and the page address is only the vIndex query.
    const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
    webView()->load(pageUrl(user ? user->testDeviceUrl() : QString(), index));
}

void ZUVTestView::callPage(const QString &function, qint64 argument)
{
    // Does nothing until the web view exists.
    if (m_webView)
        m_webView->callPageFunction(function, argument);
}

// ---- Steps

void ZUVTestView::setType(int type)
{
    qDebug().noquote() << QStringLiteral("type: %1").arg(type);
    // The step is logged even after the end, but nothing else happens then.
    if (m_ended)
        return;
    // Exactly one panel is visible for types 0 to 3; any other type hides all four, keeps m_index
    // and reloads the current page.
    m_ui->descriptionView->setVisible(type == 0);
    m_ui->voiceView->setVisible(type == 1);
    m_ui->microphoneView->setVisible(type == 2);
    m_ui->cameraView->setVisible(type == 3);

    switch (type) {
    case 0:
        resetRun();
        m_index = 1;
        break;
    case 1:
        m_index = 2;
        break;
    case 2:
        m_index = 5;
        // With one microphone, its test starts at once; with several, the chooser opens after the
        // page loads; with none, the step only waits for the time-out.
        takeOnlyDevice(ZUVDeviceInfo::RecordingDevice);
        break;
    case 3:
        m_index = 8;
        // With no camera, this fails the camera step and starts the result pause at once.
        takeOnlyDevice(ZUVDeviceInfo::CaptureDevice);
        break;
    default:
        break;
    }
    // The page loads after m_index is set, so handlePageLoaded sees the new state and can open the
    // chooser.
    didTapRefresh(m_index, false);
    showProgress(type);
}

void ZUVTestView::showProgress(int type)
{
    // For type 0 every icon shows its start state; 1 marks the speaker active; 2 marks the speaker
    // done with a solid line; 3 also marks the microphone done and the camera active.
    QString voice = QStringLiteral("home_test_speaker_start");
    QString line = QStringLiteral("home_test_line_dotted");
    QString microphone = QStringLiteral("home_test_microphone_start");
    QString camera = QStringLiteral("home_test_camera_start");
    if (type == 1)
        voice = QStringLiteral("home_test_speaker_ac");
    if (type >= 2) {
        voice = QStringLiteral("home_test_speaker_success");
        line = QStringLiteral("home_test_line_solid");
    }
    if (type == 3) {
        microphone = QStringLiteral("home_test_microphone_success");
        camera = QStringLiteral("home_test_camera_ac");
    }
    setImage(m_ui->voiceImageView, voice);
    setImage(m_ui->voiceLineImageView, line);
    setImage(m_ui->microphoneImageView, microphone);
    setImage(m_ui->cameraImageView, camera);
    // The microphone line is set only while it has no image, so it stays dotted for the whole run.
    if (m_ui->microphoneLineImageView->zuv_image().isNull())
        setImage(m_ui->microphoneLineImageView, QStringLiteral("home_test_line_dotted"));
}

void ZUVTestView::resetRun()
{
    // Stopping the timers first keeps a time-out or pause left from the last run from acting on
    // this one.
    stopTimers();
    m_index = 1;
    m_networkNumber = 0;
    m_runFinished = false;
    if (ZUVLiveVideoManager *live = liveManager()) {
        // A recording test left over from the last run would report into this one.
        if (live->microphoneTest())
            live->endTestMicrophone();
        // The probe is turned on for each run and turned off in setupNetworkDataWithResult or
        // endTest.
        live->enableLastmileTest();
    }
    // Stops the previous page; setType loads the introduction page right after this.
    webView()->stopLoading();
    m_testData.reset();
    m_ui->okButton->show();
    m_ui->noButton->show();
    m_ui->inputVoiceLabel->show();
    m_ui->noproblemLabel->hide();
    m_ui->cameraOKButton->show();
    m_ui->cameraNOButton->show();
    m_ui->mictrophoneDescriptionLabel->setText(QStringLiteral("跟我一起说 Hello"));
    if (m_sonicMovie) {
        m_sonicMovie->stop();
        m_sonicMovie->jumpToFrame(0);
    }
    // The device lists and choices are cleared so that the new run enumerates devices again.
    m_playoutDevice.reset();
    m_microphoneDevice.reset();
    m_cameraDevice.reset();
    m_selectedPlayoutDevice.reset();
    m_selectedMicrophoneDevice.reset();
    m_selectedCameraDevice.reset();
    m_microphonePlayEnd = false;
    m_microphoneTest = false;
}

void ZUVTestView::stopTimers()
{
    m_microphoneTimeout->stop();
    m_resultDelay->stop();
}

void ZUVTestView::beginTestMicrophone()
{
    ZUVLiveVideoManager *live = liveManager();
    if (!live)
        return;
    qDebug().noquote() << QStringLiteral("beginTestMicrophone");
    live->beginTestMicrophone();
    // Each start (a new choice too) gets the step's full time.
    m_microphoneTimeout->start(m_microphoneTimeoutMs);
}

void ZUVTestView::waitWithoutMicrophone()
{
    qDebug().noquote() << QStringLiteral("no microphone to test");
    // No engine test runs here; when the timer ends, microphoneTimedOut fails the step as it does
    // for a silent microphone.
    m_microphoneTimeout->start(m_microphoneTimeoutMs);
}

void ZUVTestView::microphoneTimedOut()
{
    // A page that has ended does not keep a silent microphone waiting.
    if (m_index != 5 || m_microphoneTest)
        return;
    if (ZUVLiveVideoManager *live = liveManager())
        live->endTestMicrophone();
    // Page 6 plays, and its PlayEnd records the microphone as failed and starts the result pause.
    m_index = 6;
    m_ui->mictrophoneDescriptionLabel->setText(QStringLiteral("老师听不到你说话"));
    didTapRefresh(m_index, false);
}

void ZUVTestView::handleVolumeReport(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers)
{
    // Reports count only in the microphone step of a live run.
    if (m_ended || m_index != 5 || m_microphoneTest)
        return;
    if (!hasVolume(totalVolume, speakers)) {
        restartSilentMicrophoneTest();
        return;
    }
    // Once heard, m_microphoneTest stops any further restarts and time-outs for this step.
    m_ui->mictrophoneDescriptionLabel->setText(QStringLiteral("老师听到你说话了"));
    if (m_sonicMovie)
        m_sonicMovie->start();
    m_microphoneTest = true;
    m_microphoneTimeout->stop();
    // The step passes only when both the voice and the page's PlayEnd have arrived, in either
    // order: if the page ended first, the pass happens here, otherwise it happens in
    // handlePlayEnd's case 5.
    if (m_microphonePlayEnd)
        passMicrophone();
}

void ZUVTestView::restartSilentMicrophoneTest()
{
    // The engine ends its test with each report: silence measures again, within the step's time.
    if (!m_microphoneTimeout->isActive())
        return;
    if (ZUVLiveVideoManager *live = liveManager())
        live->beginTestMicrophone();
}

void ZUVTestView::passMicrophone()
{
    // Page 7's PlayEnd records the microphone as passed and moves on to the camera step.
    m_index = 7;
    didTapRefresh(m_index, false);
    if (ZUVLiveVideoManager *live = liveManager())
        live->endTestMicrophone();
}

void ZUVTestView::beginCameraPreview()
{
    // The preview draws into videoView and stops in answerCamera or endTest.
    if (ZUVLiveVideoManager *live = liveManager())
        live->beginCaptureDeviceTest(m_ui->videoView);
}

void ZUVTestView::failWithoutCamera()
{
    qDebug().noquote() << QStringLiteral("no camera to test");
    // Nobody can say a picture was seen where none can be.
    m_ui->cameraOKButton->hide();
    m_ui->cameraNOButton->hide();
    // The delegate gets this record, with an overall result of false, once the pause ends.
    setSegment(kCamera, Failed, QStringLiteral("摄像头坏了"));
    finishRunAfterDelay();
}

void ZUVTestView::handlePlayEnd()
{
    qDebug().noquote() << QStringLiteral("PlayEnd: %1").arg(m_index);
    // Once a run has finished, page messages are ignored until setType(0) resets it.
    if (m_ended || m_runFinished)
        return;
    switch (m_index) {
    case 1: {
        setType(1);
        // The speaker is taken after the step is entered; the first device listed is used, and
        // with none the describe text names an unknown device.
        const QList<ZUVDeviceInfo> speakers = playoutDevice();
        if (!speakers.isEmpty())
            m_selectedPlayoutDevice = speakers.first();
        break;
    }
    // Page 3 (speaker passed) moves to the microphone step; the speaker page itself (2) and the
    // camera page (8) wait for the buttons.
    case 3:
        setType(2);
        break;
    case 4:
        // The speaker failed, so the run ends failed after the pause, with microphone and camera
        // left untested.
        finishRunAfterDelay();
        break;
    case 5:
        m_microphonePlayEnd = true;
        if (m_microphoneTest)
            passMicrophone();
        break;
    case 6:
        setSegment(kMicrophone, Failed, QStringLiteral("麦克风坏了"));
        finishRunAfterDelay();
        break;
    case 7:
        setSegment(
            kMicrophone, Passed, QStringLiteral("当前使用：麦克风（%1）").arg(nameOf(m_selectedMicrophoneDevice)));
        setType(3);
        break;
    default:
        break;
    }
}

void ZUVTestView::handleNetworkQuality(uint quality)
{
    if (m_ended)
        return;
    // Every report is stored, and the page is told only if it exists.
    m_networkNumber = int(std::min(quality, kWorstQuality));
    showNetworkStatus();
}

void ZUVTestView::showNetworkStatus()
{
    if (m_webView)
        m_webView->callPageFunction(QStringLiteral("changeNetStatus"), QString::number(m_networkNumber));
}

// ---- Answers

void ZUVTestView::controlVoiceButtons(const QString &text)
{
    // The answer buttons are hidden and the verdict text is shown in their place.
    m_ui->okButton->hide();
    m_ui->noButton->hide();
    m_ui->inputVoiceLabel->hide();
    m_ui->noproblemLabel->show();
    m_ui->noproblemLabel->setText(text);
}

void ZUVTestView::didTapOK(ZUVButton *)
{
    answerSpeaker(true);
}

void ZUVTestView::didTapCanNot(ZUVButton *)
{
    answerSpeaker(false);
}

// The answers count only once, while the question is open.
void ZUVTestView::answerSpeaker(bool heard)
{
    if (m_index != 2)
        return;
    // Stops the speaker page's sound before the verdict page loads.
    webView()->stopLoading();
    const QString failed = QStringLiteral("扬声器没有声音");
    controlVoiceButtons(heard ? QStringLiteral("扬声器没有问题") : failed);
    if (heard)
        setSegment(kVoice, Passed, QStringLiteral("当前使用：扬声器（%1）").arg(nameOf(m_selectedPlayoutDevice)));
    else
        setSegment(kVoice, Failed, failed);
    // Page 3 leads on to the microphone step when it ends; page 4 leads to the end of the run.
    m_index = heard ? 3 : 4;
    didTapRefresh(m_index, false);
}

void ZUVTestView::didTapYES(ZUVButton *)
{
    answerCamera(true);
}

void ZUVTestView::didTapNO(ZUVButton *)
{
    answerCamera(false);
}

void ZUVTestView::answerCamera(bool seen)
{
    // Counts once per run, and not while a result pause from a missing camera is pending.
    if (m_index != 8 || m_runFinished || m_resultDelay->isActive())
        return;
    webView()->stopLoading();
    // The preview is stopped before the result is handed over.
    if (ZUVLiveVideoManager *live = liveManager())
        live->endCaptureDeviceTest();
    if (seen)
        setSegment(kCamera, Passed, QStringLiteral("当前使用：摄像头（%1）").arg(nameOf(m_selectedCameraDevice)));
    else
        setSegment(kCamera, Failed, QStringLiteral("摄像头坏了"));
    // Finishes at once with the answer as the overall result, without a pause.
    finishRun(seen);
}

// ---- End of a run

void ZUVTestView::finishRunAfterDelay()
{
    // A running pause starts over, and when it fires, finishRun(false) is called.
    m_resultDelay->start();
}

void ZUVTestView::setupNetworkDataWithResult(bool result)
{
    // The probe is turned off; the network result is the last reported quality, or 0 if no report
    // arrived.
    if (ZUVLiveVideoManager *live = liveManager())
        live->disableLastmileTest();
    testData();
    (*m_testData)[kNetwork] = QVariantMap {{kSegmentResult, m_networkNumber}};
    (*m_testData)[kResults] = result;
}

void ZUVTestView::finishRun(bool result)
{
    // m_runFinished is cleared only by resetRun, so a run reports to the delegate at most once.
    if (m_runFinished || m_ended)
        return;
    m_runFinished = true;
    stopTimers();
    // The record is completed before the delegate gets its copy.
    setupNetworkDataWithResult(result);
    if (ZUVTestViewDelegate *delegate = m_delegate.get())
        delegate->testViewDidTapResult(this, testData());
}

// ---- Device chooser

void ZUVTestView::handlePageLoaded()
{
    if (m_ended)
        return;
    // A new page shows the network as last measured, not only from the next report on.
    if (m_networkNumber > 0)
        showNetworkStatus();
    // The chooser waits for the step's page to load; with one device or none, openChooser returns
    // without showing it.
    if (m_index == 5)
        openChooser(ZUVDeviceInfo::RecordingDevice);
    else if (m_index == 8)
        openChooser(ZUVDeviceInfo::CaptureDevice);
}

// What the microphone and the camera step each keep and do with their device.
struct ZUVTestView::DeviceStep
{
    // Points at the cached list that the read member below fills.
    std::optional<QList<ZUVDeviceInfo>> *list;
    QList<ZUVDeviceInfo> (ZUVTestView::*read)();
    std::optional<ZUVDeviceInfo> *selected;
    // Reads the engine's current device id, which openChooser uses to mark the list.
    QString (ZUVLiveVideoManager::*currentId)();
    // Switches the engine to the device chosen in the chooser.
    void (ZUVLiveVideoManager::*use)(const QString &deviceId);
    // Starts the step's test with the device now selected.
    void (ZUVTestView::*start)();
    void (ZUVTestView::*withoutDevice)();
    // Keys under which the chooser's choice is stored in user defaults.
    QString idKey;
    QString nameKey;
};

std::optional<ZUVTestView::DeviceStep> ZUVTestView::deviceStep(qint64 type)
{
    // Only the recording and capture types have a step; any other type gives nullopt.
    if (type == ZUVDeviceInfo::RecordingDevice)
        return DeviceStep {&m_microphoneDevice, &ZUVTestView::microphoneDevice, &m_selectedMicrophoneDevice,
            &ZUVLiveVideoManager::getDeviceIdMicrophone, &ZUVLiveVideoManager::setMicrophoneWithDeviceId,
            &ZUVTestView::beginTestMicrophone, &ZUVTestView::waitWithoutMicrophone,
            QStringLiteral("Test_Selected_Microphone_id"), QStringLiteral("Test_Selected_Microphone_name")};
    if (type == ZUVDeviceInfo::CaptureDevice)
        return DeviceStep {&m_cameraDevice, &ZUVTestView::cameraDevice, &m_selectedCameraDevice,
            &ZUVLiveVideoManager::getDeviceIdCamera, &ZUVLiveVideoManager::setCameraWithDeviceId,
            &ZUVTestView::beginCameraPreview, &ZUVTestView::failWithoutCamera,
            QStringLiteral("Test_Selected_Camera_id"), QStringLiteral("Test_Selected_Camera_name")};
    return std::nullopt;
}

void ZUVTestView::takeOnlyDevice(qint64 type)
{
    const std::optional<DeviceStep> step = deviceStep(type);
    const QList<ZUVDeviceInfo> devices = (this->*step->read)();
    if (devices.isEmpty()) {
        (this->*step->withoutDevice)();
        return;
    }
    // With several devices nothing is taken here; handlePageLoaded opens the chooser once the page
    // loads.
    if (devices.size() > 1)
        return; // the chooser asks
    *step->selected = devices.first();
    (this->*step->start)();
}

void ZUVTestView::openChooser(qint64 type)
{
    const std::optional<DeviceStep> step = deviceStep(type);
    (this->*step->read)();
    // A reference into the cache, so the selected and default flags set below stay on the cached
    // entries.
    QList<ZUVDeviceInfo> &devices = **step->list;
    ZUVLiveVideoManager *live = liveManager();
    if (devices.size() <= 1 || !live)
        return;
    // Pauses the page while the chooser is open; the choice resumes it with 1.
    callPage(QStringLiteral("controlPlay"), 0);
    deviceView()->show();
    deviceView()->raise();
    const QString current = (live->*step->currentId)();
    qDebug().noquote() << QStringLiteral("deviceName: %1").arg(current);
    // An empty current id marks no device.
    if (!current.isEmpty()) {
        for (ZUVDeviceInfo &device : devices) {
            if (device.deviceId() == current) {
                device.setSelected(true);
                device.setDefaultDevice(true);
            }
        }
    }
    deviceView()->setType(type);
    deviceView()->setDevices(devices);
}

void ZUVTestView::deviceView(ZUVDeviceView *chooser, const ZUVDeviceInfo &selectedInfo)
{
    // The chooser is hidden first, even when the choice is then dropped.
    chooser->hide();
    ZUVLiveVideoManager *live = liveManager();
    const std::optional<DeviceStep> step = deviceStep(selectedInfo.type());
    // With no engine or an unknown type the page stays paused.
    if (!live || !step)
        return;
    const QString id = selectedInfo.deviceId();
    const QString name = selectedInfo.deviceName();
    qDebug().noquote() << QStringLiteral("selected keyID:%1, keyName:%2").arg(id, name);
    *step->selected = selectedInfo;
    (live->*step->use)(id);
    (this->*step->start)();
    // The choice is stored under the step's id and name keys.
    ZUVUserDefaults::setValue(id, step->idKey);
    ZUVUserDefaults::setValue(name, step->nameKey);
    // Resumes the page that openChooser paused.
    callPage(QStringLiteral("controlPlay"), 1);
}

// ---- Closing

void ZUVTestView::didTapClose(ZUVButton *)
{
    // In every state except 9 the confirmation alert appears instead of closing.
    if (m_index != 9) {
        m_ui->closeAlertView->show();
        m_ui->closeAlertView->raise();
        return;
    }
    // Ends before closing; the windowWillClose hook then finds the test already ended.
    endTest();
    closeWindow();
}

void ZUVTestView::didTapGoonTest(ZUVButton *)
{
    // Only hides the alert; the step goes on where it was.
    m_ui->closeAlertView->hide();
}

void ZUVTestView::didTapTestClose(ZUVButton *)
{
    // State 9 lets didTapClose skip the confirmation.
    m_index = 9;
    didTapClose(m_ui->closeButton);
}

void ZUVTestView::didTapEnd(ZUVButton *)
{
    // The notification carries no object and a result of 1.
    ZUVNotificationCenter::defaultCenter().post(
        QStringLiteral("RequestNotificationDeviceTestResult"), QVariant(), QVariantMap {{QStringLiteral("result"), 1}});
    endTest();
    closeWindow();
}

void ZUVTestView::endTest()
{
    if (m_ended)
        return;
    stopTimers();
    if (m_liveManager) {
        // The probe and any microphone test are stopped before the engine is released.
        m_liveManager->disableLastmileTest();
        if (m_liveManager->microphoneTest())
            m_liveManager->endTestMicrophone();
        m_liveManager->deallocVideo();
        // With m_ended set below, liveManager() returns null from now on.
        m_liveManager = nullptr;
    }
    // Set before the blank page loads, so handlePageLoaded ignores that load.
    m_ended = true;
    if (m_webView) {
        m_webView->stopLoading();
        // With isEnd true the index is ignored and the page is blanked.
        didTapRefresh(m_index, true);
    }
}

void ZUVTestView::closeWindow()
{
    // Closing the window also emits windowWillClose, which reaches endTest and returns at once.
    if (QWidget *window = this->window())
        window->close();
}

// ---- Controls

ZUVView *ZUVTestView::backgroundView() const
{
    // These accessors return the controls that setupUi created; they are owned through the Qt
    // parent chain.
    return m_ui->backgroundView;
}

ZUVView *ZUVTestView::titleView() const
{
    return m_ui->titleView;
}

ZUVButton *ZUVTestView::closeButton() const
{
    return m_ui->closeButton;
}

QLabel *ZUVTestView::titleLabel() const
{
    return m_ui->titleLabel;
}

ZUVImageView *ZUVTestView::voiceImageView() const
{
    return m_ui->voiceImageView;
}

ZUVImageView *ZUVTestView::voiceLineImageView() const
{
    return m_ui->voiceLineImageView;
}

ZUVImageView *ZUVTestView::microphoneImageView() const
{
    return m_ui->microphoneImageView;
}

ZUVImageView *ZUVTestView::microphoneLineImageView() const
{
    return m_ui->microphoneLineImageView;
}

ZUVImageView *ZUVTestView::cameraImageView() const
{
    return m_ui->cameraImageView;
}

ZUVView *ZUVTestView::networkPlayView() const
{
    return m_ui->networkPlayView;
}

ZUVView *ZUVTestView::networkView() const
{
    return m_ui->networkView;
}

QLabel *ZUVTestView::networkLabel() const
{
    return m_ui->networkLabel;
}

ZUVView *ZUVTestView::descriptionView() const
{
    return m_ui->descriptionView;
}

ZUVView *ZUVTestView::voiceView() const
{
    return m_ui->voiceView;
}

ZUVButton *ZUVTestView::okButton() const
{
    return m_ui->okButton;
}

ZUVButton *ZUVTestView::noButton() const
{
    return m_ui->noButton;
}

QLabel *ZUVTestView::noproblemLabel() const
{
    return m_ui->noproblemLabel;
}

QLabel *ZUVTestView::inputVoiceLabel() const
{
    return m_ui->inputVoiceLabel;
}

ZUVView *ZUVTestView::microphoneView() const
{
    return m_ui->microphoneView;
}

ZUVImageView *ZUVTestView::sonicImageView() const
{
    return m_ui->sonicImageView;
}

QLabel *ZUVTestView::mictrophoneDescriptionLabel() const
{
    return m_ui->mictrophoneDescriptionLabel;
}

ZUVView *ZUVTestView::cameraView() const
{
    return m_ui->cameraView;
}

ZUVButton *ZUVTestView::cameraOKButton() const
{
    return m_ui->cameraOKButton;
}

ZUVButton *ZUVTestView::cameraNOButton() const
{
    return m_ui->cameraNOButton;
}

ZUVVideoSurface *ZUVTestView::videoView() const
{
    // The surface that beginCameraPreview hands to the engine for the camera preview.
    return m_ui->videoView;
}

ZUVView *ZUVTestView::closeAlertView() const
{
    // The overlay that holds the end-test confirmation; didTapClose shows it and didTapGoonTest
    // hides it.
    return m_ui->closeAlertView;
}

ZUVView *ZUVTestView::alertBackgroundView() const
{
    return m_ui->alertBackgroundView;
}

ZUVButton *ZUVTestView::goonTestButton() const
{
    return m_ui->goonTestButton;
}

ZUVButton *ZUVTestView::closeTestButton() const
{
    return m_ui->closeTestButton;
}

QLabel *ZUVTestView::closeTestLabel() const
{
    return m_ui->closeTestLabel;
}
