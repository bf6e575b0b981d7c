#pragma once

// The home screen with its real web view, the school server's real home page and the real API
// layer, over the sign-in window as a sign-in opens it. The outside real-time services (engine,
// signaling, chat) are fakes, so a class room or a device test opened from here runs without media.
#include "support/SharedSchoolSimTest.h"

#include "app/AppDelegate.h"
#include "classroom/ZUVRoomWindowController.h"
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVConfigManager.h"
#include "foundation/ZUVRequestService.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVLoadingView.h"
#include "kit/ZUVLoseAlert.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/web/ZUVWebView.h"
#include "screens/browser/ZUVURLWindowController.h"
#include "screens/devicetest/ZUVDeviceTestingWindowController.h"
#include "screens/home/ZUVHomePageViewController.h"
#include "screens/home/ZUVHomePageWindowController.h"
#include "screens/home/ZUVPopover.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"
#include "support/AlertAnswerer.h"
#include "support/ConsoleCapture.h"
#include "support/ForeignOriginPage.h"
#include "support/MockIMClient.h"
#include "support/MockRtcEngine.h"
#include "support/MockSignalingClient.h"
#include "support/PageEvaluation.h"
#include "support/VisibleScreen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <iostream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

inline const QString kTestRunFirst = QStringLiteral("Test_Run_First");
inline const QString kStudentUserk = QString::fromLatin1(SchoolSimProcess::kStudentUserk);
inline const QString kLessonName = QStringLiteral("Python 入门 第1课");

inline void saveScreenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    widget->grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name);
}

// Stands in for the student at a modal window of type Screen (the device test, the upgrade
// window): each time one shows, `onShown` runs with it on screen, then the window is closed.
template<typename Screen>
class ModalScreenCloser : public QObject
{
public:
    explicit ModalScreenCloser(std::function<void(Screen *)> onShown = {})
        : m_onShown(std::move(onShown))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            Screen *screen = visibleScreen<Screen>();
            if (!screen)
                return;
            ++m_shown;
            if (m_onShown)
                m_onShown(screen);
            screen->window()->close();
        });
        m_timer.start();
    }
    int shown() const { return m_shown; }
    // From now on the student leaves the windows open.
    void pause() { m_timer.stop(); }
    void setOnShown(std::function<void(Screen *)> onShown) { m_onShown = std::move(onShown); }

private:
    QTimer m_timer;
    std::function<void(Screen *)> m_onShown;
    int m_shown = 0;
};

// Counts the sign-out notifications and keeps their codes.
class SignOutRecorder : public QObject
{
public:
    SignOutRecorder()
    {
        ZUVNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("RequestNotificationSignOut"),
            [this](const ZUVNotification &notification) { codes.append(notification.object.toLongLong()); });
    }
    QList<qint64> codes;
};

