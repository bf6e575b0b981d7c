/*
 * Tests the upgrade window: when the update button shows, its fixed look, what the update and
 * close buttons do inside a modal session, which download addresses are opened, and what gets
 * logged. A fixture routes every caught URL scheme to `OpenedAddresses`, so nothing reaches a real
 * browser and each opened address can be checked. Each test opens a fresh controller with an
 * optional version record; `runModal` then runs the window modally with a watchdog. Log lines are
 * read back from a per-test file with their timestamps cut off.
 */
#include "app/AppDelegate.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "platform/MessageRecorder.h"
#include "platform/modal/ZUVModalSession.h"
#include "screens/upgrade/ZUVUpgradeViewController.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Stands in for the default browser: collects every address handed to the desktop.
class OpenedAddresses : public QObject
{
    Q_OBJECT
public:
    // Every address passed to the desktop, in order; duplicates are kept.
    QList<QUrl> urls;

public slots:
    // A slot named `open` because `setUrlHandler` calls it by that name; this is why the class has
    // Q_OBJECT and the moc include at the end.
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

// Non-web schemes are caught too, so a refused address that still got opened would show up in
// `urls` instead of launching a real program.
const QStringList kCaughtSchemes {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
    QStringLiteral("ftp"), QStringLiteral("javascript"), QStringLiteral("mailto")};

// A version record with the given status and address; the version number is the same in every
// case.
ZUVVersionModel versionRecord(bool updateStatus, const QString &url)
{
    ZUVVersionModel record;
    record.setUpdateStatus(updateStatus);
    record.setUrl(url);
    record.setVersion(QStringLiteral("2.0.0"));
    return record;
}

void click(ZUVButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// An upgrade window opened as the openers do, a log file of its own, and no real browser.
class UpgradeWindow : public ::testing::Test
{
protected:
    // Each test gets its own log file and takes over every caught scheme before any click.
    void SetUp() override
    {
        ZUVWrite::setupFilePath(logFolder.path(), QStringLiteral("log.txt"));
        for (const QString &scheme : kCaughtSchemes)
            QDesktopServices::setUrlHandler(scheme, &opened, "open");
    }

    // Handlers are removed so later tests reach the real desktop again; the window is closed only
    // if it was loaded, and the current screen is cleared.
    void TearDown() override
    {
        for (const QString &scheme : kCaughtSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        if (controller && controller->isWindowLoaded())
            controller->window()->close();
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        QCoreApplication::processEvents();
    }

    // Each call makes a new controller and drops the fixture's hold on the previous one;
    // `showWindow` is what makes it the current screen.
    void open(const std::optional<ZUVVersionModel> &version)
    {
        controller = std::make_shared<ZUVUpgradeWindowController>();
        controller->setVersion(version);
        controller->showWindow();
    }

    // Runs the window modally as the openers do; `during` runs inside the session. False when a
    // watchdog had to end the session.
    bool runModal(const std::function<void()> &during)
    {
        bool watchdogFired = false;
        QTimer::singleShot(0, controller->window(), during);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            watchdogFired = true;
            ZUVModalSession::stopModalForWindow(controller->window());
        });
        watchdog.start(3000);
        ZUVModalSession::runModalForWindow(controller->window());
        return !watchdogFired;
    }

    ZUVUpgradeViewController *content() const
    {
        // The cast relies on the upgrade window's content being an upgrade view controller.
        return static_cast<ZUVUpgradeViewController *>(controller->contentViewController());
    }

    // Returns an empty list when there is no log file yet. Each line loses a prefix as long as the
    // format text `yyyy-MM-dd HH:mm:ss ` (20 characters), the same length as the timestamp it
    // stands in place of.
    QStringList logMessages() const
    {
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            messages.append(line.mid(QStringLiteral("yyyy-MM-dd HH:mm:ss ").size()));
        return messages;
    }

    // The assertion only ends this helper, not the calling test, on a failed save.
    void saveScreenshot(const QString &name) const
    {
        const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        ASSERT_TRUE(controller->window()->grab().save(folder + QLatin1Char('/') + name));
    }

    QTemporaryDir logFolder;
    OpenedAddresses opened;
    std::shared_ptr<ZUVUpgradeWindowController> controller;
};

struct VisibilityCase
{
    const char *name;
    std::optional<ZUVVersionModel> version;
    bool newerVersionOffered;
};

class UpgradeWindowVisibility : public UpgradeWindow, public ::testing::WithParamInterface<VisibilityCase>
{ };

} // namespace

// Whatever the record, the label shows the running app's version, and exactly one of the
// current-version label and the update button is visible.
TEST_P(UpgradeWindowVisibility, ShowsTheUpdateButtonExactlyWhenTheServerOffersANewerVersion)
{
    open(GetParam().version);
    ZUVUpgradeViewController *screen = content();

    EXPECT_EQ(screen->versionLabel()->text(), QCoreApplication::applicationVersion() + QStringLiteral("版"));
    EXPECT_EQ(screen->currentVersionLabel()->isVisible(), !GetParam().newerVersionOffered);
    EXPECT_EQ(screen->updateVersionButton()->isVisible(), GetParam().newerVersionOffered);
    // Opening alone writes one log line.
    EXPECT_EQ(logMessages(), QStringList {QStringLiteral("进入Upgrade界面")});
}

