#pragma once

#include "kit/ZUVDeferredRelease.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class ZUVBaseWindow;
class ZUVBaseWindowController;

// The application's delegate: one per process. It holds the current screen, the window controller
// shown last, and keeps it alive. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static AppDelegate *sharedInstance();

    // What the process is set up with before the application object exists: the malloc setting,
    // the application's names, the day's log file, bounded console lines, the web engine's drawing
    // context deferred. The client and anything that runs it as a student does start with this.
    static void prepareProcess();

    // The application object's settings, once it exists: desktop identity, window icon, and that
    // closing the last window leaves the client running (the tray icon or a new launch re-opens it).
    static void setupApplication();

    std::shared_ptr<ZUVBaseWindowController> mainWindowController() const { return m_mainWindowController; }
    // The controller it replaces is let go at the next turn of the event loop, not during this call,
    // so a screen that opens its successor is never destroyed under its own feet.
    void setMainWindowController(std::shared_ptr<ZUVBaseWindowController> controller);
    // Lets the controller go at the next turn of the event loop, or when the application ends if
    // that comes first.
    void releaseLater(std::shared_ptr<ZUVBaseWindowController> controller);

    // The application's events, as the desktop delivers them here: the end of launching, a request
    // to re-open (a click on the tray icon, a second launch of the program) and the About item.
    // Launching logs the start and shows the sign-in screen.
    void applicationDidFinishLaunching();
    // With no window visible: restores and raises a minimised window (the current screen's first),
    // and only when there is none shows a new sign-in screen. Otherwise does nothing. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Shows the upgrade window, without a version record, application-modally until it closes.
    void didTapAbout();

    // True while any window of the application is on screen (menus and tool tips aside).
    static bool hasVisibleWindows();

    // The first sign-in window, kept from launch. Nothing reads it.
    ZUVBaseWindow *mainWindow() const;
    void setMainWindow(ZUVBaseWindow *window);

    // About and Quit, offered by the tray icon and by a right click on any screen's tool bar.
    QMenu *applicationMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNewSignInScreen();
    // The window a re-open brings back: the current screen's when minimised, else any minimised one.
    QWidget *minimizedWindow() const;
    // The tray icon, where the desktop has a tray.
    void setupTrayIcon();

    AppDelegate();
    ~AppDelegate() override;
    Q_DISABLE_COPY_MOVE(AppDelegate)

    // Screens are widgets and must go while the application still runs, not with the statics.
    static void releaseScreensBeforeApplicationEnds();

    std::shared_ptr<ZUVBaseWindowController> m_mainWindowController;
    ZUVDeferredRelease m_deferredRelease;
    QPointer<ZUVBaseWindow> m_mainWindow;
    std::unique_ptr<QMenu> m_applicationMenu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};
