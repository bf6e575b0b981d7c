// The whole client as a newcomer meets it, every part real: the sign-in screen, the home screen
// with the school's home page, the first-run device test on the engine's test devices, the class
// room entered from the page with the scripted teacher on the SFU, and the way back out to the
// sign-in window. Each screen is saved under the test output folder.
#include "app/AppDelegate.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVUserModel.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"
#include "screens/devicetest/ZUVDeviceButton.h"
#include "screens/devicetest/ZUVDeviceTestingViewController.h"
#include "screens/devicetest/ZUVDeviceTestingWindowController.h"
#include "screens/devicetest/ZUVDeviceView.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "screens/devicetest/ZUVTestView.h"
#include "screens/home/ZUVHomePageViewController.h"
#include "screens/home/ZUVHomePageWindowController.h"
#include "screens/home/ZUVPopover.h"
#include "screens/login/ZUVLoginViewController.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/AlertAnswerer.h"
#include "support/PageEvaluation.h"
#include "support/SchoolSimProcess.h"
#include "support/ToolProcess.h"
#include "support/VisibleScreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using PageEvaluation::evaluate;

// A room of its own on the shared SFU: media tests run side by side.
constexpr const char *kLessonIdOffscreen = "7503";
constexpr const char *kLessonIdOnX11 = "7505"; // the run under Xvfb may be side by side with the other
constexpr qint64 kStudentUid = 10001;
// Generous bounds: on a busy two-core machine a page or the first picture may take most of a minute.
constexpr int kMediaTimeoutMs = 60000;
constexpr int kStepTimeoutMs = 60000;
constexpr int kStartTimeoutMs = 45000; // the teacher's media engine starts slowly on a busy machine

// The teacher greets the class and stays until the test lets it go.
constexpr char kClassScript[] = R"({"steps": [
    {"waitFor": "student", "timeoutSeconds": 120},
    {"waitFor": "go"}
]})";

QString outputPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    return QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name;
}

void save(QWidget *widget, const char *name)
{
    EXPECT_TRUE(widget->grab().save(outputPath(QString::fromLatin1(name)))) << name;
}

void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Whether the picture in `surface` moves: a new frame that differs from the one seen now.
bool pictureMoves(ZUVVideoSurface *surface)
{
    if (!QTest::qWaitFor([&] { return surface->hasFrame(); }, kMediaTimeoutMs))
        return false;
    const QImage first = surface->currentFrame();
    return QTest::qWaitFor([&] { return surface->currentFrame() != first; }, 5000);
}

// Plays the student at the device test when its window shows (it runs modally, so the test's own
// code is held up until it closes): start, hear the speaker, pick the test-tone microphone, see
// the camera, and confirm the passed result.
class DeviceTestStudent : public QObject
{
public:
    DeviceTestStudent()
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *screen = visibleScreen<ZUVDeviceTestingWindowController>()) {
                m_timer.stop();
                ++m_shown;
                pass(screen);
            }
        });
        m_timer.start();
    }
    int shown() const { return m_shown; }
    bool passed() const { return m_passed; }

private:
    void pass(ZUVDeviceTestingWindowController *window)
    {
        auto *screen = static_cast<ZUVDeviceTestingViewController *>(window->contentViewController());
        // The page plays each instruction for a moment only.
        const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
        user->setTestDeviceUrl(user->testDeviceUrl() + QStringLiteral("?playMs=150"));
        save(window->window(), "newcomer_2_device_test_start.png");
        click(screen->startTestButton());
        ZUVTestView *test = screen->testView();
        const auto reaches = [test](int index) {
            const bool reached = QTest::qWaitFor([&] { return test->index() == index; }, kStepTimeoutMs);
            EXPECT_TRUE(reached) << "the device test stays at " << test->index() << ", not " << index;
            return reached;
        };
        if (reaches(2)) {
            click(test->okButton());
            if (reaches(5) && chooseTestTone(test) && reaches(8)) {
                // The student sees the test camera's picture before saying so.
                EXPECT_TRUE(QTest::qWaitFor([&] { return test->videoView()->hasFrame(); }, kStepTimeoutMs));
                QTest::qWait(300);
                save(window->window(), "newcomer_3_device_test_camera.png");
                click(test->cameraOKButton());
            }
        }
        ZUVTestResultView *result = screen->resultView();
        if (QTest::qWaitFor([&] { return result->isVisible(); }, kStepTimeoutMs)) {
            m_passed = result->data().value(QStringLiteral("Test_Results")).toBool();
            save(window->window(), "newcomer_4_device_test_result.png");
            if (m_passed) {
                click(result->resultButton()); // "好的，返回上课"
                return;
            }
        }
        ADD_FAILURE() << "the device test did not pass";
        window->window()->close();
    }

    static bool chooseTestTone(ZUVTestView *test)
    {
        ZUVDeviceView *chooser = test->deviceView();
        if (!QTest::qWaitFor([&] { return chooser->isVisible(); }, kStepTimeoutMs))
            return false;
        for (ZUVDeviceButton *row : chooser->deviceButtons()) {
            if (row->deviceInfo().deviceId() == QLatin1String("zuv-test-tone")) {
                click(row);
                return true;
            }
        }
        ADD_FAILURE() << "no test-tone microphone to choose";
        return false;
    }

    QTimer m_timer;
    int m_shown = 0;
    bool m_passed = false;
};

class NewcomerEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
        ASSERT_TRUE(m_logDir.isValid());
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        ZUVRtcEngine::setFactory({});
        ZUVUser::clearUserAllInfo();
        // A newcomer: nothing remembered, no device test run on this computer yet.
        for (const char *key : {"AutoLogin", "Remember", "account", "Test_Run_First", "stu10001"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
    }

    void TearDown() override
    {
        m_teacher.quit();
        if (ZUVRtcEngine::currentEngine())
            ZUVLiveVideoManager::shareManager()->quitLiveVideo([](bool) {});
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isWindow())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_signIn.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ZUVRoomManager::shareManager().setRoom(nullptr);
        for (const char *variable : {"ZUV_API_BASE_URL", "ZUV_RELAY_URL"})
            qunsetenv(variable);
    }

    void startSchoolAndTeacher()
    {
        const char *kLessonId =
            QGuiApplication::platformName() == QLatin1String("xcb") ? kLessonIdOnX11 : kLessonIdOffscreen;
        m_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(m_sim->startWithLessons({QString::fromLatin1(kLessonId)}));
        qputenv("ZUV_API_BASE_URL", m_sim->baseUrl().toString().toUtf8());
        qputenv("ZUV_RELAY_URL", m_sim->relayUrl().toString().toUtf8());
        QFile script(m_dataDir.filePath(QStringLiteral("class.json")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kClassScript);
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZUV_RELAY_CONTROL_TOKEN"), m_sim->relayControlToken());
        ASSERT_TRUE(m_teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH),
            {QStringLiteral("--school"), m_sim->baseUrl().toString(), QStringLiteral("--relay"),
                m_sim->relayUrl().toString(), QStringLiteral("--lesson"), QString::fromLatin1(kLessonId),
                QStringLiteral("--script"), script.fileName()},
            environment));
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^script start$")), kStartTimeoutMs), 0)
            << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
    }

    bool teacherSays(const QString &pattern, int timeoutMs)
    {
        const bool said = m_teacher.waitForLine(QRegularExpression(pattern), timeoutMs) >= 0;
        if (!said)
            ADD_FAILURE() << "the teacher never said " << pattern.toStdString() << "; it said:\n"
                          << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
        return said;
    }

    QTemporaryDir m_dataDir;
    QTemporaryDir m_logDir;
    std::unique_ptr<SchoolSimProcess> m_sim;
    ToolProcess m_teacher;
    std::shared_ptr<ZUVLoginWindowController> m_signIn;
};

