#include "platform/notifications/ZUVNotificationCenter.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <optional>

ZUVNotificationCenter::ZUVNotificationCenter(QObject *parent)
    : QObject(parent)
{ }

ZUVNotificationCenter::~ZUVNotificationCenter() = default;

ZUVNotificationCenter &ZUVNotificationCenter::defaultCenter()
{
    static ZUVNotificationCenter center;
    // The first use may come from a worker thread; deliveries belong on the GUI thread.
    static const bool onGuiThread = [] {
        if (auto *app = QCoreApplication::instance(); app && center.thread() != app->thread())
            center.moveToThread(app->thread());
        return true;
    }();
    Q_UNUSED(onGuiThread);
    return center;
}

void ZUVNotificationCenter::addObserver(QObject *observer, const QString &name, Handler handler)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!observer || !handler)
        return;
    dropDestroyedObservers();
    m_registrations.append(Registration {m_nextId++, observer, name, std::move(handler)});
}

void ZUVNotificationCenter::removeObserver(QObject *observer)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_registrations.removeIf([observer](const Registration &r) { return !r.observer || r.observer == observer; });
}

void ZUVNotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_registrations.removeIf(
        [observer, &name](const Registration &r) { return !r.observer || (r.observer == observer && r.name == name); });
}

void ZUVNotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    {
        QMutexLocker lock(&m_pendingMutex);
        m_pending.enqueue(ZUVNotification {name, object, userInfo});
    }
    // Everything goes through one queue, so a post on the GUI thread cannot overtake a
    // notification that another thread posted before it.
    if (QThread::currentThread() == thread())
        deliverPending();
    else
        QMetaObject::invokeMethod(this, &ZUVNotificationCenter::deliverPending, Qt::QueuedConnection);
}

void ZUVNotificationCenter::deliverPending()
{
    for (;;) {
        std::optional<ZUVNotification> next;
        {
            QMutexLocker lock(&m_pendingMutex);
            if (m_pending.isEmpty())
                return;
            next = m_pending.dequeue();
        }
        deliver(*next);
    }
}

void ZUVNotificationCenter::deliver(const ZUVNotification &notification)
{
    // Observers may add or remove registrations while being called: walk a snapshot of the
    // registrations by id and look each one up again just before calling it.
    QList<quint64> ids;
    for (const Registration &r : std::as_const(m_registrations)) {
        if (r.name == notification.name)
            ids.append(r.id);
    }
    for (quint64 id : std::as_const(ids)) {
        const Registration *r = registration(id);
        if (!r || !r->observer)
            continue;
        // A copy, so that the handler may remove its own registration while it runs.
        const Handler handler = r->handler;
        handler(notification);
    }
}

const ZUVNotificationCenter::Registration *ZUVNotificationCenter::registration(quint64 id) const
{
    const auto it = std::find_if(
        m_registrations.cbegin(), m_registrations.cend(), [id](const Registration &r) { return r.id == id; });
    return it == m_registrations.cend() ? nullptr : &*it;
}

void ZUVNotificationCenter::dropDestroyedObservers()
{
    m_registrations.removeIf([](const Registration &r) { return !r.observer; });
}
