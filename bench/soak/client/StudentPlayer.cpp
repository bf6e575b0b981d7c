/*
 * Drives the client's own windows as a scripted student and reports on standard output with lines
 * that start with "soak". The constructor queues the sign-in, the first device test and the wait
 * for the home page on a Steps player. Each text command then appends more steps behind those
 * already queued: entering the class, looking at the teacher, leaving, running the device test
 * again, or quitting. The window of the class and of the device test are held through QPointer, so
 * a window the client destroys reads as null. The last frame of the teacher is kept between steps.
 * Once any step fails, the queue is dropped and every later command is ignored.
 */
#include "StudentPlayer.h"

#include "app/AppDelegate.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserModel.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"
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
#include "screens/login/ZUVLoginViewController.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/AlertAnswerer.h"
#include "support/DesktopClose.h"
#include "support/VisibleScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace soak {

namespace {

// The lesson the scripted teacher teaches.
constexpr char kLessonId[] = "1001";
// Signing in, the home page and the first-run device test on a busy machine.
constexpr qint64 kFirstHomeBoundMs = 4 * Steps::kDefaultBoundMs;
// The class's pages on a busy machine: they load on the main thread, which the class's pictures
// may keep busy most of the time.
constexpr qint64 kClassPagesBoundMs = 4 * Steps::kDefaultBoundMs;
// A page that has not answered a question by then is asked again.
constexpr qint64 kQuestionRetryMs = 5000;

// Sends a synthetic left-button press and release at the middle of the widget, the way a user's
// click reaches it.
void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Gives null when the window is gone or when its controller is of another screen type, because
// dynamic_cast yields null on a mismatch.
template<typename Screen>
Screen *screenOf(const QPointer<ZUVBaseWindow> &window)
{
    return window ? dynamic_cast<Screen *>(window->windowController()) : nullptr;
}

ZUVDeviceTestingViewController *deviceTestOf(const QPointer<ZUVBaseWindow> &window)
{
    // The content is cast without a check, so this relies on a device-test window always holding a
    // device-test view controller.
    auto *screen = screenOf<ZUVDeviceTestingWindowController>(window);
    return screen ? static_cast<ZUVDeviceTestingViewController *>(screen->contentViewController()) : nullptr;
}

ZUVRoomViewController *classOf(const QPointer<ZUVBaseWindow> &window)
{
    auto *screen = screenOf<ZUVRoomWindowController>(window);
    return screen ? screen->roomViewController() : nullptr;
}

// What became of a screen's window once closed: "destroyed", or kept and by whom.
QString whereWindowIs(const QPointer<ZUVBaseWindow> &window)
{
    if (!window)
        return QStringLiteral("destroyed");
    // The window counts as kept by the application when its controller is still the application's
    // main window controller.
    const std::shared_ptr<ZUVBaseWindowController> current = AppDelegate::sharedInstance()->mainWindowController();
    if (current && current.get() == window->windowController())
        return QStringLiteral("kept (its screen is still the application's current one)");
    return QStringLiteral("kept");
}

// A window as the desktop shows it, with the window manager's frame: what the display holds.
// Without a desktop (offscreen), as the window draws itself.
QPixmap desktopPicture(QWidget *window)
{
    QScreen *screen = window->screen();
    // The offscreen platform has no desktop to grab from, so the window paints itself into a
    // pixmap instead.
    if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return window->grab();
    const QRect frame = window->frameGeometry();
    // Grabs the screen area under the frame geometry, so the window manager's decoration and
    // anything covering the window end up in the picture.
    return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

} // namespace

// Never waits for the page. It returns the last answer it holds, which is an invalid QVariant
// until the first reply comes in. A call that finds a reply keeps it and asks again in the same
// call. For example, call 1 asks and returns invalid; the page replies "ready"; call 2 returns
// "ready" and has already sent the next question.
QVariant PageQuestion::answer(ZUVWebView *view)
{
    // A different view is a different page, so its answers must not mix with the old one's.
    if (view != m_view) {
        m_view = view;
        m_pending.reset();
        m_latest = {};
    }
    if (m_pending && m_pending->has_value()) {
        m_latest = **m_pending;
        m_pending.reset();
    }
    // A question that has gone unanswered for 5 s is dropped. A late reply to it lands in the
    // abandoned holder, which is never read.
    if (m_pending && m_asked.hasExpired(kQuestionRetryMs))
        m_pending.reset();
    if (!m_pending && view && view->engineView()) {
        // The callback owns its own reference to the holder, so it still has somewhere to write
        // after the question is dropped or the view changes.
        m_pending = std::make_shared<std::optional<QVariant>>();
        m_asked.start();
        view->engineView()->page()->runJavaScript(
            m_script, [answer = m_pending](const QVariant &value) { *answer = value; });
    }
    return m_latest;
}

StudentPlayer::StudentPlayer(QString grabPath, QObject *parent)
    : QObject(parent)
    , m_steps([this](const QString &why) { failed(why); }, this)
    , m_grabPath(std::move(grabPath))
    , m_homeState(QStringLiteral("typeof home !== 'undefined' && home.state"))
    , m_courseTurns(QStringLiteral("typeof course === 'undefined' ? -1 : course.turns"))
{
    // The order matters, because steps run one after another: sign in, the first-run device test
    // with its longer bound, then the home page with its lessons.
    signIn();
    passDeviceTest(kFirstHomeBoundMs);
    awaitHome();
    // With the platform Qt took, so that the soak can say whether the client ran on the desktop.
    m_steps.now(QStringLiteral("home"), [this] { say(QStringLiteral("home ") + QGuiApplication::platformName()); });
}

StudentPlayer::~StudentPlayer() = default;

void StudentPlayer::command(const QString &line)
{
    // After a failure the queue is empty and stays empty, so commands are refused instead of
    // running from the middle of the script.
    if (m_failed)
        return;
    if (line == QLatin1String("enter")) {
        enterClass();
    } else if (line == QLatin1String("look")) {
        lookAtTeacher();
    } else if (line == QLatin1String("leave close-button") || line == QLatin1String("leave desktop")) {
        leaveClass(line.endsWith(QLatin1String("desktop")));
    } else if (line == QLatin1String("device-test")) {
        // Waits for the home page first, so the test button exists when it is clicked.
        awaitHome();
        m_steps.now(QStringLiteral("the device test button"), [] {
            if (ZUVHomePageViewController *home = homeScreen())
                click(home->testingButton());
        });
        passDeviceTest(Steps::kDefaultBoundMs);
        // Waits kSettleMs after the device test window closes before reporting whether the client
        // destroyed that window or kept it.
        m_steps.after(kSettleMs, QStringLiteral("settling"),
            [this] { say(QStringLiteral("device-test-closed ") + whereWindowIs(m_deviceTestWindow)); });
    } else if (line == QLatin1String("quit")) {
        QCoreApplication::quit();
    } else {
        failed(QStringLiteral("no command %1").arg(line));
    }
}

void StudentPlayer::say(const QString &line)
{
    std::fputs(qPrintable(QStringLiteral("soak %1\n").arg(line)), stdout);
    std::fflush(stdout);
}

void StudentPlayer::failed(const QString &why)
{
    // The flag stops later commands. Clearing the steps stops the queue that is already playing.
    m_failed = true;
    m_steps.clear();
    say(QStringLiteral("error ") + why);
}

ZUVHomePageViewController *StudentPlayer::homeScreen()
{
    auto *home = visibleScreen<ZUVHomePageWindowController>();
    return home ? static_cast<ZUVHomePageViewController *>(home->contentViewController()) : nullptr;
}

void StudentPlayer::signIn()
{
    m_steps.then(
        QStringLiteral("the sign-in window"), [] { return visibleScreen<ZUVLoginWindowController>() != nullptr; },
        [] {
            auto *form = static_cast<ZUVLoginViewController *>(
                visibleScreen<ZUVLoginWindowController>()->contentViewController());
            QTest::keyClicks(form->accountTextField(), QStringLiteral("student1"));
            QTest::keyClicks(form->passwordTextField(), QStringLiteral("123456"));
            click(form->loginButton());
        });
}

// The device test as the end-to-end test passes it: start, hear the speaker, pick the test-tone
// microphone, see the camera, confirm the passed result.
void StudentPlayer::passDeviceTest(qint64 showBoundMs)
{
    // The condition records the window it found, so the later steps keep reading that same window,
    // and they see null once it is destroyed.
    m_steps.then(
        QStringLiteral("the device test window"),
        [this] {
            auto *screen = visibleScreen<ZUVDeviceTestingWindowController>();
            m_deviceTestWindow = screen ? screen->window() : nullptr;
            return screen != nullptr;
        },
        [this] {
            // The page plays each instruction for a moment only.
            const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
            // The parameter is appended only when it is missing, so repeated device tests do not
            // stack it onto the stored URL.
            if (!user->testDeviceUrl().contains(QLatin1String("playMs=")))
                user->setTestDeviceUrl(user->testDeviceUrl() + QStringLiteral("?playMs=150"));
            if (ZUVDeviceTestingViewController *test = deviceTestOf(m_deviceTestWindow))
                click(test->startTestButton());
        },
        showBoundMs);
    // Gives the test view only while it is showing the given step. Each condition below therefore
    // holds only once the page has reached that step.
    const auto step = [this](int index) {
        ZUVDeviceTestingViewController *test = deviceTestOf(m_deviceTestWindow);
        return test && test->testView()->index() == index ? test->testView() : nullptr;
    };
    m_steps.then(
        QStringLiteral("the device test's speaker step"), [step] { return step(2) != nullptr; },
        [step] {
            if (ZUVTestView *test = step(2))
                click(test->okButton());
        });
    m_steps.then(
        QStringLiteral("the device test's microphone choice"),
        [step] { return step(5) && step(5)->deviceView()->isVisible(); },
        [this, step] {
            ZUVTestView *test = step(5);
            // Picks the microphone by its device id. If no row carries it, the whole play fails
            // instead of testing some other microphone.
            for (ZUVDeviceButton *row : test ? test->deviceView()->deviceButtons() : QList<ZUVDeviceButton *> {}) {
                if (row->deviceInfo().deviceId() == QLatin1String("zuv-test-tone")) {
                    click(row);
                    return;
                }
            }
            failed(QStringLiteral("no test-tone microphone to choose in the device test"));
        });
    m_steps.then(
        QStringLiteral("the device test's camera picture"),
        [step] { return step(8) && step(8)->videoView()->hasFrame(); },
        [step] {
            if (ZUVTestView *test = step(8))
                click(test->cameraOKButton());
        });
    m_steps.then(
        QStringLiteral("the device test's result"),
        [this] {
            ZUVDeviceTestingViewController *test = deviceTestOf(m_deviceTestWindow);
            return test && test->resultView()->isVisible();
        },
        [this] {
            ZUVTestResultView *result = deviceTestOf(m_deviceTestWindow)->resultView();
            // A test that did not pass fails the run, and its result button is left unclicked.
            if (!result->data().value(QStringLiteral("Test_Results")).toBool())
                return failed(QStringLiteral("the device test did not pass"));
            click(result->resultButton()); // "好的，返回上课"
        });
    m_steps.then(QStringLiteral("the device test window closed, the home window shown"),
        [this] { return (!m_deviceTestWindow || !m_deviceTestWindow->isVisible()) && homeScreen(); });
}

void StudentPlayer::awaitHome()
{
    m_steps.now(QStringLiteral("a new look at the home page"), [this] { m_homeState.forget(); });
    m_steps.then(QStringLiteral("the home page with the lessons"), [this] {
        ZUVHomePageViewController *home = homeScreen();
        // answer() returns the latest known reply, so this keeps asking the page until one reply
        // reads "ready".
        return home && m_homeState.answer(home->webView()) == QVariant(QStringLiteral("ready"));
    });
}

void StudentPlayer::enterClass()
{
    awaitHome();
    // "进入课堂" of the teacher's lesson in the page.
    m_steps.now(QStringLiteral("the lesson's button"), [] {
        // The click happens inside the page through JavaScript, because the lesson's button is
        // page content and not a widget.
        if (ZUVHomePageViewController *home = homeScreen())
            home->webView()->engineView()->page()->runJavaScript(
                QStringLiteral("document.querySelector('.lesson[data-lesson-id=\"%1\"] button').click()")
                    .arg(QLatin1String(kLessonId)));
    });
    m_steps.then(QStringLiteral("the class window"), [this] {
        auto *room = visibleScreen<ZUVRoomWindowController>();
        m_classWindow = room ? room->window() : nullptr;
        return room != nullptr;
    });
    // Stores the first decoded frame, so the next step can tell that a later frame differs from
    // it.
    m_steps.then(
        QStringLiteral("the teacher's picture in the teacher tile"), [this] { return teacherPicture() != nullptr; },
        [this] {
            if (ZUVVideoSurface *surface = teacherPicture())
                m_teacherFrame = surface->currentFrame();
        });
    m_steps.then(QStringLiteral("the teacher's picture moving"), [this] {
        ZUVVideoSurface *surface = teacherPicture();
        return surface && surface->currentFrame() != m_teacherFrame;
    });
    // Gives -1 while there is no class window, no reply yet, or no course object in the page.
    const auto turns = [this] {
        ZUVRoomViewController *room = classOf(m_classWindow);
        const QVariant answer = m_courseTurns.answer(room ? room->courseWebView() : nullptr);
        return answer.isValid() ? answer.toInt() : -1;
    };
    m_steps.then(
        QStringLiteral("the course page"), [turns] { return turns() >= 0; },
        [this, turns] { m_turnsOnEntering = turns(); }, kClassPagesBoundMs);
    m_steps.then(
        QStringLiteral("a page turn from the teacher"), [this, turns] { return turns() > m_turnsOnEntering; }, {},
        kClassPagesBoundMs);
    if (!m_grabPath.isEmpty()) {
        m_steps.now(QStringLiteral("a picture of the class window"), [this] {
            if (m_classWindow && !desktopPicture(m_classWindow).save(m_grabPath))
                failed(QStringLiteral("could not save %1").arg(m_grabPath));
            // Clearing the path makes the picture happen on the first entry only, since later
            // entries see an empty path.
            m_grabPath.clear(); // the first class only
        });
    }
    m_steps.now(QStringLiteral("in class"), [this] { say(QStringLiteral("in-class")); });
}

ZUVVideoSurface *StudentPlayer::teacherPicture() const
{
    ZUVRoomViewController *room = classOf(m_classWindow);
    // While the placeholder covers the tile, or the surface has no frame yet, there is no picture
    // to compare.
    if (!room || room->teacherView()->placeholderView()->isVisible())
        return nullptr;
    ZUVVideoSurface *surface = room->teacherView()->contentView();
    return surface && surface->hasFrame() ? surface : nullptr;
}

void StudentPlayer::lookAtTeacher()
{
    m_steps.now(QStringLiteral("a look at the teacher's picture"), [this] {
        ZUVVideoSurface *surface = teacherPicture();
        // "moving" needs a non-null frame that differs from the one kept last. The first look
        // after entering compares against the frame captured when the picture first appeared.
        const QImage now = surface ? surface->currentFrame() : QImage();
        say(QStringLiteral("looked ")
            + (!now.isNull() && now != m_teacherFrame ? QStringLiteral("moving") : QStringLiteral("still")));
        m_teacherFrame = now;
    });
}

void StudentPlayer::leaveClass(bool byDesktop)
{
    const QString close =
        byDesktop ? QStringLiteral("the desktop's close of the class window") : QStringLiteral("the close button");
    m_steps.now(close, [this, byDesktop] {
        if (!m_classWindow)
            return failed(QStringLiteral("no class window to leave"));
        // Made before the close, so that it is already in place when the confirmation appears. It
        // is given the text of the button 确定.
        m_confirmation = std::make_unique<AlertAnswerer<ZUVAlert>>(QStringLiteral("确定"));
        if (!byDesktop)
            return click(m_classWindow->standardWindowButton(ZUVBaseWindow::StandardButton::Close));
        // A close from the desktop goes through the platform window, so without one there is
        // nothing for the desktop to close.
        if (!m_classWindow->windowHandle())
            return failed(QStringLiteral("the class window has no platform window for the desktop to close"));
        closeFromDesktop(m_classWindow);
    });
    const auto classWindowClosed = [this] { return !m_classWindow || !m_classWindow->isVisible(); };
    // Holds on either outcome, so that a window which closes without asking is reported as a
    // failure instead of timing out.
    m_steps.then(
        QStringLiteral("the confirmation to leave after %1").arg(close),
        [this, classWindowClosed] { return (m_confirmation && m_confirmation->shown() > 0) || classWindowClosed(); },
        [this, close] {
            if (!m_confirmation || m_confirmation->shown() == 0)
                failed(QStringLiteral("the class window closed after %1 without the confirmation to leave").arg(close));
        });
    m_steps.then(
        QStringLiteral("the class window closed after 确定"), classWindowClosed, [this] { m_confirmation.reset(); });
    m_steps.then(QStringLiteral("the home window shown again"), [] { return homeScreen() != nullptr; });
    m_steps.after(
        kSettleMs, QStringLiteral("settling"), [this] { say(QStringLiteral("left ") + whereWindowIs(m_classWindow)); });
}

} // namespace soak
