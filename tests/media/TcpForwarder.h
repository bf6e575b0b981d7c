#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP hop on loopback between a client and a server, which a test can cut: every connection
// through it ends at once, as when a network link goes down.
class TcpForwarder : public QObject
{
    Q_OBJECT

public:
    // Listens on a free port of 127.0.0.1 and forwards to `target`:`targetPort`.
    TcpForwarder(QHostAddress target, quint16 targetPort, QObject *parent = nullptr);
    ~TcpForwarder() override;

    quint16 port() const { return m_server.serverPort(); }
    // Aborts every connection through the hop.
    void cut();
    // While refusing, new connections are closed as soon as they arrive.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    int connectionsMade() const { return m_connectionsMade; }

private:
    void onNewConnection();

    QTcpServer m_server;
    QHostAddress m_target;
    quint16 m_targetPort = 0;
    bool m_refusing = false;
    int m_connectionsMade = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};
