/*
 * Accepts participant WebSocket connections on a loopback TCP port and gives each one an
 * SfuGatewayConnection that relays its requests to Janus. Raw sockets from m_listener are handed
 * to m_server for the WebSocket handshake; completed handshakes arrive in
 * acceptPendingConnections, which caps the number of live connections and keeps each one listed
 * until it emits finished. Every connection checks keys through keyAccepted, which reads the ban
 * times endAccessOf records, so a ban reaches both open connections and later requests.
 */
#include "SfuGateway.h"

#include "SfuGatewayConnection.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

SfuGateway::SfuGateway(QUrl janusUrl, SfuKeys keys, std::function<QString(quint64 uid)> displayName, QObject *parent)
    : QObject(parent)
    , m_janusUrl(std::move(janusUrl))
    , m_keys(std::move(keys))
    , m_displayName(std::move(displayName))
    , m_listener(new QTcpServer(this))
    , m_server(new QWebSocketServer(QStringLiteral("school-sim media gateway"), QWebSocketServer::NonSecureMode, this))
{
    // Clients must negotiate the same janus-protocol subprotocol that each connection uses toward
    // Janus.
    m_server->setSupportedSubprotocols({QStringLiteral("janus-protocol")});
    connect(m_listener, &QTcpServer::newConnection, this, &SfuGateway::upgradePendingSockets);
    connect(m_server, &QWebSocketServer::newConnection, this, &SfuGateway::acceptPendingConnections);
}

SfuGateway::~SfuGateway()
{
    // Cuts each connection's signals to the gateway, so a finished signal emitted while the
    // children are destroyed cannot call into a gateway being torn down.
    for (SfuGatewayConnection *connection : std::as_const(m_connections))
        connection->disconnect(this);
}

bool SfuGateway::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 SfuGateway::port() const
{
    return m_listener->serverPort();
}

int SfuGateway::endAccessOf(quint64 uid)
{
    // The ban time is stored before connections end, so keys issued up to this millisecond are
    // refused from now on, reconnects included.
    m_bannedAtMs.insert(uid, QDateTime::currentMSecsSinceEpoch());
    int ended = 0;
    // A copy: each ended connection leaves the list.
    const QList<SfuGatewayConnection *> connections = m_connections;
    for (SfuGatewayConnection *connection : connections) {
        if (connection->uid() == uid) {
            connection->end(QStringLiteral("banned"));
            ++ended;
        }
    }
    return ended;
}

bool SfuGateway::keyAccepted(const SfuParticipantKey &key) const
{
    // A key expiring at or before the current second is refused, e.g. expiresAt 1000 at second
    // 1000.
    if (key.expiresAt <= QDateTime::currentSecsSinceEpoch())
        return false;
    const auto banned = m_bannedAtMs.constFind(key.uid);
    // With no ban any unexpired key passes; after one, only keys issued strictly later than the
    // ban time pass.
    return banned == m_bannedAtMs.cend() || key.issuedAtMs > banned.value();
}

void SfuGateway::upgradePendingSockets()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        // Without it an answer that follows another (Janus's "ack", then the event carrying the
        // offer) waited for the client's delayed acknowledgement of the first: 40 ms a time.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_server->handleConnection(socket);
    }
}

void SfuGateway::acceptPendingConnections()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            // With 128 connections open, the 129th is closed with a policy-violation code right
            // after its handshake.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many connections"));
            socket->deleteLater();
            continue;
        }
        // The key check calls back into the gateway, so a ban recorded later applies to every key
        // the connection reads afterwards.
        SfuGatewayConnection::Checks checks {
            [this](const SfuParticipantKey &key) { return keyAccepted(key); }, m_displayName};
        auto *connection = new SfuGatewayConnection(socket, m_janusUrl, m_keys, std::move(checks), this);
        m_connections.append(connection);
        // On finished the connection leaves the list and is deleted later, outside its own signal
        // emission.
        connect(connection, &SfuGatewayConnection::finished, this, [this, connection] {
            m_connections.removeOne(connection);
            connection->deleteLater();
        });
    }
}
