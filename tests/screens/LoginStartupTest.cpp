// The application's start-up around the sign-in screen: launching, re-opening, About.
#include "app/AppDelegate.h"
#include "app/ZUVAfterFirstPaint.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVToolBar.h"
#include "platform/modal/ZUVModalSession.h"
#include "platform/secrets/ZUVMemorySecretStore.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An in-memory keyring that notes which keys were asked to be read ahead.
class LoadRecordingSecretStore final : public ZUVSecretStore
{
public:
    // Keeps a reference to the caller's list, so that list must outlive this store or be swapped
    // out before it goes.
    explicit LoadRecordingSecretStore(QStringList &loaded)
        : m_loaded(loaded)
    { }
    QString value(const QString &key) override { return m_values.value(key); }
    void setValue(const QString &key, const QString &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    // Only the requested keys are recorded; no values are read here.
    void load(const QStringList &keys) override { m_loaded += keys; }

private:
    QStringList &m_loaded;
    QHash<QString, QString> m_values;
};

// Each test starts from a fresh log file and leaves no app window or current screen behind for the
// next one.
class Startup : public ::testing::Test
{
protected:
    // Points the app log at this test's temporary folder, so the log tests see only their own
    // lines.
    void SetUp() override { ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt")); }
    // Closes the visible app windows, clears the current screen, then turns the event loop three
    // times with deferred deletes flushed, so objects queued with deleteLater, and anything they
    // queue while being destroyed, are gone before the next test.
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ZUVBaseWindow *>(widget) && widget->isVisible())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Null when there is no current screen or it is not the sign-in screen, because of the dynamic
    // cast.
    static std::shared_ptr<ZUVLoginWindowController> currentSignIn()
    {
        return std::dynamic_pointer_cast<ZUVLoginWindowController>(
            AppDelegate::sharedInstance()->mainWindowController());
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir m_logDir;
};

TEST_F(Startup, LaunchLogsTheStartFirstAndShowsTheSignInScreen)
{
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    const auto signIn = currentSignIn();
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(signIn->window()->isVisible());
    EXPECT_EQ(delegate->mainWindow(), signIn->window());
    QFile log(ZUVWrite::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The file ends with a newline, so the split leaves an empty last element; two or more
    // elements are needed to read two lines.
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // `endsWith` because each line begins with a timestamp.
    EXPECT_TRUE(lines[0].endsWith(" 启动APP")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" 进入login界面")) << lines[1].toStdString();
}

// The keyring is not what the first picture needs: it is read once the sign-in window is painted.
TEST_F(Startup, LaunchReadsTheKeyringOnlyAfterTheSignInWindowIsPainted)
{
    QStringList loaded;
    // Replaces the global keyring so read-ahead requests land in `loaded`.
    ZUVSecretStore::setInstance(std::make_unique<LoadRecordingSecretStore>(loaded));
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    QWidget *window = currentSignIn()->window();
    bool painted = false;
    // Registered after launch, so by the test's own callback firing the window has had its first
    // paint.
    ZUVAfterFirstPaint::run(window, [&painted] { painted = true; });
    // Checked straight after launch returns, before any event has been processed.
    EXPECT_TRUE(loaded.isEmpty()) << "read before the window was painted";
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted && !loaded.isEmpty(); }, 20000))
        << "the window was painted and the stored secrets asked for";
    // Two keys are expected in total across all read-ahead calls.
    EXPECT_EQ(loaded.size(), 2) << loaded.join(u',').toStdString();
    // Must come before `loaded` goes out of scope: the recording store holds a reference to it.
    ZUVSecretStore::setInstance(std::make_unique<ZUVMemorySecretStore>());
}

TEST_F(Startup, WorkAfterTheFirstPaintRunsOnceAndAlsoWhenTheWindowNeverPainted)
{
    // Covers both endings: a window that is shown and painted, and one destroyed without ever
    // being shown.
    struct Case
    {
        const char *name;
        bool show;
    };
    for (const Case &c : {Case {"painted", true}, Case {"closed unpainted", false}}) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        int runs = 0;
        // Registered before the window is shown, so the very first paint is the one watched.
        ZUVAfterFirstPaint::run(window.get(), [&runs] { ++runs; });
        if (c.show) {
            window->show();
            EXPECT_EQ(runs, 0) << "ran before the paint";
            EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 20000)) << "waited for the first paint";
            // `repaint` paints at once; the count must stay 1, proving later paints do not run the
            // work again.
            window->repaint(); // a later paint, at once
            QCoreApplication::processEvents();
        } else {
            // Destroying the unpainted window must still run the work, once.
            window.reset();
            EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 20000)) << "waited for the work";
        }
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(Startup, ReopenMakesAFreshSignInScreenOnlyWhenNoWindowIsVisible)
{
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    const auto first = currentSignIn();
    ASSERT_TRUE(AppDelegate::hasVisibleWindows());
    // Returns true either way; what changes is whether a new sign-in screen appears.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_EQ(currentSignIn(), first) << "nothing new while a window shows";

    // Hidden windows do not count as visible, so the next reopen must make a new screen.
    first->window()->hide(); // ordered out, as after a sign-in
    ASSERT_FALSE(AppDelegate::hasVisibleWindows());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    const auto second = currentSignIn();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the earlier window is not reused";
    EXPECT_TRUE(second->window()->isVisible());
    EXPECT_FALSE(first->window()->isVisible());
}

