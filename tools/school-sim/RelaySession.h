#pragma once

#include "RelayServer.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class QJsonObject;
class QWebSocket;

// One client connection of the relay and what it has logged in to: the account, the service and
// the chat rooms or channels it has entered. Owns its socket.
class RelaySession : public QObject
{
    Q_OBJECT
public:
    RelaySession(QWebSocket *socket, QObject *parent);
    ~RelaySession() override;

    QWebSocket *socket() const { return m_socket; }
    bool isLoopback() const;

    bool isLoggedIn() const { return m_service.has_value(); }
    bool isLoggedIn(RelayServer::Service service) const { return m_service == service; }
    std::optional<RelayServer::Service> service() const { return m_service; }
    QString account() const { return m_account; }
    quint32 signalingUid() const { return m_signalingUid; }

    void logIn(RelayServer::Service service, const QString &account, quint32 signalingUid);
    // Forgets the account and every room; the connection stays open for a new log-in.
    void logOut();

    bool isIn(const QString &room) const { return m_rooms.contains(room); }
    void enter(const QString &room) { m_rooms.insert(room); }
    bool leave(const QString &room) { return m_rooms.remove(room); }

    // Queues the frame, unless the connection is closing; a connection whose queue would pass
    // RelayProtocol::MaxQueuedBytes is closed instead.
    void send(const QJsonObject &frame);
    // Logs out, sends the close frame (policy violated, with the reason) and drops the connection
    // if it has not gone within the grace time (a peer that does not read never answers the close).
    void closeWith(const QString &reason);
    bool isClosing() const { return m_closing; }

    // Counts a refused log-in; returns how many this connection has had.
    int countRefusedLogin() { return ++m_refusedLogins; }

private:
    QWebSocket *m_socket;
    std::optional<RelayServer::Service> m_service;
    QString m_account;
    quint32 m_signalingUid = 0;
    QSet<QString> m_rooms;
    int m_refusedLogins = 0;
    bool m_closing = false;
};
