/*
 * Brings the watched live window to the front and activates it; once that window is deleted,
 * showWindow does nothing.
 */
#include "classroom/ZUVLiveWindowController.h"

#include "classroom/ZUVLiveWindow.h"

ZUVLiveWindowController::ZUVLiveWindowController(ZUVLiveWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{ }

void ZUVLiveWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
