#pragma once

#include <QObject>

#include <memory>

class ZUVBaseWindowController;

// The application's delegate: one per process. It holds the current screen, the window controller
// shown last, and keeps it alive. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static AppDelegate *sharedInstance();

    std::shared_ptr<ZUVBaseWindowController> mainWindowController() const { return m_mainWindowController; }
    // The controller it replaces is let go at the next turn of the event loop, not during this call,
    // so a screen that opens its successor is never destroyed under its own feet.
    void setMainWindowController(std::shared_ptr<ZUVBaseWindowController> controller);

private:
    AppDelegate();
    Q_DISABLE_COPY_MOVE(AppDelegate)

    // Screens are widgets and must go while the application still runs, not with the statics.
    static void releaseScreensBeforeApplicationEnds();

    std::shared_ptr<ZUVBaseWindowController> m_mainWindowController;
};
