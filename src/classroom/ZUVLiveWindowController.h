#pragma once

#include <QObject>
#include <QPointer>

class ZUVLiveWindow;

// A plain controller for the floating live window. Showing the window through it brings the
// window up and activates it, and leaves the application's current screen as it is: the live
// window belongs to the class room, it is not a screen of its own.
class ZUVLiveWindowController : public QObject
{
    Q_OBJECT
public:
    // The window is watched, not owned: the class room owns it.
    explicit ZUVLiveWindowController(ZUVLiveWindow *window, QObject *parent = nullptr);

    ZUVLiveWindow *window() const { return m_window; }
    void showWindow();

private:
    QPointer<ZUVLiveWindow> m_window;
};
