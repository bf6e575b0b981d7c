// A window closed the way the desktop closes windows (Alt+F4, the window manager's menu or task
// bar) ends as its own close control ends it: the same question first where the control asks, the
// same outcome, and afterwards its screen and pages are let go.
#include "HomeScreenFixture.h"

#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "platform/web/ZUVWebView.h"
#include "screens/browser/ZUVURLViewController.h"
#include "screens/browser/ZUVURLWindowController.h"
#include "screens/devicetest/ZUVDeviceTestingViewController.h"
#include "screens/devicetest/ZUVDeviceTestingWindowController.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "screens/devicetest/ZUVTestView.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"
#include "support/DesktopClose.h"
#include "support/VisibleScreen.h"

#include <QPointer>

#include <functional>

namespace {

using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

constexpr int kWaitMs = 30000;

class DesktopCloseTest;

// A window as the student has it on screen, and what the desktop's close is to let go.
struct OpenWindow
{
    QPointer<QWidget> window; // the one the desktop closes
    QPointer<ZUVBaseWindowController> screen;
    QList<QPointer<ZUVWebView>> pages;
};

struct DesktopCloseCase
{
    const char *name;
    // Opens the window from the signed-in home screen.
    std::function<OpenWindow(DesktopCloseTest &)> open;
    // The answer to the close confirmation, or null where none is asked.
    const char *answer = nullptr;
    // Whether the window closes; otherwise it stays and so does its screen.
    bool closes = true;
    // How often the desktop's close comes before the first is acted on.
    int closesSent = 1;
    // What else the close does, checked once it has done it.
    std::function<void(DesktopCloseTest &, const OpenWindow &)> check = {};
};

class DesktopCloseTest : public HomeScreen, public ::testing::WithParamInterface<DesktopCloseCase>
{
protected:
    void SetUp() override
    {
        HomeScreen::SetUp();
        // The device tests of these cases stay open until the desktop closes them.
        m_deviceTests.pause();
        ZUVNotificationCenter::defaultCenter().addObserver(&m_observer,
            QStringLiteral("RequestNotificationDeviceTestResult"),
            [this](const ZUVNotification &note) { deviceTestResults.append(note.userInfo); });
        signInStudent();
        markPassed(kStudentUserk, true);
        openHome();
        ASSERT_TRUE(waitForPage());
    }

    void TearDown() override
    {
        ZUVNotificationCenter::defaultCenter().removeObserver(&m_observer);
        HomeScreen::TearDown();
    }

public:
    using HomeScreen::logLines;

    OpenWindow openClassRoom()
    {
        enterFirstLesson();
        EXPECT_TRUE(waitUntil([] { return visibleScreen<ZUVRoomWindowController>() != nullptr; }, kWaitMs))
            << "the class room after entering the lesson";
        ZUVRoomWindowController *classRoom = visibleScreen<ZUVRoomWindowController>();
        if (!classRoom)
            return {};
        ZUVRoomViewController *room = classRoom->roomViewController();
        return {classRoom->window(), classRoom, {room->courseWebView(), room->whiteboardWebView()}};
    }

    // The class room, closed from the desktop once more while its class is being torn down (as
    // its engine leaves the channel).
    OpenWindow openClassRoomClosedAgainInItsTearDown()
    {
        ZUVRtcEngine::setFactory([this](const QString &) {
            auto engine = std::make_unique<::testing::NiceMock<MockRtcEngine>>();
            ON_CALL(*engine, leaveChannel(::testing::_)).WillByDefault([this](ZUVRtcLeaveDone) {
                if (ZUVRoomWindowController *classRoom = visibleScreen<ZUVRoomWindowController>()) {
                    closeFromDesktopNow(classRoom->window());
                    ++closesDuringTearDown;
                }
                return 0;
            });
            return engine;
        });
        return openClassRoom();
    }

