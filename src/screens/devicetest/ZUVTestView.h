#pragma once

#include "kit/ZUVView.h"
#include "kit/ZUVWeakDelegate.h"
#include "live/ZUVDeviceInfo.h"
#include "platform/rtc/ZUVRtcTypes.h"
#include "screens/devicetest/ZUVDeviceViewDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class QLabel;
class QMovie;
class QTimer;
class ZUVButton;
class ZUVDeviceView;
class ZUVImageView;
class ZUVLiveVideoManager;
class ZUVTestViewDelegate;
class ZUVVideoSurface;
class ZUVWebView;

namespace Ui {
class ZUVTestView;
}

// The guided device test: introduction, speaker, microphone and camera, each step with the
// school's device-test page beside a native panel, and a network probe throughout. A run starts
// with setType(0) and ends with the result record handed to the delegate, or with the test ended
// from the end-test confirmation, which releases the engine.
//
// Page states (index): 1 introduction, 2 speaker, 3 speaker passed, 4 speaker failed,
// 5 microphone, 6 microphone failed, 7 microphone passed, 8 camera, 9 ended.
//
// The view's timers (the microphone step's time-out and the short pauses before a failed result)
// belong to the view: a new run or the end of the test cancels them, so none acts on a later run
// or after the window is gone.
class ZUVTestView : public ZUVView, public ZUVDeviceViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kMicrophoneTimeoutMs = 30000;
    static constexpr int kResultDelayMs = 1000;

    explicit ZUVTestView(QWidget *parent = nullptr);
    ~ZUVTestView() override;

    // Enters a step: 0 starts a new run (introduction), 1 speaker, 2 microphone, 3 camera.
    void setType(int type);
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // Held weakly.
    void setDelegate(ZUVTestViewDelegate *delegate);
    ZUVTestViewDelegate *delegate() const;

    // The result record of the run; a fresh one is made on the first read after a reset.
    QVariantMap testData();
    int index() const { return m_index; }
    int networkNumber() const { return m_networkNumber; }
    bool microphoneTest() const { return m_microphoneTest; }
    bool microphonePlayEnd() const { return m_microphonePlayEnd; }

    // The page of a state: the device-test address with "vIndex" added to its own query.
    static QUrl pageUrl(const QString &testDeviceUrl, int index);
    // Replaces the page with the device-test page of `index`, or with the blank page at the end.
    void didTapRefresh(int index, bool isEnd);

    // Actions of the controls.
    void didTapClose(ZUVButton *sender);
    void didTapOK(ZUVButton *sender);
    void didTapCanNot(ZUVButton *sender);
    void didTapYES(ZUVButton *sender);
    void didTapNO(ZUVButton *sender);
    void didTapGoonTest(ZUVButton *sender);
    void didTapTestClose(ZUVButton *sender);
    // Posts a passed result to whoever listens and closes the window.
    void didTapEnd(ZUVButton *sender);

    // Ends the test: probe off, blank page, engine released. Runs once; the view's destruction
    // runs it too, so the engine is released however the window goes.
    void endTest();

    // The device chooser's choice.
    void deviceView(ZUVDeviceView *deviceView, const ZUVDeviceInfo &selectedInfo) override;

    // The engine's reports, as the live connection delivers them.
    void handleVolumeReport(int totalVolume, const QList<ZUVRtcSpeakerVolume> &speakers);
    void handleNetworkQuality(uint quality);
    // The page's "PlayEnd".
    void handlePlayEnd();
    // A page of the school server has loaded.
    void handlePageLoaded();

    // Test seam: the microphone step's time-out (the product's is kMicrophoneTimeoutMs). A
    // running time-out starts again with the new time.
    int microphoneTimeoutMs() const { return m_microphoneTimeoutMs; }
    void setMicrophoneTimeoutMs(int ms);
    // Whether a time-out or a result pause is pending.
    bool hasPendingTimers() const;

    // The devices of this run (each list read once per run) and the ones taken.
    QList<ZUVDeviceInfo> playoutDevice();
    QList<ZUVDeviceInfo> microphoneDevice();
    QList<ZUVDeviceInfo> cameraDevice();
    std::optional<ZUVDeviceInfo> selectedPlayoutDevice() const { return m_selectedPlayoutDevice; }
    std::optional<ZUVDeviceInfo> selectedMicrophoneDevice() const { return m_selectedMicrophoneDevice; }
    std::optional<ZUVDeviceInfo> selectedCameraDevice() const { return m_selectedCameraDevice; }

    // Made on first read, inside networkPlayView.
    ZUVWebView *webView();
    ZUVDeviceView *deviceView();
    // The live connection while the test holds it; null once the test is ended.
    ZUVLiveVideoManager *liveManager();
    bool holdsLiveManager() const { return m_liveManager != nullptr; }

    // Controls of the interface file.
    ZUVView *backgroundView() const;
    ZUVView *titleView() const;
    ZUVButton *closeButton() const;
    QLabel *titleLabel() const;
    ZUVImageView *voiceImageView() const;
    ZUVImageView *voiceLineImageView() const;
    ZUVImageView *microphoneImageView() const;
    ZUVImageView *microphoneLineImageView() const;
    ZUVImageView *cameraImageView() const;
    ZUVView *networkPlayView() const;
    ZUVView *networkView() const;
    QLabel *networkLabel() const;
    ZUVView *descriptionView() const;
    ZUVView *voiceView() const;
    ZUVButton *okButton() const;
    ZUVButton *noButton() const;
    QLabel *noproblemLabel() const;
    QLabel *inputVoiceLabel() const;
    ZUVView *microphoneView() const;
    ZUVImageView *sonicImageView() const;
    QLabel *mictrophoneDescriptionLabel() const;
    ZUVView *cameraView() const;
    ZUVButton *cameraOKButton() const;
    ZUVButton *cameraNOButton() const;
    ZUVVideoSurface *videoView() const;
    ZUVView *closeAlertView() const;
    ZUVView *alertBackgroundView() const;
    ZUVButton *goonTestButton() const;
    ZUVButton *closeTestButton() const;
    QLabel *closeTestLabel() const;
    bool sonicAnimating() const;

