/*
 * Sets up device-test view tests against the shared school simulator. Each test starts with no
 * saved microphone or camera choice and a device-test address whose page plays for 300 ms, and
 * each ends by clearing the live video manager's test state. Tests build a view with makeView,
 * which wires it to the recording delegate. They then drive the view with clicks and poll its
 * state, or query the loaded page through evaluate, using the waitUntil helpers. Results the view
 * reports land in the delegate with their arrival times, and segment and describe read one part of
 * such a record.
 */
#pragma once

#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVUserModel.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"
#include "screens/devicetest/ZUVDeviceButton.h"
#include "screens/devicetest/ZUVDeviceView.h"
#include "screens/devicetest/ZUVTestView.h"
#include "screens/devicetest/ZUVTestViewDelegate.h"
#include "support/SharedSchoolSimTest.h"

#include <QLabel>

#include <QElapsedTimer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

// Keeps every result the view hands over, with the time it came.
class RecordingTestDelegate : public ZUVTestViewDelegate
{
public:
    // The clock starts when the delegate is built, which is when the fixture is built, so
    // resultAtMs holds milliseconds since then.
    RecordingTestDelegate() { clock.start(); }
    void testViewDidTapResult(ZUVTestView *, const QVariantMap &testData) override
    {
        // Results and times are appended together, so both lists stay the same length and entry i
        // of one matches entry i of the other.
        results.append(testData);
        resultAtMs.append(clock.elapsed());
    }
    QList<QVariantMap> results;
    QList<qint64> resultAtMs;
    QElapsedTimer clock;
};

// The device-test view against the school server's real device-test page. The page times
// itself with ?playMs, so a whole run takes seconds.
class TestViewFixture : public SharedSchoolSimTest
{
protected:
    // These are the choices a device chooser saves; SetUp clears them so no test inherits a device
    // picked by an earlier one.
    static constexpr const char *kSavedKeys[] = {"Test_Selected_Microphone_id", "Test_Selected_Microphone_name",
        "Test_Selected_Camera_id", "Test_Selected_Camera_name"};

    void SetUp() override
    {
        SharedSchoolSimTest::SetUp();
        for (const char *key : kSavedKeys)
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // A short playMs keeps each page's playback to a fraction of a second; a test that needs
        // the page still playing calls setPlayMs again with a larger value before making its view.
        setPlayMs(300);
    }

    // Undoes what a view may leave on the singleton live manager (the last-mile test, video, both
    // test callbacks and the microphone-test flag) before the base teardown, since the manager
    // outlives each test.
    void TearDown() override
    {
        ZUVLiveVideoManager *live = ZUVLiveVideoManager::shareManager();
        live->disableLastmileTest();
        live->deallocVideo();
        live->setTestMicrophone(nullptr);
        live->setTestNetworkQuality(nullptr);
        live->setMicrophoneTest(false);
        SharedSchoolSimTest::TearDown();
    }

    // The signed-in user's device-test address: the server's page with a query of its own.
    void setPlayMs(int playMs)
    {
        // The address is stored on a new user model saved as the signed-in user; e.g. playMs 300
        // resolves pages/devicetest.html?playMs=300 against the simulator's base URL.
        auto user = std::make_shared<ZUVUserModel>();
        user->setTestDeviceUrl(
            sim().baseUrl().resolved(QUrl(QStringLiteral("pages/devicetest.html?playMs=%1").arg(playMs))).toString());
        ZUVUser::saveUserInfo(user);
    }

    std::unique_ptr<ZUVTestView> makeView()
    {
        // The view reports to the fixture's delegate and is shown so its widgets count as visible
        // and clicks reach them; the caller owns it.
        auto view = std::make_unique<ZUVTestView>();
        view->setDelegate(&delegate);
        view->show();
        return view;
    }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
    {
        // qWaitFor keeps the event loop turning while it polls, so timers, page scripts and
        // JavaScript callbacks still run; false means the time ran out.
        return QTest::qWaitFor(done, timeoutMs);
    }

    static bool waitForIndex(ZUVTestView &view, int index, int timeoutMs = 15000)
    {
        return waitUntil([&] { return view.index() == index; }, timeoutMs);
    }

    // The value of `script` in the page's main frame.
    static QVariant evaluate(ZUVTestView &view, const QString &script)
    {
        bool done = false;
        QVariant result;
        // runJavaScript answers asynchronously through the callback; on no answer within 10 s the
        // test is marked failed and an empty QVariant comes back.
        view.webView()->engineView()->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!waitUntil([&] { return done; }, 10000))
            ADD_FAILURE() << "no answer from the page to " << script.toStdString();
        return result;
    }

    // The page of this state has loaded and runs its script.
    static bool waitForPage(ZUVTestView &view, int vIndex)
    {
        // The page marks its state in the body's data-vindex attribute; testing document.body
        // first makes a body not yet parsed answer false instead of throwing.
        const QString script = QStringLiteral("document.body && document.body.dataset.vindex === '%1'").arg(vIndex);
        // Each poll issues a fresh evaluate, and each of those may itself wait up to 10 s.
        return waitUntil([&] { return evaluate(view, script).toBool(); });
    }

    static QString playState(ZUVTestView &view)
    {
        // An absent attribute gives an empty string, so callers compare against a plain value.
        return evaluate(view, QStringLiteral("document.body.dataset.play || ''")).toString();
    }

    static void click(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }

    static int segment(const QVariantMap &record, const char *key)
    {
        // A missing key or a value that is not a map yields 0 through QVariant's defaults.
        return record.value(QLatin1String(key)).toMap().value(QStringLiteral("Test_Segment_Result")).toInt();
    }

    static QString describe(const QVariantMap &record, const char *key)
    {
        return record.value(QLatin1String(key)).toMap().value(QStringLiteral("Test_Result_Describe")).toString();
    }

    static QVariant saved(const char *key) { return ZUVUserDefaults::getValueWithKey(QString::fromLatin1(key)); }

    // Clicks the chooser's row of this device.
    static bool chooseDevice(ZUVTestView &view, const QString &deviceId)
    {
        // Rows are matched by device id and only the first match is clicked; false when no row has
        // that id, e.g. when the chooser lists none.
        for (ZUVDeviceButton *row : view.deviceView()->deviceButtons()) {
            if (row->deviceInfo().deviceId() == deviceId) {
                click(row);
                return true;
            }
        }
        return false;
    }

    // Runs the steps up to the microphone page: introduction ends, the speaker is confirmed.
    bool runToMicrophone(ZUVTestView &view)
    {
        // setType(0) starts from the introduction, the flow reaches index 2 on its own, and
        // confirming the speaker there moves it to 5.
        view.setType(0);
        if (!waitForIndex(view, 2))
            return false;
        click(view.okButton());
        return waitForIndex(view, 5);
    }

    // It lives as long as the fixture, so every view made by makeView can keep its pointer.
    RecordingTestDelegate delegate;
};
