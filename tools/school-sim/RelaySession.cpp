#include "RelaySession.h"

#include "RelayProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

RelaySession::RelaySession(QWebSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
}

RelaySession::~RelaySession() = default;

bool RelaySession::isLoopback() const
{
    return m_socket->peerAddress().isLoopback();
}

void RelaySession::logIn(RelayServer::Service service, const QString &account, quint32 signalingUid)
{
    m_service = service;
    m_account = account;
    m_signalingUid = signalingUid;
    m_rooms.clear();
}

void RelaySession::logOut()
{
    m_service.reset();
    m_account.clear();
    m_signalingUid = 0;
    m_rooms.clear();
}

void RelaySession::send(const QJsonObject &frame)
{
    if (m_closing)
        return;
    const QByteArray text = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (m_socket->bytesToWrite() + text.size() > RelayProtocol::MaxQueuedBytes) {
        closeWith(RelayProtocol::CloseReasonSendQueueFull);
        return;
    }
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

void RelaySession::closeWith(const QString &reason)
{
    if (m_closing)
        return;
    m_closing = true;
    logOut();
    m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    QTimer::singleShot(RelayProtocol::CloseGraceMs, m_socket, [socket = m_socket] { socket->abort(); });
}
