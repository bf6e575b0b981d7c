/*
 * Tests ZUVModalSession, which runs a blocking modal session for a window until stopModal or
 * stopModalForWindow ends it, or its window closes or is destroyed. Each test queues its checks
 * with later and then calls runModalForWindow, which blocks, so the checks run inside the
 * session's event loop. The fixture's three-second timer ends any session still running, so a
 * broken test fails instead of hanging, and TearDown expects no session to be left.
 */
#include "platform/modal/ZUVModalSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A window whose owner may forbid closing it.
class RefusingWindow : public QWidget
{
public:
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // An ignored close event keeps the window open; the session must keep running then.
        if (refuseClose)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

class ModalSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A session that never ends would hang the test program; end it and fail instead.
        QTimer::singleShot(3000, &guard, [this] {
            timedOut = true;
            // Loops because sessions may be nested; each pass stops whichever window modalWindow
            // reports, until none is left.
            while (ZUVModalSession::modalWindow())
                ZUVModalSession::stopModalForWindow(ZUVModalSession::modalWindow());
        });
    }

    void TearDown() override
    {
        EXPECT_FALSE(timedOut) << "a modal session did not end";
        EXPECT_EQ(ZUVModalSession::modalWindow(), nullptr);
    }

    // Runs fn from the event loop once the events queued so far, and the ones they queue, are handled.
    void later(std::function<void()> fn)
    {
        // Three zero timers, each posted from the previous one's callback, push fn behind the
        // events that earlier callbacks posted, such as those a show or close queues.
        QTimer::singleShot(0, &guard,
            [this, fn] { QTimer::singleShot(0, &guard, [this, fn] { QTimer::singleShot(0, &guard, fn); }); });
    }

    QObject guard; // drops the timers of a test when it ends
    bool timedOut = false;
};

} // namespace

TEST_F(ModalSessionTest, ShowsTheWindowApplicationModalUntilStopModal)
{
    QWidget window;
    // Screens show their window before running it modally; the session must still block the rest.
    window.show();
    bool modalWhileRunning = false;
    later([&] {
        // All three must hold at once: the window is visible, it is the application's active modal
        // widget, and it is the session's window.
        modalWhileRunning = window.isVisible() && QApplication::activeModalWidget() == &window
            && ZUVModalSession::modalWindow() == &window;
        ZUVModalSession::stopModal();
    });

    ZUVModalSession::runModalForWindow(&window);

    EXPECT_TRUE(modalWhileRunning);
    EXPECT_EQ(ZUVModalSession::modalWindow(), nullptr);
}

TEST_F(ModalSessionTest, StopWithoutASessionDoesNothingNowOrToTheNextSession)
{
    QWidget window;
    // Stops with no session running, one of them with a null window, are expected to do nothing
    // and not be remembered.
    ZUVModalSession::stopModal();
    ZUVModalSession::stopModalForWindow(&window);
    ZUVModalSession::stopModalForWindow(nullptr);

    bool ranUntilStopped = false;
    later([&] {
        ranUntilStopped = ZUVModalSession::modalWindow() == &window;
        ZUVModalSession::stopModal();
    });
    ZUVModalSession::runModalForWindow(&window);

    EXPECT_TRUE(ranUntilStopped) << "an earlier stop must not end a later session";
}

TEST_F(ModalSessionTest, NestedSessionsEndInnermostFirst)
{
    QWidget outer, inner;
    QStringList events;
    // This callback runs inside the outer session and starts the inner one from there, so "stop
    // inner" is recorded inside the inner loop.
    later([&] {
        later([&] {
            events << QStringLiteral("stop inner");
            ZUVModalSession::stopModal();
        });
        ZUVModalSession::runModalForWindow(&inner);
        events << QStringLiteral("inner returned");
        // Queued after the inner session returned, it checks that the outer session is current
        // again before stopping it.
        later([&] {
            if (ZUVModalSession::modalWindow() == &outer)
                events << QStringLiteral("outer still running");
            ZUVModalSession::stopModal();
        });
    });

    ZUVModalSession::runModalForWindow(&outer);
    events << QStringLiteral("outer returned");

    EXPECT_EQ(events, QStringList({"stop inner", "inner returned", "outer still running", "outer returned"}));
}

TEST_F(ModalSessionTest, OuterSessionStoppedByItsWindowEndsAfterTheInnerOne)
{
    QWidget outer, inner;
    QStringList events;
    later([&] {
        later([&] {
            // Stopping the outer window while the inner session runs must not end the inner one;
            // the outer returns only after the inner has returned.
            ZUVModalSession::stopModalForWindow(&outer);
            later([&] {
                if (ZUVModalSession::modalWindow() == &inner)
                    events << QStringLiteral("inner still running");
                ZUVModalSession::stopModal();
            });
        });
        ZUVModalSession::runModalForWindow(&inner);
        events << QStringLiteral("inner returned");
    });

    ZUVModalSession::runModalForWindow(&outer);
    events << QStringLiteral("outer returned");

    EXPECT_EQ(events, QStringList({"inner still running", "inner returned", "outer returned"}));
}

namespace {

struct WindowAction
{
    const char *name;
    // The modal window is passed as a unique_ptr reference so an action can destroy it while the
    // session runs.
    std::function<void(std::unique_ptr<RefusingWindow> &modal, QWidget &other)> act;
    bool endsSession;
};

// gtest calls this to print a parameter, so failure messages show the action's name.
void PrintTo(const WindowAction &action, std::ostream *out)
{
    *out << action.name;
}

class ModalSessionWindowTest : public ModalSessionTest, public ::testing::WithParamInterface<WindowAction>
{ };

} // namespace

TEST_P(ModalSessionWindowTest, EndsOnlyWhenItsOwnWindowGoes)
{
    const WindowAction &action = GetParam();
    // Allocated on the heap so the destroy case can reset it in the middle of the session.
    auto modal = std::make_unique<RefusingWindow>();
    QWidget other;
    // The other window is shown so that closing it is a real close of a visible window.
    other.show();

    bool runningAfterAction = false;
    later([&] {
        action.act(modal, other);
        later([&] {
            // Checked one later after the action, so the effects of a close or destroy reach the
            // session before the check.
            runningAfterAction = ZUVModalSession::modalWindow() != nullptr;
            ZUVModalSession::stopModal();
        });
    });
    ZUVModalSession::runModalForWindow(modal.get());

    EXPECT_EQ(runningAfterAction, !action.endsSession);
}

INSTANTIATE_TEST_SUITE_P(Windows, ModalSessionWindowTest,
    ::testing::Values(WindowAction {"ModalWindowCloses", [](auto &modal, QWidget &) { modal->close(); }, true},
        WindowAction {"AnotherWindowCloses", [](auto &, QWidget &other) { other.close(); }, false},
        WindowAction {"ModalWindowRefusesToClose",
            [](auto &modal, QWidget &) {
                modal->refuseClose = true;
                modal->close();
            },
            false},
        WindowAction {"ModalWindowIsDestroyed", [](auto &modal, QWidget &) { modal.reset(); }, true}),
    [](const ::testing::TestParamInfo<WindowAction> &info) { return std::string(info.param.name); });