// About with no record, a record whose status says no update, and one that offers it; only the
// last shows the button.
INSTANTIATE_TEST_SUITE_P(Openers, UpgradeWindowVisibility,
    ::testing::Values(VisibilityCase {"AboutWithoutRecord", std::nullopt, false},
        VisibilityCase {"RecordWithoutUpdate", versionRecord(false, QStringLiteral("https://example.com/d")), false},
        VisibilityCase {"UpdateOffered", versionRecord(true, QStringLiteral("https://example.com/d")), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpgradeWindow, IsAFixedWindowWithoutWindowControlsAndBecomesTheCurrentScreen)
{
    open(std::nullopt);
    ZUVBaseWindow *window = controller->window();
    EXPECT_EQ(window->size(), QSize(442, 280));
    // Equal minimum and maximum sizes pin the window at 442 x 280.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->isHidden());
    EXPECT_TRUE(window->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->isHidden());
    EXPECT_EQ(window->windowDelegate(), nullptr);
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController(), controller);
    EXPECT_EQ(content()->view()->zuv_backgroundColor(), QColor(248, 248, 248));
}

TEST_F(UpgradeWindow, UpdateClicksOpenTheAddressAndOnlyTheCloseButtonEndsTheSession)
{
    const QString address = QStringLiteral("https://downloads.example.com/zuv/2.0.0");
    open(versionRecord(true, address));
    bool openAfterClicks = false;

    const bool ended = runModal([&] {
        click(content()->updateVersionButton());
        click(content()->updateVersionButton());
        QCoreApplication::processEvents();
        // Read after two clicks and a pass of the event loop: update clicks must leave the window
        // shown and still modal.
        openAfterClicks = controller->window()->isVisible() && ZUVModalSession::modalWindow() == controller->window();
        click(content()->closeButton());
    });

    EXPECT_TRUE(ended);
    EXPECT_TRUE(openAfterClicks);
    EXPECT_FALSE(controller->window()->isVisible());
    // Each click opens the address again, so it appears twice.
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl(address), QUrl(address)}));
    EXPECT_EQ(logMessages(),
        QStringList({QStringLiteral("进入Upgrade界面"), QStringLiteral("Upgrade界面  didTap Upgrade"),
            QStringLiteral("Upgrade界面  didTap Upgrade"), QStringLiteral("Upgrade界面  didTap Close")}));
}

TEST_F(UpgradeWindow, AboutWindowClosesThroughItsCloseButton)
{
    open(std::nullopt);
    EXPECT_TRUE(runModal([&] { click(content()->closeButton()); }));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_EQ(
        logMessages(), QStringList({QStringLiteral("进入Upgrade界面"), QStringLiteral("Upgrade界面  didTap Close")}));
}

TEST_F(UpgradeWindow, OpensOnlyWebAddressesAndNamesTheOthersOnTheConsole)
{
    open(versionRecord(true, QString()));
    // Refused: empty, file, javascript, ftp, mailto, a host with a space, a missing host, and a
    // relative path.
    const QStringList refused {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
        QStringLiteral("ftp://files.example.com/zuv.deb"), QStringLiteral("mailto:a@example.com"),
        QStringLiteral("https://exa mple.com/d"), QStringLiteral("https:///no-host"), QStringLiteral("downloads/zuv")};
    for (const QString &address : refused) {
        SCOPED_TRACE(address.toStdString());
        // A fresh recorder per address, so each one must produce exactly one console line.
        MessageRecorder console;
        content()->setVersion(versionRecord(true, address));
        click(content()->updateVersionButton());
        EXPECT_TRUE(opened.urls.isEmpty());
        ASSERT_EQ(console.lines().size(), 1);
        EXPECT_TRUE(console.lines().first().contains(QStringLiteral("only http and https")));
    }

    // Upper-case scheme and host are still accepted as web addresses.
    content()->setVersion(versionRecord(true, QStringLiteral("HTTP://Downloads.Example.com/zuv")));
    click(content()->updateVersionButton());
    EXPECT_EQ(opened.urls.size(), 1);
    // Opening an address leaves the window open.
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(UpgradeWindow, ANewRecordAppliesTheVisibilityRuleAgain)
{
    open(std::nullopt);
    content()->setVersion(versionRecord(true, QStringLiteral("https://example.com/d")));
    EXPECT_FALSE(content()->currentVersionLabel()->isVisible());
    EXPECT_TRUE(content()->updateVersionButton()->isVisible());
    // Clearing the record goes back to the current-version label.
    content()->setVersion(std::nullopt);
    EXPECT_TRUE(content()->currentVersionLabel()->isVisible());
    EXPECT_FALSE(content()->updateVersionButton()->isVisible());
}

TEST_F(UpgradeWindow, Screenshots)
{
    open(std::nullopt);
    saveScreenshot(QStringLiteral("upgrade_about.png"));
    // Closed before the second open; the second window is left for TearDown to close.
    controller->window()->close();

    open(versionRecord(true, QStringLiteral("https://example.com/d")));
    saveScreenshot(QStringLiteral("upgrade_update_offered.png"));
}

#include "UpgradeWindowTest.moc"
