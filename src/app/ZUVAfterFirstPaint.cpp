/*
 * Defers work until a window's first paint: a watcher parented to the window filters its events,
 * and on the first Paint it stops filtering, passes the work on and deletes itself later.
 */
#include "app/ZUVAfterFirstPaint.h"

#include "platform/dispatch/ZUVDispatch.h"

#include <QEvent>
#include <QWidget>

void ZUVAfterFirstPaint::run(QWidget *window, std::function<void()> work)
{
    if (!window) {
        ZUVDispatch::async(std::move(work));
        return;
    }
    new ZUVAfterFirstPaint(window, std::move(work)); // a child of window
}

ZUVAfterFirstPaint::ZUVAfterFirstPaint(QWidget *window, std::function<void()> work)
    : QObject(window)
    , m_work(std::move(work))
{
    window->installEventFilter(this);
}

ZUVAfterFirstPaint::~ZUVAfterFirstPaint()
{
    // Going with a window that was never painted.
    scheduleWork();
}

bool ZUVAfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        scheduleWork();
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

void ZUVAfterFirstPaint::scheduleWork()
{
    // Emptying m_work here means the destructor, which also runs after a paint, passes nothing on
    // a second time.
    if (m_work)
        ZUVDispatch::async(std::exchange(m_work, {}));
}
