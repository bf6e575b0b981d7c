/*
 * Accepts loopback connections on a port the system picks and opens an upstream socket to the
 * target for each one, then copies bytes both ways between the pair. Both sockets of every pair go
 * into m_sockets as QPointers. cut can then abort the ones still alive and skip any already
 * deleted. While m_refusing is set, new clients are aborted before any upstream is made.
 */
#include "TcpForwarder.h"

TcpForwarder::TcpForwarder(QHostAddress target, quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_target(std::move(target))
    , m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpForwarder::onNewConnection);
    // Port 0 lets the system choose a free port; port() reports it.
    m_server.listen(QHostAddress::LocalHost, 0);
}

TcpForwarder::~TcpForwarder()
{
    cut();
}

void TcpForwarder::cut()
{
    // std::exchange empties m_sockets before the loop, so a later cut does not touch these sockets
    // again. A QPointer whose socket is already gone reads null and is skipped.
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_sockets, {})) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void TcpForwarder::onNewConnection()
{
    // The loop drains every pending connection, since several may be waiting when the signal is
    // handled.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        if (m_refusing) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // Only forwarded connections are counted; refused ones are not.
        ++m_connectionsMade;
        auto *upstream = new QTcpSocket(this);
        // Both sockets are parented to the forwarder, so they are destroyed with it even if cut
        // never ran.
        client->setParent(this);
        m_sockets << client << upstream;
        // Whatever arrives before the far end answers waits in the client's buffer.
        const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
            connect(from, &QTcpSocket::readyRead, to, [from, to] {
                if (to->state() == QAbstractSocket::ConnectedState)
                    to->write(from->readAll());
            });
            // When one side disconnects, the other is closed too.
            connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        };
        pipe(client, upstream);
        pipe(upstream, client);
        // Flushes the bytes that were held in the client's buffer while the upstream socket was
        // still connecting.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] { upstream->write(client->readAll()); });
        upstream->connectToHost(m_target, m_targetPort);
    }
}