    // The class room with the teacher's video in the floating live window; the desktop closes that.
    OpenWindow openLiveWindow()
    {
        OpenWindow opened = openClassRoom();
        if (!opened.screen)
            return {};
        ZUVRoomViewController *room = classRoom(opened);
        room->showLiveView(room->teacherView());
        EXPECT_TRUE(waitUntil([room] { return room->liveWindow()->isVisible(); }, kWaitMs)) << "the live window";
        opened.window = room->liveWindow();
        return opened;
    }

    OpenWindow openBrowser()
    {
        EXPECT_TRUE(evaluate(home()->webView(),
            QStringLiteral("(function () { document.querySelector('a[data-native]').click(); return true; })()"))
                        .toBool());
        EXPECT_TRUE(waitUntil([] { return visibleScreen<ZUVURLWindowController>() != nullptr; }, kWaitMs))
            << "the in-app browser after a link";
        ZUVURLWindowController *browser = visibleScreen<ZUVURLWindowController>();
        if (!browser)
            return {};
        auto *page = static_cast<ZUVURLViewController *>(browser->contentViewController());
        return {browser->window(), browser, {page->webView()}};
    }

    // The device test over the home window; `page` shows the start (0), test (1) or result (2) page.
    OpenWindow openDeviceTest(int page)
    {
        auto deviceTest = std::make_shared<ZUVDeviceTestingWindowController>();
        deviceTest->setBeforeWindow(homeWindow());
        deviceTest->showWindow();
        auto *screen = static_cast<ZUVDeviceTestingViewController *>(deviceTest->contentViewController());
        if (page >= 1)
            QTest::mouseClick(screen->startTestButton(), Qt::LeftButton);
        if (page == 2)
            screen->testViewDidTapResult(screen->testView(), {{QStringLiteral("Test_Results"), true}});
        return {deviceTest->window(), deviceTest.get(), {screen->testView()->webView()}};
    }

    OpenWindow openUpgrade()
    {
        auto upgrade = std::make_shared<ZUVUpgradeWindowController>();
        upgrade->setVersion(std::nullopt);
        upgrade->setBeforeWindow(homeWindow());
        upgrade->showWindow();
        return {upgrade->window(), upgrade.get(), {}};
    }

    OpenWindow openHomeItself()
    {
        // Only its open window and the current screen hold it from here, as in the client.
        const QPointer<ZUVBaseWindowController> screen = m_home.get();
        ZUVHomePageViewController *page = home();
        m_home.reset();
        return {screen->window(), screen, {page->webView()}};
    }

    static ZUVRoomViewController *classRoom(const OpenWindow &opened)
    {
        return static_cast<ZUVRoomWindowController *>(opened.screen.data())->roomViewController();
    }

    QList<QVariantMap> deviceTestResults;
    int closesDuringTearDown = 0;

protected:
    QObject m_observer;
};

void expectHomeIsBack(DesktopCloseTest &, const OpenWindow &)
{
    EXPECT_TRUE(visibleScreen<ZUVHomePageWindowController>()) << "the home window comes back";
}

TEST_P(DesktopCloseTest, EndsAsTheWindowsOwnCloseControlAndLetsItsScreenGo)
{
    const DesktopCloseCase &c = GetParam();
    const OpenWindow opened = c.open(*this);
    ASSERT_TRUE(opened.window && opened.screen) << "the window did not open";
    ASSERT_TRUE(opened.window->isVisible());

    AlertAnswerer<> answerer(QString::fromUtf8(c.answer ? c.answer : "取消"));
    for (int i = 0; i < c.closesSent; ++i)
        closeFromDesktop(opened.window);

    if (c.answer) {
        ASSERT_TRUE(waitUntil([&] { return answerer.shown() >= 1; }, kWaitMs)) << "the close confirmation";
        EXPECT_EQ(answerer.informativeText(), QStringLiteral("确定要退出吗?"));
    }
    if (c.closes) {
        EXPECT_TRUE(waitUntil([&] { return !opened.screen; }, kWaitMs))
            << "the screen is still alive after its window was closed from the desktop; window "
            << (opened.window && opened.window->isVisible() ? "still shown" : "closed");
        EXPECT_FALSE(opened.window && opened.window->isVisible());
        for (const QPointer<ZUVWebView> &page : opened.pages)
            EXPECT_TRUE(page.isNull()) << "a page of the closed window is still alive";
    } else {
        // The answer, or the page's own question, has been given by now; the window stays.
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened.window && opened.window->isVisible());
        EXPECT_TRUE(opened.screen);
    }
    if (c.answer) {
        EXPECT_EQ(answerer.shown(), 1) << "the student is asked once";
    }
    if (c.check)
        c.check(*this, opened);
}

