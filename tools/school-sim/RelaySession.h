#pragma once

#include "RelaySendBudget.h"
#include "RelayServer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QJsonObject;
class QTcpSocket;
class QWebSocket;

// One client connection of the relay and what it has logged in to: the account, the service and
// the chat rooms or channels it has entered, and what it has sent lately. Owns its socket;
// `transport` is the TCP connection beneath it, whose unread bytes tell of an unfinished frame.
class RelaySession : public QObject
{
    Q_OBJECT
public:
    RelaySession(QWebSocket *socket, QTcpSocket *transport, QObject *parent);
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
    // Logs out, sends the close frame (policy violated, with the reason) and from then on drops
    // what the peer sends unread; drops the connection if it has not gone within the grace time
    // (a peer that does not read never answers the close).
    void closeWith(const QString &reason);
    bool isClosing() const { return m_closing; }

    // Counts a refused log-in; returns how many this connection has had.
    int countRefusedLogin() { return ++m_refusedLogins; }

    // Accounts one frame the client sent against its sending bounds.
    RelaySendBudget::Verdict spend(qint64 bytes);
    // A frame of a message has arrived (the message is complete with its last frame).
    void noteFrame(bool lastOfMessage);
    // Whether part of a frame or message has been waiting for its rest for `limitMs` or longer,
    // as far as the calls so far have seen (call it regularly).
    bool hasInputUnfinishedFor(int limitMs);

private:
    void discardInput();

    QWebSocket *m_socket;
    std::optional<RelayServer::Service> m_service;
    QString m_account;
    quint32 m_signalingUid = 0;
    QSet<QString> m_rooms;
    int m_refusedLogins = 0;
    bool m_closing = false;
    QPointer<QTcpSocket> m_transport;
    RelaySendBudget m_budget;
    QElapsedTimer m_clock; // for the budget
    QElapsedTimer m_unfinishedSince; // invalid while nothing is unfinished
    bool m_inMessage = false; // some frames of a message are in, not its last
};