class HomeScreen : public SharedSchoolSimTest
{
protected:
    void SetUp() override
    {
        SharedSchoolSimTest::SetUp();
        ASSERT_TRUE(m_logDir.isValid());
        qputenv("ZUV_API_BASE_URL", sim().baseUrl().toString().toUtf8());
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        ZUVUser::clearUserAllInfo();
        for (const char *key : {"AutoLogin", "Remember", "account", "stu10001", "stu10002"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // Tests of the first-run device test clear it.
        ZUVUserDefaults::setValue(1, kTestRunFirst);
        installFakeServices();
    }

    void TearDown() override
    {
        m_deviceTests.setOnShown({});
        ZUVLiveVideoManager::shareManager()->quitLiveVideo([](bool) {});
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isWindow())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_home.reset();
        m_signIn.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ZUVLiveVideoManager::shareManager()->setSignalingClientFactory(nullptr);
        ZUVRtcEngine::setFactory({});
        ZUVRoomManager::shareManager().setRoom(nullptr);
        QCoreApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
        qunsetenv("ZUV_API_BASE_URL");
        SharedSchoolSimTest::TearDown();
    }

    static void installFakeServices()
    {
        ZUVConfigManager::shareManager().setEnvironment(nullptr);
        ZUVRtcEngine::setFactory(
            [](const QString &) { return std::make_unique<::testing::NiceMock<MockRtcEngine>>(); });
        ZUVIMManager::shareManager().setClient(std::make_unique<::testing::NiceMock<MockIMClient>>());
        ZUVLiveVideoManager::shareManager()->setSignalingClientFactory(
            [](const QString &) { return std::make_unique<::testing::NiceMock<MockSignalingClient>>(); });
    }

    // Signs in through the API layer, which stores the user and the token as a sign-in does.
    static void signIn(const char *account, const char *password)
    {
        bool done = false;
        bool signedIn = false;
        ZUVAPIService::login(QString::fromUtf8(account), QString::fromUtf8(password), false,
            [&](bool success, std::shared_ptr<ZUVUserModel>) {
                signedIn = success;
                done = true;
            });
        ASSERT_TRUE(PageEvaluation::waitUntil([&] { return done; }));
        ASSERT_TRUE(signedIn);
        ASSERT_TRUE(sim().reset()); // the record starts after the sign-in
        // The page's instruction ends only where a test wants it to.
        const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
        user->setHomeurl(user->homeurl() + QStringLiteral("?instructionMs=600000"));
    }
    static void signInStudent() { signIn(SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword); }
    static void markPassed(const QString &userk, bool passed) { ZUVUserDefaults::setValue(passed, userk); }

    // The sign-in window, then the home window over it, as a sign-in opens it.
    ZUVHomePageViewController *openHome()
    {
        m_signIn = std::make_shared<ZUVLoginWindowController>();
        m_signIn->showWindow();
        m_home = std::make_shared<ZUVHomePageWindowController>();
        m_home->setBeforeWindow(m_signIn->window());
        m_home->showWindow();
        m_signIn->window()->hide();
        QCoreApplication::processEvents();
        return home();
    }
    ZUVHomePageViewController *home() const
    {
        return static_cast<ZUVHomePageViewController *>(m_home->contentViewController());
    }
    ZUVBaseWindow *homeWindow() const { return m_home->window(); }
    ZUVBaseWindow *signInWindow() const { return m_signIn->window(); }

    // The page has asked the server for the lessons and shown its answer.
    bool waitForPage(const QString &state = QStringLiteral("ready"))
    {
        return PageEvaluation::waitUntil([&] {
            return PageEvaluation::evaluate(
                       home()->webView(), QStringLiteral("typeof home !== 'undefined' && home.state"))
                == QVariant(state);
        });
    }

    // Posts to a handler from inside the page, as the page's own script would.
    void post(const QString &handler, const QString &bodyLiteral)
    {
        PageEvaluation::evaluate(home()->webView(),
            QStringLiteral("window.webkit.messageHandlers.%1.postMessage(%2), true").arg(handler, bodyLiteral));
    }

    // Clicks the "进入课堂" button of the first lesson in the page.
    void enterFirstLesson()
    {
        EXPECT_TRUE(PageEvaluation::evaluate(home()->webView(),
            QStringLiteral("(function () { var b = document.querySelector('.lesson button');"
                           " if (!b) return false; b.click(); return true; })()"))
                        .toBool());
    }

    static QList<SchoolSimProcess::Request> requestsTo(const QString &path)
    {
        QList<SchoolSimProcess::Request> found;
        const QList<SchoolSimProcess::Request> all = sim().requests();
        for (const SchoolSimProcess::Request &request : all) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    QStringList logLines() const
    {
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(stamp);
        return lines;
    }

    // The home screen's own lines ("Home界面 ..."), without the API's, whose answers may be logged
    // between them on a busy machine.
    QStringList homeLogLines() const { return logLines().filter(QRegularExpression(QStringLiteral("^Home界面 "))); }

    static void settle(int milliseconds = 300) { QTest::qWait(milliseconds); }

    QTemporaryDir m_logDir;
    // Every device test that opens, from the page's instruction too, is closed at once.
    ModalScreenCloser<ZUVDeviceTestingWindowController> m_deviceTests;
    std::shared_ptr<ZUVLoginWindowController> m_signIn;
    std::shared_ptr<ZUVHomePageWindowController> m_home;
};
