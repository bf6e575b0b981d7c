// A sign-out ends the signed-in session everywhere: whatever the student has open from the home
// screen goes with it, and the sign-in window with its forced-offline notice is what remains.
#include "screens/HomeScreenFixture.h"

#include "platform/modal/ZUVModalSession.h"

#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

namespace {

// How the session is taken away while a window is open: what the school starts refusing, and
// what the home page, hidden or not, then does that runs into the refusal.
struct SignOutCause
{
    const char *name;
    QJsonObject knob;
    const char *pageScript;
};

// The page checks its token again and reports "OnTokenFailed".
const SignOutCause kTokenFailed {"TokenFailed", {{"path", "home/lessons"}, {"state", 401}}, "loadLessons(), true"};
// The page enters a class and the join-room answer has state 401.
const SignOutCause kJoinRefused {
    "JoinRefused", {{"path", "QJ/getToken"}, {"state", 401}}, "document.querySelector('.lesson button').click(), true"};

enum class OpenWindow { Browser, DeviceTest, Upgrade, SignOutConfirmation, ClassRoom, ClassRoomCloseConfirmation };

struct SessionEndCase
{
    const SignOutCause *cause;
    OpenWindow window;
    const char *windowName;
};

void PrintTo(const SessionEndCase &c, std::ostream *out)
{
    *out << c.cause->name << " with " << c.windowName << " open";
}

class SessionEnd : public HomeScreen, public ::testing::WithParamInterface<SessionEndCase>
{
protected:
    // How long a window that the sign-out should have closed is left open before the test closes
    // it itself, so that a modal one cannot hold the test forever.
    static constexpr int kSignOutBoundMs = 30000;

    // The window of the case, once it is on screen.
    static QWidget *shownWindow(OpenWindow window)
    {
        switch (window) {
        case OpenWindow::Browser:
            return windowOf(visibleScreen<ZUVURLWindowController>());
        case OpenWindow::DeviceTest:
            return windowOf(visibleScreen<ZUVDeviceTestingWindowController>());
        case OpenWindow::Upgrade:
            return windowOf(visibleScreen<ZUVUpgradeWindowController>());
        case OpenWindow::ClassRoom:
            return windowOf(visibleScreen<ZUVRoomWindowController>());
        case OpenWindow::SignOutConfirmation:
            return shownAlert(QStringLiteral("你确定要退出当前账号么?"));
        case OpenWindow::ClassRoomCloseConfirmation:
            return shownAlert(QStringLiteral("确定要退出吗?"));
        }
        return nullptr;
    }
    static QWidget *shownAlert(const QString &informativeText)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *alert = qobject_cast<ZUVAlert *>(widget);
            if (alert && alert->isVisible() && alert->informativeText() == informativeText)
                return alert;
        }
        return nullptr;
    }
    static QWidget *windowOf(ZUVBaseWindowController *screen) { return screen ? screen->window() : nullptr; }

    // Opens the window as the student does. Modal windows return here once their session ends.
    void open(OpenWindow window)
    {
        switch (window) {
        case OpenWindow::Browser:
            evaluate(home()->webView(), QStringLiteral("document.querySelector('a[data-native]').click(), true"));
            break;
        case OpenWindow::DeviceTest:
            QTest::mouseClick(home()->testingButton(), Qt::LeftButton);
            break;
        case OpenWindow::Upgrade:
            QTest::mouseClick(home()->settingButton(), Qt::LeftButton);
            QTest::mouseClick(home()->popoverView()->upgradeButton(), Qt::LeftButton);
            break;
        case OpenWindow::SignOutConfirmation:
            QTest::mouseClick(home()->settingButton(), Qt::LeftButton);
            QTest::mouseClick(home()->popoverView()->signOutButton(), Qt::LeftButton);
            break;
        case OpenWindow::ClassRoom:
            evaluate(home()->webView(), QStringLiteral("document.querySelector('.lesson button').click(), true"));
            break;
        case OpenWindow::ClassRoomCloseConfirmation:
            open(OpenWindow::ClassRoom);
            ASSERT_TRUE(waitUntil([] { return visibleScreen<ZUVRoomWindowController>() != nullptr; }))
                << "the class room";
            QTest::mouseClick(visibleScreen<ZUVRoomWindowController>()->window()->standardWindowButton(
                                  ZUVBaseWindow::StandardButton::Close),
                Qt::LeftButton);
            break;
        }
    }

    // The top-level windows on screen.
    static QList<QWidget *> visibleWindows()
    {
        QList<QWidget *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                shown.append(widget);
        }
        return shown;
    }

    static qsizetype countOf(const QStringList &lines, const QString &line)
    {
        return std::count(lines.cbegin(), lines.cend(), line);
    }
};

