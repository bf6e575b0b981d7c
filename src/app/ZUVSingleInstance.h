#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class ZUVInstanceLock;

// One running client per user session. The first launch takes a lock file in the user's runtime
// folder and, holding it, listens on a local socket beside it (only that user can reach it); a
// later launch finds the lock taken, asks the holder through the socket to re-open and exits,
// the way a second click on a dock icon re-opens the running application. Only the lock holder
// ever listens, so a later launch can never take the socket over from a running client, however
// slowly that one answers. A lock no running client holds is taken over (see ZUVInstanceLock): one
// a crashed run left, one left empty or garbled by a launch killed while writing it, and anything
// else standing in its place.
class ZUVSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        First, // this launch holds the lock and listens: it runs the client
        HandedOver, // the running client took the re-open request: this launch ends
        Unreachable, // a running client holds the lock, or is taking it, but did not answer in time: this launch ends
        Blocked, // no running client holds the lock, and what stands in its place cannot be taken over: this
                 // launch ends, see obstacle()
    };

    explicit ZUVSingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~ZUVSingleInstance() override;

    // A launch creates its lock file a moment before it takes the kernel lock on it: an unheld lock
    // file is only taken over once it has not changed for this long.
    static constexpr std::chrono::milliseconds abandonedLockGrace = std::chrono::seconds(1);

    // <runtime folder>/<application name>.instance; the lock file adds ".lock".
    static QString defaultServerName();

    // Takes the lock and listens, or hands over to the holder, trying for at most patience
    // (a holder may still be starting up and not listen yet).
    Role claim(std::chrono::milliseconds patience = std::chrono::seconds(6));

    QString serverName() const { return m_serverName; }
    // What a Blocked claim found in the way, and where.
    QString obstacle() const { return m_obstacle; }

Q_SIGNALS:
    // A later launch asked to re-open.
    void reopenRequested();

private:
    // True when a running instance answered and took the request.
    bool askRunningInstanceToReopen(int timeoutMs);
    bool listen();
    void handleConnection();

    QString m_serverName;
    std::unique_ptr<ZUVInstanceLock> m_lock; // held for the life of the running client
    QPointer<QLocalServer> m_server; // a child of this object
    QString m_obstacle;
};
