#include "ZUVRelayConnection.h"

#include <QDebug>
#include <QJsonDocument>
#include <QWebSocket>

ZUVRelayConnection::ZUVRelayConnection(QObject *parent)
    : QObject(parent)
{ }

ZUVRelayConnection::~ZUVRelayConnection()
{
    if (m_socket)
        m_socket->disconnect(this);
}

void ZUVRelayConnection::open(const QUrl &url)
{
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
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->flush();
    socket->close();
    socket->deleteLater();
    m_unsent.clear();
    failOpenRequests();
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
    const qint64 seq = m_nextSeq++;
    frame.insert(QStringLiteral("seq"), seq);
    if (onReply)
        m_openRequests.insert(seq, std::move(onReply));
    if (isConnected())
        send(frame);
    else
        m_unsent.append(frame);
}

void ZUVRelayConnection::onConnected()
{
    const QList<QJsonObject> unsent = std::exchange(m_unsent, {});
    for (const QJsonObject &frame : unsent)
        send(frame);
    emit connected();
}

void ZUVRelayConnection::onDisconnected()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
    m_unsent.clear();
    failOpenRequests();
    emit connectionLost();
}

void ZUVRelayConnection::onTextMessage(const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString op = frame.value(QLatin1String("op")).toString();
    if (op != QLatin1String("ok") && op != QLatin1String("error")) {
        emit eventReceived(frame);
        return;
    }
    const qint64 seq = frame.value(QLatin1String("seq")).toInteger(-1);
    const ReplyHandler handler = m_openRequests.take(seq);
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
    const QHash<qint64, ReplyHandler> open = std::exchange(m_openRequests, {});
    // Answer in the order the requests were made.
    QList<qint64> seqs = open.keys();
    std::sort(seqs.begin(), seqs.end());
    for (qint64 seq : std::as_const(seqs))
        open.value(seq)({false, ErrorConnectionLost, QStringLiteral("connection to the relay lost"), {}});
}
