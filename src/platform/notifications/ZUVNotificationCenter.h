#pragma once

#include "platform/notifications/ZUVNotification.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQueue>

#include <functional>

// Broadcasts named notifications to the observers that registered for them.
//
// Observers are called on the GUI thread (the thread the centre lives on), one notification at a
// time, in the order the notifications were posted. A post made on the GUI thread is delivered
// before post() returns, after any notification posted earlier from another thread; a post made
// on another thread is queued to the GUI thread. An observer that has been removed or destroyed
// by the time a notification reaches it is not called.
//
// Observers are added and removed on the GUI thread; post() may be called from any thread.
class ZUVNotificationCenter final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const ZUVNotification &notification)>;

    explicit ZUVNotificationCenter(QObject *parent = nullptr);
    ~ZUVNotificationCenter() override;

    // The process-wide centre that the screens talk through.
    static ZUVNotificationCenter &defaultCenter();

    // Calls handler for every notification named name while observer lives. The observer only
    // bounds the lifetime of the registration and names it for removal.
    void addObserver(QObject *observer, const QString &name, Handler handler);
    // Removes every registration of observer, or only those for name.
    void removeObserver(QObject *observer);
    void removeObserver(QObject *observer, const QString &name);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

private:
    struct Registration
    {
        quint64 id = 0;
        QPointer<QObject> observer;
        QString name;
        Handler handler;
    };

    void deliverPending();
    void deliver(const ZUVNotification &notification);
    const Registration *registration(quint64 id) const;
    void dropDestroyedObservers();

    QList<Registration> m_registrations;
    quint64 m_nextId = 1;

    QMutex m_pendingMutex;
    QQueue<ZUVNotification> m_pending;
};
