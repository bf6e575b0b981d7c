#include "platform/modal/ZUVModalSession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// One running session: its window and the nested loop that waits for it.
class Session final : public QObject
{
public:
    explicit Session(QWidget *window)
        : m_window(window)
    {
        m_window->installEventFilter(this);
        connect(m_window, &QObject::destroyed, this, &Session::stop);
    }

    QWidget *window() const { return m_window; }

    void run()
    {
        if (!m_stopped)
            m_loop.exec();
    }

    void stop()
    {
        m_stopped = true;
        m_loop.exit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            // The window may still refuse to close; look again once the close has been handled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_window || !m_window->isVisible())
                        stop();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QEventLoop m_loop;
    bool m_stopped = false;
};

// Innermost session last. Sessions live on the stack of runModalForWindow().
QList<Session *> &runningSessions()
{
    static QList<Session *> sessions;
    return sessions;
}

} // namespace

void ZUVModalSession::runModalForWindow(QWidget *window)
{
    const bool alreadyRunning = std::any_of(runningSessions().cbegin(), runningSessions().cend(),
        [window](const Session *s) { return s->window() == window; });
    if (!window || alreadyRunning)
        return;

    const Qt::WindowModality earlierModality = window->windowModality();
    Session session(window);
    runningSessions().append(&session);

    // A modality change takes effect only on show, so a visible window is shown again.
    if (window->isVisible() && earlierModality != Qt::ApplicationModal)
        window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();

    session.run();

    runningSessions().removeOne(&session);
    if (session.window())
        session.window()->setWindowModality(earlierModality);
}

void ZUVModalSession::stopModal()
{
    if (!runningSessions().isEmpty())
        runningSessions().constLast()->stop();
}

void ZUVModalSession::stopModalForWindow(QWidget *window)
{
    const QList<Session *> &sessions = runningSessions();
    const auto it = std::find_if(
        sessions.crbegin(), sessions.crend(), [window](const Session *s) { return window && s->window() == window; });
    if (it != sessions.crend())
        (*it)->stop();
}

QWidget *ZUVModalSession::modalWindow()
{
    return runningSessions().isEmpty() ? nullptr : runningSessions().constLast()->window();
}
