#pragma once

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

// Closes a shown window the way the desktop does (Alt+F4, the window manager's menu or task bar):
// through the window system's event queue, as the platform delivers a window manager's
// WM_DELETE_WINDOW, so the window gets a spontaneous close event on the next turn of the event
// loop. QWidget::close() and QWindow::close() are the application's own closes, not spontaneous.
inline void closeFromDesktop(QWidget *window)
{
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
}

// The same close delivered at once, from inside whatever the application is doing (a close that
// arrives while the window is busy with something else).
inline void closeFromDesktopNow(QWidget *window)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window->windowHandle());
}
