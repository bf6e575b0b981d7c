#include "kit/ZUVDesktopClose.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QWidget>

bool ZUVDesktopClose::divert(QWidget *window, QCloseEvent *event) const
{
    // The screen's own closes are not spontaneous; the window system's are.
    if (!event->spontaneous() || !m_action)
        return false;
    event->ignore();
    // A second close the desktop sent before the first was acted on finds the window gone.
    QMetaObject::invokeMethod(
        window,
        [window, action = m_action] {
            if (window->isVisible())
                action();
        },
        Qt::QueuedConnection);
    return true;
}
