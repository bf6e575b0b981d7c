#pragma once

#include "SfuKeys.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpServer;
class QWebSocketServer;
class SfuGatewayConnection;

// The media server's door for participants: clients speak Janus's WebSocket API to this server
// (the SFU address the school gives them), which checks the key join room issued and passes only
// a participant's own requests on to Janus (see SfuGatewayConnection). Janus itself answers only
// the school, whose tokens never leave this process. Media (ICE, DTLS, RTP) still goes directly
// between the client and Janus. Listens on loopback only.
class SfuGateway : public QObject
{
    Q_OBJECT
public:
    // Connections one gateway serves at once; more are closed at once.
    static constexpr int kMaxConnections = 128;

    SfuGateway(QUrl janusUrl, SfuKeys keys, std::function<QString(quint64 uid)> displayName, QObject *parent = nullptr);
    ~SfuGateway() override;

    // 0 picks a free port. False when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const;

    // A ban: ends every connection of `uid` at once (the others see it leave) and refuses every key
    // issued to it until now. Returns how many connections were ended.
    int endAccessOf(quint64 uid);

private:
    void upgradePendingSockets();
    void acceptPendingConnections();
    bool keyAccepted(const SfuParticipantKey &key) const;

    QUrl m_janusUrl;
    SfuKeys m_keys;
    std::function<QString(quint64)> m_displayName;
    QTcpServer *m_listener;
    QWebSocketServer *m_server; // speaks WebSocket on the listener's sockets
    QList<SfuGatewayConnection *> m_connections;
    QHash<quint64, qint64> m_bannedAtMs; // uid -> when its keys stopped counting
};
