#include "RelaySession.h"

#include "RelayProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

namespace {

// A close frame as a server sends it (unmasked); code and reason fit a control frame's 125 bytes.
QByteArray closeFrame(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    QByteArray payload(2, '\0');
    qToBigEndian(quint16(code), payload.data());
    payload.append(reason.toUtf8().left(123));
    const char finalCloseOpcode = char(0x88); // the last (only) frame of the message, opcode 8
    return QByteArray(1, finalCloseOpcode) + char(payload.size()) + payload;
}

} // namespace

RelaySession::RelaySession(QWebSocket *socket, QTcpSocket *transport, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_transport(transport)
    , m_budget(RelayProtocol::MaxMessagesPerSecond, RelayProtocol::MaxBytesPerSecond)
{
    m_socket->setParent(this);
    m_clock.start();
}

RelaySendBudget::Verdict RelaySession::spend(qint64 bytes)
{
    return m_budget.spend(bytes, m_clock.elapsed());
}

void RelaySession::noteFrame(bool lastOfMessage)
{
    m_inMessage = !lastOfMessage;
    m_unfinishedSince.invalidate();
}

bool RelaySession::hasInputUnfinishedFor(int limitMs)
{
    const bool unfinished = m_inMessage || (m_transport && m_transport->bytesAvailable() > 0);
    if (!unfinished) {
        m_unfinishedSince.invalidate();
        return false;
    }
    if (!m_unfinishedSince.isValid())
        m_unfinishedSince.start();
    return m_unfinishedSince.elapsed() >= limitMs;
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
    // Hand it to the system now: the socket otherwise writes one buffered block per event-loop
    // pass, while one pass may fan out many frames, and the queue would pass the bound above for
    // a peer that reads all it gets.
    m_socket->flush();
}

void RelaySession::closeWith(const QString &reason)
{
    if (m_closing)
        return;
    m_closing = true;
    logOut();
    QTimer::singleShot(RelayProtocol::CloseGraceMs, m_socket, [socket = m_socket] { socket->abort(); });
    if (!m_transport || m_transport->state() != QAbstractSocket::ConnectedState) {
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        return;
    }
    // QWebSocket::close() shuts the TCP connection at once. With the peer's input still unread the
    // system then resets it, and a peer that is still sending loses the close frame, and often
    // the frames before it. So the close frame goes out here, and whatever the peer sends is
    // dropped unread until it closes in turn (or the grace time ends).
    m_transport->write(closeFrame(QWebSocketProtocol::CloseCodePolicyViolated, reason));
    m_transport->flush();
    connect(m_transport, &QIODevice::readyRead, this, &RelaySession::discardInput);
    discardInput();
}

void RelaySession::discardInput()
{
    if (m_transport)
        m_transport->skip(m_transport->bytesAvailable());
}