protected:
    // Once in a window, the view ends the test when that window closes.
    void showEvent(QShowEvent *event) override;

private:
    void awakeFromNib();
    void setupButtons();
    void setupSonic();
    void registerActions();
    void installLiveCallbacks();

    void resetRun();
    void beginTestMicrophone();
    // No microphone to test: the step still ends at its time-out, as for a silent one.
    void waitWithoutMicrophone();
    void restartSilentMicrophoneTest();
    void microphoneTimedOut();
    void passMicrophone();
    void beginCameraPreview();
    // No camera to show: the step fails without an answer.
    void failWithoutCamera();
    void answerSpeaker(bool heard);
    void answerCamera(bool seen);
    void controlVoiceButtons(const QString &text);
    void setupNetworkDataWithResult(bool result);
    void showProgress(int type);
    void finishRun(bool result);
    void finishRunAfterDelay();
    void stopTimers();
    void setSegment(const QString &key, int result, const QString &describe);
    struct DeviceStep;
    std::optional<DeviceStep> deviceStep(qint64 type);
    // With exactly one device listed, the step takes it and starts its test; with none, the step
    // goes on without a device.
    void takeOnlyDevice(qint64 type);
    void openChooser(qint64 type);
    void callPage(const QString &function, qint64 argument);
    void showNetworkStatus();
    void closeWindow();

    std::unique_ptr<Ui::ZUVTestView> m_ui;
    ZUVWeakDelegate<ZUVTestViewDelegate> m_delegate;
    QString m_title;

    int m_index = 1;
    int m_networkNumber = 0;
    bool m_microphoneTest = false;
    bool m_microphonePlayEnd = false;
    bool m_ended = false;
    bool m_runFinished = false;
    std::optional<QVariantMap> m_testData;

    QPointer<ZUVWebView> m_webView; // child of networkPlayView
    QPointer<ZUVDeviceView> m_deviceView; // child of this view
    ZUVLiveVideoManager *m_liveManager = nullptr; // the process's singleton while held

    std::optional<QList<ZUVDeviceInfo>> m_playoutDevice;
    std::optional<QList<ZUVDeviceInfo>> m_microphoneDevice;
    std::optional<QList<ZUVDeviceInfo>> m_cameraDevice;
    std::optional<ZUVDeviceInfo> m_selectedPlayoutDevice;
    std::optional<ZUVDeviceInfo> m_selectedMicrophoneDevice;
    std::optional<ZUVDeviceInfo> m_selectedCameraDevice;

    QTimer *m_microphoneTimeout = nullptr; // child
    QTimer *m_resultDelay = nullptr; // child
    int m_microphoneTimeoutMs = kMicrophoneTimeoutMs;
    std::unique_ptr<QMovie> m_sonicMovie;
    QPointer<QWidget> m_watchedWindow;
};
