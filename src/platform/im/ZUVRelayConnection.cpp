/*
 * Keeps one WebSocket to the relay. request() stamps each frame with a rising seq and stores its
 * handler with a deadline, then sends the frame or queues it until onConnected sends the queue.
 * onTextMessage gives each answer frame, with op ok or error, to the handler for its seq and emits
 * every other frame as an event. A single-shot timer watches the lowest open seq, and dropSocket
 * fails all open requests when the socket goes.
 */
#include "ZUVRelayConnection.h"

#include <QDebug>
#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

ZUVRelayConnection::ZUVRelayConnection(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_timeout.setSingleShot(true);
    // A child, so that it moves with the connection to another thread.
    m_timeout.setParent(this);
    connect(&m_timeout, &QTimer::timeout, this, &ZUVRelayConnection::onTimeout);
}

ZUVRelayConnection::~ZUVRelayConnection()
{
    // Cuts the socket's signals to this object, so the socket, deleted later as a child, cannot
    // call onDisconnected on a half-destroyed connection.
    if (m_socket)
        m_socket->disconnect(this);
}

void ZUVRelayConnection::open(const QUrl &url)
{
    // A second open() while a socket exists, connecting or connected, is ignored; the socket must
    // be closed or lost first.
    if (m_socket)
        return;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &ZUVRelayConnection::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &ZUVRelayConnection::onDisconnected);
    // A connection that never comes up ends in the unconnected state without a disconnected signal.
    connect(m_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ZUVRelayConnection::onTextMessage);
    m_socket->open(url);
}

void ZUVRelayConnection::close()
{
    dropSocket(false);
}

void ZUVRelayConnection::dropSocket(bool lost)
{
    if (!m_socket)
        return;
    // m_socket is cleared and the socket's signals are cut before closing, so the disconnected or
    // stateChanged signal raised by close() or abort() cannot re-enter; a second call finds no
    // socket and returns.
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    if (!lost) {
        socket->flush();
        socket->close();
    } else {
        socket->abort();
    }
    // deleteLater, because this may run inside one of the socket's own signal handlers.
    socket->deleteLater();
    m_unsent.clear();
    failOpenRequests();
    if (lost)
        emit connectionLost();
}

bool ZUVRelayConnection::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ZUVRelayConnection::request(QJsonObject frame, ReplyHandler onReply)
{
    if (!m_socket) {
        if (onReply)
            onReply({false, ErrorConnectionLost, QStringLiteral("not connected to the relay"), {}});
        return;
    }
    // Every frame gets a seq, even one without a handler; an answer to an untracked seq is only
    // logged, and only when it is an error.
    const qint64 seq = m_nextSeq++;
    frame.insert(QStringLiteral("seq"), seq);
    if (onReply) {
        m_openRequests.insert(seq, {std::move(onReply), m_clock.elapsed() + kRequestTimeoutMs});
        armTimeout();
    }
    if (isConnected())
        send(frame);
    else
        m_unsent.append(frame);
}

void ZUVRelayConnection::onConnected()
{
    // Swapped out first, so the list is already empty if a connected handler makes new requests.
    const QList<QJsonObject> unsent = std::exchange(m_unsent, {});
    for (const QJsonObject &frame : unsent)
        send(frame);
    emit connected();
}

void ZUVRelayConnection::onDisconnected()
{
    dropSocket(true);
}

void ZUVRelayConnection::armTimeout()
{
    if (m_openRequests.isEmpty()) {
        m_timeout.stop();
        return;
    }
    // The lowest seq is the oldest request and has the earliest deadline, because all requests
    // share one timeout. Example: seq 3 sent at 2000 ms has deadline 12000; at 5000 ms the timer
    // is set to 7000.
    const qint64 oldest = *std::min_element(m_openRequests.keyBegin(), m_openRequests.keyEnd());
    const qint64 remaining = m_openRequests.value(oldest).deadlineMs - m_clock.elapsed();
    m_timeout.start(int(std::clamp<qint64>(remaining, 0, kRequestTimeoutMs)));
}

void ZUVRelayConnection::onTimeout()
{
    if (m_openRequests.isEmpty())
        return;
    const qint64 oldest = *std::min_element(m_openRequests.keyBegin(), m_openRequests.keyEnd());
    // The timer can fire just before the oldest deadline; in that case it is only set again.
    if (m_openRequests.value(oldest).deadlineMs > m_clock.elapsed()) {
        armTimeout();
        return;
    }
    const ReplyHandler handler = m_openRequests.take(oldest).onReply;
    qDebug() << "relay: no answer within" << kRequestTimeoutMs << "ms, dropping the connection";
    handler({false, ErrorTimedOut, QStringLiteral("the relay did not answer in time"), {}});
    // Nothing behind an unanswered request gets through either.
    dropSocket(true);
}

void ZUVRelayConnection::onTextMessage(const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    // A frame whose op is neither ok nor error goes out as an event. Text that is not JSON parses
    // as an empty object and goes out the same way.
    const QString op = frame.value(QLatin1String("op")).toString();
    if (op != QLatin1String("ok") && op != QLatin1String("error")) {
        emit eventReceived(frame);
        return;
    }
    // A missing seq reads as -1, which no request has, so take() yields an empty handler.
    const qint64 seq = frame.value(QLatin1String("seq")).toInteger(-1);
    const ReplyHandler handler = m_openRequests.take(seq).onReply;
    // Re-armed after every answer, so the timer follows the new oldest request or stops.
    armTimeout();
    const ZUVRelayReply reply {op == QLatin1String("ok"), frame.value(QLatin1String("code")).toInt(),
        frame.value(QLatin1String("message")).toString(), frame};
    if (handler)
        handler(reply);
    else if (!reply.ok)
        qDebug() << "relay error" << reply.code << reply.message;
}

void ZUVRelayConnection::send(const QJsonObject &frame)
{
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void ZUVRelayConnection::failOpenRequests()
{
    // Taken out first, so a handler that calls request() finds m_socket already null and is failed
    // at once.
    const QHash<qint64, OpenRequest> open = std::exchange(m_openRequests, {});
    m_timeout.stop();
    // Answer in the order the requests were made.
    QList<qint64> seqs = open.keys();
    // Sorted because QHash gives its keys in no particular order.
    std::sort(seqs.begin(), seqs.end());
    for (qint64 seq : std::as_const(seqs))
        open.value(seq).onReply({false, ErrorConnectionLost, QStringLiteral("connection to the relay lost"), {}});
}
