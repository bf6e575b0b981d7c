/*
 * Runs a loopback WebSocket server that echoes each text frame back as JSON with "janus" set to
 * "pong", counting frames in `pings`. Call listen() before url(), since the port is picked at
 * listen time.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QWebSocket>
#include <QWebSocketServer>

// A media server that answers every ping at once, on the loopback interface.
class PingAnsweringServer
{
public:
    PingAnsweringServer()
    {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // them all.
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                // Parenting to the server frees each socket with the server.
                socket->setParent(&m_server);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                    ++pings;
                    // Text that is not a JSON object yields an empty object, so the answer is just
                    // {"janus":"pong"}; other fields are echoed as sent.
                    QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
                    answer.insert(QStringLiteral("janus"), QStringLiteral("pong"));
                    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
                });
            }
        });
    }
    // Port 0 lets the system pick a free port; url() reports it afterwards.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QByteArray url() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort()).toUtf8(); }

    // Counts every text frame, whatever it holds.
    int pings = 0;

private:
    QWebSocketServer m_server {QStringLiteral("probe"), QWebSocketServer::NonSecureMode};
};