TEST_P(SessionEnd, ClosesTheWindowOpenFromHomeAndLeavesTheSignInWindowUsable)
{
    const SessionEndCase &c = GetParam();
    signInStudent();
    markPassed(kStudentUserk, true); // entering a class opens the class room
    openHome();
    ASSERT_TRUE(waitForPage());
    m_deviceTests.pause(); // the device test stays open until the sign-out
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"));

    // Once the window is open, the page runs into the school's refusal. The page is not waited for
    // here: a modal window's loop may be running under this call.
    ASSERT_TRUE(sim().setKnobs(c.cause->knob));
    QPointer<QWidget> openWindow;
    bool signOutStarted = false;
    bool closedByTheTest = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (signOutStarted || !(openWindow = shownWindow(c.window)))
            return;
        signOutStarted = true;
        home()->webView()->engineView()->page()->runJavaScript(QString::fromUtf8(c.cause->pageScript));
    });
    watch.start();
    QTimer::singleShot(kSignOutBoundMs, &watch, [&] {
        if (!openWindow || !openWindow->isVisible())
            return;
        closedByTheTest = true;
        if (auto *dialog = qobject_cast<QDialog *>(openWindow.data()))
            dialog->reject();
        else
            openWindow->close();
    });
    open(c.window);

    ASSERT_TRUE(waitUntil([&] { return notice.shown() == 1; }, kSignOutBoundMs + 5000))
        << "the sign-in screen's forced-offline notice";
    watch.stop();
    ASSERT_TRUE(signOutStarted) << "the window opened from the home screen";
    EXPECT_TRUE(waitUntil([&] { return !openWindow || !openWindow->isVisible(); }))
        << "the window opened from the home screen closes with the session";
    EXPECT_FALSE(closedByTheTest) << "the window stayed open after the sign-out until the test closed it";
    EXPECT_EQ(notice.message(), QStringLiteral("该账号在其他设备上登录，您已被迫下线！"));
    EXPECT_TRUE(signInWindow()->isVisible());
    EXPECT_EQ(ZUVModalSession::modalWindow(), nullptr) << "no modal session outlives the sign-out";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing blocks the sign-in window";
    EXPECT_TRUE(requestsTo(QStringLiteral("logout")).isEmpty()) << "a closed confirmation answers nothing";
    if (c.window == OpenWindow::ClassRoom || c.window == OpenWindow::ClassRoomCloseConfirmation) {
        EXPECT_EQ(countOf(logLines(), QStringLiteral("agora -- quitLiveVideo")), 1) << "the class ended";
    }

    EXPECT_FALSE(homeWindow()->isVisible());

    // The student closes whatever else is open; neither that nor later turns of the event loop
    // bring the home window back.
    for (QWidget *window : visibleWindows()) {
        if (window != signInWindow() && window != homeWindow())
            window->close();
    }
    settle();
    EXPECT_FALSE(homeWindow()->isVisible()) << "a window of the ended session brought the home window back";
    EXPECT_EQ(visibleWindows(), QList<QWidget *> {signInWindow()});
}

INSTANTIATE_TEST_SUITE_P(CausesAndWindows, SessionEnd,
    ::testing::Values(SessionEndCase {&kTokenFailed, OpenWindow::Browser, "Browser"},
        SessionEndCase {&kTokenFailed, OpenWindow::DeviceTest, "DeviceTest"},
        SessionEndCase {&kTokenFailed, OpenWindow::Upgrade, "Upgrade"},
        SessionEndCase {&kTokenFailed, OpenWindow::SignOutConfirmation, "SignOutConfirmation"},
        SessionEndCase {&kTokenFailed, OpenWindow::ClassRoom, "ClassRoom"},
        SessionEndCase {&kTokenFailed, OpenWindow::ClassRoomCloseConfirmation, "ClassRoomCloseConfirmation"},
        SessionEndCase {&kJoinRefused, OpenWindow::Browser, "Browser"},
        SessionEndCase {&kJoinRefused, OpenWindow::DeviceTest, "DeviceTest"},
        SessionEndCase {&kJoinRefused, OpenWindow::SignOutConfirmation, "SignOutConfirmation"}),
    [](const auto &info) { return std::string(info.param.cause->name) + "_" + info.param.windowName; });

} // namespace
