#include "app/AppDelegate.h"

#include "app/ZUVAfterFirstPaint.h"
#include "foundation/ZUVLogLine.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVToolBar.h"
#include "platform/images/ZUVImages.h"
#include "platform/memory/ZUVFreedMemory.h"
#include "platform/modal/ZUVModalSession.h"
#include "platform/web/ZUVWebEngineModule.h"
#include "platform/web/ZUVWebGraphics.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

AppDelegate::AppDelegate()
{
    qAddPostRoutine(&AppDelegate::releaseScreensBeforeApplicationEnds);
}

AppDelegate::~AppDelegate() = default;

AppDelegate *AppDelegate::sharedInstance()
{
    static AppDelegate instance;
    return &instance;
}

void AppDelegate::prepareProcess()
{
    // Before anything large is allocated, so that a class's pictures never settle in the heap.
    ZUVFreedMemory::keepLargeBlocksOffTheHeap();
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral(ZUV_APP_NAME));
    // The day's log file is fixed before anything can write to it.
    ZUVWrite::setupFilePath();
    // No peer can flood the console with one endless line either.
    ZUVLogLine::boundConsoleLines();
    // The web engine's drawing context is made after the sign-in window has shown, not before.
    ZUVWebGraphics::deferSharedContext();
}

void AppDelegate::setupApplication()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("zuv-classroom"));
    QApplication::setWindowIcon(ZUVImages::icon(QStringLiteral("login_logo")));
    QApplication::setQuitOnLastWindowClosed(false);
}

void AppDelegate::setMainWindowController(std::shared_ptr<ZUVBaseWindowController> controller)
{
    releaseLater(std::exchange(m_mainWindowController, std::move(controller)));
}

void AppDelegate::releaseLater(std::shared_ptr<ZUVBaseWindowController> controller)
{
    m_deferredRelease.releaseLater(std::move(controller));
}

void AppDelegate::releaseScreensBeforeApplicationEnds()
{
    AppDelegate *delegate = sharedInstance();
    delegate->m_mainWindowController.reset();
    delegate->m_deferredRelease.releaseAll();
    delegate->m_trayIcon.reset();
    delegate->m_applicationMenu.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    ZUVWrite::writeLog(QStringLiteral("启动APP"));
    // Right clicks on the tool bars reach the application menu through this filter, whichever
    // screen the bar belongs to.
    qApp->installEventFilter(this);
    showNewSignInScreen();
    setMainWindow(m_mainWindowController ? m_mainWindowController->window() : nullptr);
    // What the sign-in window does not need waits until it has been painted: the keyring (which
    // then answers in the background while the student looks at the window), the tray icon (a
    // session-bus round trip), and the web engine with its drawing context (the OpenGL driver), so
    // the home screen finds them ready.
    ZUVAfterFirstPaint::run(mainWindow(), [this] {
        ZUVUser::loadStoredCredentials();
        setupTrayIcon();
        ZUVWebGraphics::ensureSharedContext();
        ZUVWebEngineModule::backend();
    });
}

ZUVBaseWindow *AppDelegate::mainWindow() const
{
    return m_mainWindow;
}

void AppDelegate::setMainWindow(ZUVBaseWindow *window)
{
    m_mainWindow = window;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    if (QWidget *window = minimizedWindow()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        return true;
    }
    showNewSignInScreen();
    return true;
}

QWidget *AppDelegate::minimizedWindow() const
{
    const auto minimized = [](const QWidget *window) { return window && window->isVisible() && window->isMinimized(); };
    if (m_mainWindowController && m_mainWindowController->isWindowLoaded()
        && minimized(m_mainWindowController->window()))
        return m_mainWindowController->window();
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.cbegin(), windows.cend(), [&minimized](const QWidget *window) {
        return minimized(window) && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip;
    });
    return found != windows.cend() ? *found : nullptr;
}

void AppDelegate::didTapAbout()
{
    auto upgrade = std::make_shared<ZUVUpgradeWindowController>();
    upgrade->setVersion(std::nullopt);
    upgrade->showWindow();
    ZUVModalSession::runModalForWindow(upgrade->window());
}

bool AppDelegate::hasVisibleWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        const Qt::WindowType type = window->windowType();
        return window->isVisible() && !window->isMinimized() && type != Qt::Popup && type != Qt::ToolTip;
    });
}

void AppDelegate::showNewSignInScreen()
{
    // A fresh screen every time: an earlier sign-in window is not reused.
    std::make_shared<ZUVLoginWindowController>()->showWindow();
}

QMenu *AppDelegate::applicationMenu()
{
    if (!m_applicationMenu) {
        m_applicationMenu = std::make_unique<QMenu>();
        m_applicationMenu->addAction(
            QStringLiteral("关于 %1").arg(QCoreApplication::applicationName()), this, [this] { didTapAbout(); });
        m_applicationMenu->addSeparator();
        m_applicationMenu->addAction(QStringLiteral("退出"), qApp, &QCoreApplication::quit);
    }
    return m_applicationMenu.get();
}

void AppDelegate::setupTrayIcon()
{
    if (m_trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = std::make_unique<QSystemTrayIcon>(ZUVImages::icon(QStringLiteral("login_logo")));
    m_trayIcon->setToolTip(QCoreApplication::applicationName());
    m_trayIcon->setContextMenu(applicationMenu());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            applicationShouldHandleReopen(hasVisibleWindows());
    });
    m_trayIcon->show();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && qobject_cast<ZUVToolBar *>(watched)) {
        applicationMenu()->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
