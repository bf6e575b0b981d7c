#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;

// One running client per user session. The first launch listens on a local socket in the user's
// runtime folder (only that user can reach it); a later launch finds it there, asks it to re-open
// and exits, the way a second click on a dock icon re-opens the running application.
class ZUVSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit ZUVSingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~ZUVSingleInstance() override;

    // <runtime folder>/<application name>.instance
    static QString defaultServerName();

    // True when a running instance answered and took the request.
    bool askRunningInstanceToReopen(int timeoutMs = 2000);
    // Listens for later launches; a socket left behind by a crashed run is replaced.
    bool listen();

    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later launch asked to re-open.
    void reopenRequested();

private:
    void handleConnection();

    QString m_serverName;
    QPointer<QLocalServer> m_server; // a child of this object
};
