/*
 * Wraps one WebSocket to the relay. request numbers each JSON request with a rising "seq", sends
 * it at once or queues it until the socket connects, and keeps its callback. The callback waits
 * until an "ok" or "error" frame with the same seq comes back; all other frames are emitted as
 * events. When the socket disconnects, queued requests are dropped and every waiting callback gets
 * an error answer with code 0.
 */
#include "RelayLink.h"

#include <QJsonDocument>

RelayLink::RelayLink(const QUrl &relayUrl, QObject *parent)
    : QObject(parent)
    , m_url(relayUrl)
{
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        // The queue is sent in the order the requests were made. It is swapped out first, so it is
        // empty afterwards.
        for (const QString &text : std::exchange(m_outbox, {}))
            m_socket.sendTextMessage(text);
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        failPending(
            QStringLiteral("no connection to the relay at %1: %2").arg(m_url.toString(), m_socket.errorString()));
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RelayLink::onTextMessage);
}

RelayLink::~RelayLink()
{
    // Disconnected first, so abort cannot trigger failPending and call callbacks while the object
    // is being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

void RelayLink::request(QJsonObject request, Answered answered)
{
    const qint64 seq = m_nextSeq++;
    // This seq overwrites any "seq" the caller put in.
    request.insert(QStringLiteral("seq"), seq);
    if (answered)
        m_pending.insert(seq, std::move(answered));
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendTextMessage(text);
        return;
    }
    m_outbox.append(text);
    // While the socket is connecting the request only waits in the queue. A new open starts only
    // from the unconnected state, which also covers reconnecting after a disconnect.
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        m_socket.open(m_url);
}

bool RelayLink::isOk(const QJsonObject &answer)
{
    return answer.value(QLatin1String("op")).toString() == QLatin1String("ok");
}

QString RelayLink::errorText(const QJsonObject &answer)
{
    return QStringLiteral("%1 %2")
        .arg(answer.value(QLatin1String("code")).toInteger())
        .arg(answer.value(QLatin1String("message")).toString());
}

void RelayLink::onTextMessage(const QString &text)
{
    // Text that is not a JSON object yields an empty frame, which has no op and is emitted as an
    // event.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString op = frame.value(QLatin1String("op")).toString();
    if (op == QLatin1String("ok") || op == QLatin1String("error")) {
        // An answer whose seq has no callback, because it was sent without one or already
        // answered, is dropped.
        const Answered answered = m_pending.take(frame.value(QLatin1String("seq")).toInteger());
        if (answered)
            answered(frame);
        return;
    }
    emit event(frame);
}

void RelayLink::failPending(const QString &reason)
{
    m_outbox.clear();
    const QJsonObject failure {{QStringLiteral("op"), QStringLiteral("error")}, {QStringLiteral("code"), 0},
        {QStringLiteral("message"), reason}};
    // The map is swapped out before the callbacks run, so a callback that makes a new request does
    // not change the map being walked.
    for (const Answered &answered : std::exchange(m_pending, {}))
        answered(failure);
}