TEST_F(NewcomerEndToEndTest, SignsInPassesTheDeviceTestAttendsTheSampleLessonAndSignsOut)
{
    ASSERT_NO_FATAL_FAILURE(startSchoolAndTeacher());

    // Sign in as the student types it; the home screen opens the first-run device test at once.
    DeviceTestStudent student;
    m_signIn = std::make_shared<ZUVLoginWindowController>();
    m_signIn->showWindow();
    QCoreApplication::processEvents();
    auto *form = static_cast<ZUVLoginViewController *>(m_signIn->contentViewController());
    QTest::keyClicks(form->accountTextField(), QStringLiteral("student1"));
    QTest::keyClicks(form->passwordTextField(), QStringLiteral("123456"));
    save(m_signIn->window(), "newcomer_1_sign_in.png");
    click(form->loginButton());
    ZUVHomePageWindowController *home = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            home = visibleScreen<ZUVHomePageWindowController>();
            return home && student.shown() == 1 && !visibleScreen<ZUVDeviceTestingWindowController>();
        },
        4 * kStepTimeoutMs)) // the whole first-run device test
        << "home shown: " << (home != nullptr) << ", device tests shown: " << student.shown();
    EXPECT_TRUE(student.passed());
    EXPECT_FALSE(m_signIn->window()->isVisible());
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(QStringLiteral("Test_Run_First")).toInt(), 1);
    EXPECT_TRUE(ZUVUserDefaults::getValueWithKey(QStringLiteral("stu10001")).toBool()) << "the pass is kept";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<SchoolSimProcess::Request> requests = m_sim->requests();
            return std::any_of(requests.cbegin(), requests.cend(), [](const SchoolSimProcess::Request &request) {
                return request.path == QLatin1String("student/completeDeviceTest");
            });
        },
        kStepTimeoutMs))
        << "the school learns of the pass";

    // The home page with the student's lessons; no prompt mark on the device-test button now.
    auto *homeScreen = static_cast<ZUVHomePageViewController *>(home->contentViewController());
    // The home screen may go with the sign-out: hold its window weakly.
    const QPointer<ZUVBaseWindow> homeWindow = home->window();
    ZUVWebView *page = homeScreen->webView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate(page, QStringLiteral("typeof home !== 'undefined' && home.state")) == QVariant("ready");
        },
        kStepTimeoutMs));
    EXPECT_TRUE(homeScreen->testingPromptImageView()->isHidden());
    EXPECT_EQ(evaluate(page, QStringLiteral("home.lessons.length")).toInt(), 1);
    QTest::qWait(300);
    save(homeWindow, "newcomer_5_home.png");

    // "进入课堂" in the page: the class room with the teacher's moving picture.
    ASSERT_TRUE(evaluate(page,
        QStringLiteral("(function () { var b = document.querySelector('.lesson button');"
                       " if (!b) return false; b.click(); return true; })()"))
                    .toBool());
    ZUVRoomWindowController *room = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (room = visibleScreen<ZUVRoomWindowController>()) != nullptr; }, kStepTimeoutMs));
    EXPECT_FALSE(homeWindow->isVisible()) << "the home window is ordered out";
    ZUVRoomViewController *classRoom = room->roomViewController();
    ASSERT_TRUE(teacherSays(QStringLiteral("^student-joined %1$").arg(kStudentUid), kMediaTimeoutMs));
    ZUVVideoCanvasView *teacher = classRoom->teacherView();
    ASSERT_TRUE(pictureMoves(teacher->contentView())) << "the teacher's picture does not move";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(classRoom->courseWebView(), QStringLiteral("typeof course !== 'undefined'")).toBool(); },
        kMediaTimeoutMs))
        << "the course page does not load";
    QTest::qWait(500);
    save(room->window(), "newcomer_6_class.png");

    // Leave the class: the close button asks first, then the home screen is back.
    {
        AlertAnswerer<> confirmation(
            QStringLiteral("确定"), [](ZUVAlert *alert) { save(alert, "newcomer_7_leave_confirmation.png"); });
        room->window()->didTapClose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation.shown() > 0; }, kStepTimeoutMs));
        EXPECT_EQ(confirmation.informativeText(), QStringLiteral("确定要退出吗?"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return homeWindow->isVisible(); }, kStepTimeoutMs));
    }
    EXPECT_FALSE(visibleScreen<ZUVRoomWindowController>());
    EXPECT_TRUE(QTest::qWaitFor([] { return ZUVRtcEngine::currentEngine() == nullptr; }, kStepTimeoutMs))
        << "the class's media ended";
    QTest::qWait(300);
    save(homeWindow, "newcomer_8_home_again.png");

    // Sign out from the drop-down, confirmed: the sign-in window again.
    {
        AlertAnswerer<> confirmation(
            QStringLiteral("确定"), [](ZUVAlert *alert) { save(alert, "newcomer_9_sign_out_confirmation.png"); });
        click(homeScreen->settingButton());
        EXPECT_TRUE(homeScreen->popoverBackgroundView()->isVisible());
        save(homeWindow, "newcomer_9_drop_down.png");
        click(homeScreen->popoverView()->signOutButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_signIn->window()->isVisible(); }, kStepTimeoutMs));
        EXPECT_EQ(confirmation.informativeText(), QStringLiteral("你确定要退出当前账号么?"));
    }
    EXPECT_FALSE(homeWindow && homeWindow->isVisible());
    EXPECT_TRUE(ZUVUser::getToken().isEmpty());
    QTest::qWait(300);
    save(m_signIn->window(), "newcomer_10_signed_out.png");
}

} // namespace