// A minimised window counts as not visible, yet reopen must bring it back rather than build
// another.
TEST_F(Startup, ReopenRestoresAMinimisedWindowInsteadOfOpeningAnother)
{
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    const auto current = currentSignIn();
    current->window()->showMinimized();
    ASSERT_FALSE(AppDelegate::hasVisibleWindows());
    // Counting top-level widgets catches any extra window, even a hidden one.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    EXPECT_TRUE(delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_EQ(currentSignIn(), current) << "no new sign-in screen beside the running one";
    EXPECT_TRUE(current->window()->isVisible());
    EXPECT_FALSE(current->window()->isMinimized());
    EXPECT_TRUE(AppDelegate::hasVisibleWindows());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

// The application as main() sets it up, its event loop running: closing the last window leaves
// it running, and a re-open then brings a fresh sign-in screen.
TEST_F(Startup, ClosingTheLastWindowKeepsTheClientRunningAndReopenBringsASignInScreen)
{
    // `setupApplication` changes this global setting; it is restored after the loop so other tests
    // keep their behaviour.
    const bool quitBefore = QApplication::quitOnLastWindowClosed();
    AppDelegate::setupApplication();
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    const auto first = currentSignIn();

    std::shared_ptr<ZUVLoginWindowController> reopened;
    bool stillRunning = false;
    // Closed from inside the running loop, as a user would.
    QTimer::singleShot(0, [&] { first->window()->close(); });
    // 300 ms later the loop must still be running; the reopen is tried, and `exit(0)` ends the
    // loop normally.
    QTimer::singleShot(300, [&] {
        stillRunning = true;
        ASSERT_FALSE(AppDelegate::hasVisibleWindows());
        delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows());
        reopened = currentSignIn();
        QCoreApplication::exit(0);
    });
    // If the loop is still running after 5 s, it ends with 1 and the check on exec's result fails.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a safety net only
    EXPECT_EQ(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(quitBefore);

    EXPECT_TRUE(stillRunning) << "the loop ended when the last window closed";
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, first);
    EXPECT_TRUE(reopened->window()->isVisible());
    // The test expects `setupApplication` to leave a desktop file name set.
    EXPECT_FALSE(QGuiApplication::desktopFileName().isEmpty());
}

TEST_F(Startup, AboutRunsTheUpgradeWindowModallyWithoutARecord)
{
    AppDelegate *delegate = AppDelegate::sharedInstance();
    std::shared_ptr<ZUVUpgradeWindowController> seen;
    QWidget *modal = nullptr;
    // Runs inside the modal loop that `didTapAbout` starts, 100 ms in; closing the window is what
    // ends that loop.
    QTimer::singleShot(100, [&] {
        seen = std::dynamic_pointer_cast<ZUVUpgradeWindowController>(delegate->mainWindowController());
        modal = ZUVModalSession::modalWindow();
        if (seen)
            seen->window()->close();
    });
    delegate->didTapAbout(); // returns once the window has closed
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(modal, seen->window());
    // Opened from About, the upgrade screen carries no version record.
    EXPECT_FALSE(seen->version().has_value());
}

TEST_F(Startup, RightClickOnAToolBarOffersAboutAndQuit)
{
    AppDelegate *delegate = AppDelegate::sharedInstance();
    delegate->applicationDidFinishLaunching();
    auto *bar = currentSignIn()->window()->findChild<ZUVToolBar *>();
    ASSERT_NE(bar, nullptr);
    // The same point is given in the bar's coordinates and, through `mapToGlobal`, in screen
    // coordinates, as a real right-click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 10), bar->mapToGlobal(QPoint(100, 10)));
    QApplication::sendEvent(bar, &event);
    QMenu *menu = delegate->applicationMenu();
    EXPECT_TRUE(menu->isVisible());
    QStringList titles;
    // Separators are skipped, so only the two titled items are compared, in order.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList {QStringLiteral("关于 ZUVClassroom"), QStringLiteral("退出")}));
    // Hidden so the menu does not stay open into the next test.
    menu->hide();
}

} // namespace