INSTANTIATE_TEST_SUITE_P(Windows, DesktopCloseTest,
    ::testing::Values(
        DesktopCloseCase {"ClassRoomConfirmed", &DesktopCloseTest::openClassRoom, "确定", true, 1, expectHomeIsBack},
        DesktopCloseCase {"ClassRoomCancelled", &DesktopCloseTest::openClassRoom, "取消", false, 1,
            [](DesktopCloseTest &, const OpenWindow &opened) {
                EXPECT_FALSE(DesktopCloseTest::classRoom(opened)->isTearingDown()) << "the class goes on";
            }},
        DesktopCloseCase {"ClassRoomClosedTwice", &DesktopCloseTest::openClassRoom, "确定", true, 2, expectHomeIsBack},
        DesktopCloseCase {"ClassRoomClosedAgainInItsTearDown", &DesktopCloseTest::openClassRoomClosedAgainInItsTearDown,
            "确定", true, 1,
            [](DesktopCloseTest &t, const OpenWindow &opened) {
                EXPECT_EQ(t.closesDuringTearDown, 1);
                expectHomeIsBack(t, opened);
            }},
        DesktopCloseCase {"LiveWindowConfirmed", &DesktopCloseTest::openLiveWindow, "确定", true, 1, expectHomeIsBack},
        DesktopCloseCase {"LiveWindowCancelled", &DesktopCloseTest::openLiveWindow, "取消", false, 1,
            [](DesktopCloseTest &, const OpenWindow &opened) {
                EXPECT_FALSE(DesktopCloseTest::classRoom(opened)->isTearingDown()) << "the class goes on";
            }},
        DesktopCloseCase {"DeviceTestStartPage", [](DesktopCloseTest &t) { return t.openDeviceTest(0); }, nullptr, true,
            1,
            [](DesktopCloseTest &t, const OpenWindow &) {
                EXPECT_TRUE(t.deviceTestResults.isEmpty()) << "the start page reports nothing";
            }},
        // The test page asks on the page itself whether to end the test.
        DesktopCloseCase {"DeviceTestTestPage", [](DesktopCloseTest &t) { return t.openDeviceTest(1); }, nullptr, false,
            1,
            [](DesktopCloseTest &, const OpenWindow &opened) {
                auto *screen = static_cast<ZUVDeviceTestingViewController *>(opened.screen->contentViewController());
                EXPECT_TRUE(waitUntil([&] { return screen->testView()->closeAlertView()->isVisible(); }, kWaitMs))
                    << "the test page's question";
            }},
        DesktopCloseCase {"DeviceTestResultPage", [](DesktopCloseTest &t) { return t.openDeviceTest(2); }, nullptr,
            true, 1,
            [](DesktopCloseTest &t, const OpenWindow &) {
                ASSERT_EQ(t.deviceTestResults.size(), 1) << "the result page reports its outcome";
                EXPECT_EQ(t.deviceTestResults.first().value(QStringLiteral("result")).toInt(), 1);
            }},
        DesktopCloseCase {"InAppBrowser", &DesktopCloseTest::openBrowser, nullptr, true, 1, expectHomeIsBack},
        DesktopCloseCase {"Upgrade", &DesktopCloseTest::openUpgrade, nullptr, true, 1,
            [](DesktopCloseTest &t, const OpenWindow &) {
                EXPECT_TRUE(t.logLines().contains(QStringLiteral("Upgrade界面  didTap Close")));
            }},
        DesktopCloseCase {"Home", &DesktopCloseTest::openHomeItself, nullptr, true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
