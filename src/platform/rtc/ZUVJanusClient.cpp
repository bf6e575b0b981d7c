/*
 * Speaks the Janus JSON protocol over a WebSocket: open() connects, the connected handler creates
 * a session, and from then on every request carries that session id and a numbered transaction.
 * Replies wait in m_pending, keyed by transaction, until onTextMessage matches a success, error or
 * event to them. Unmatched events go out as pluginEvent, and trickle, hangup and timeout messages
 * become signals of their own. A keep-alive timer keeps an idle session open. Any loss goes
 * through failAll, which fails every waiting reply once and emits failed; after that, and after
 * close(), send answers every request with a queued error.
 */
#include "ZUVJanusClient.h"

#include <QJsonDocument>
#include <QWebSocketHandshakeOptions>

namespace {

// Janus ends a session that has been silent for 60 s.
constexpr int kKeepAliveMs = 25000;
// The only error code the client acts on, and only in the keep-alive reply.
constexpr int kNoSuchSession = 458;

// Shaped like the answers onTextMessage builds from error messages, so replies read both kinds
// through the same keys.
QJsonObject errorAnswer(int code, const QString &reason)
{
    return {{QStringLiteral("error_code"), code}, {QStringLiteral("error"), reason}};
}

} // namespace

ZUVJanusClient::ZUVJanusClient(QUrl url, QString apiToken, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_apiToken(std::move(apiToken))
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &ZUVJanusClient::onTextMessage);
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        // The create request goes out while m_session is still 0, so it carries no session_id. Its
        // answer's id becomes the session that every later request names, and a refused create
        // fails the whole client.
        send({{QStringLiteral("janus"), QStringLiteral("create")}}, [this](const QJsonObject &answer) {
            if (isError(answer)) {
                failAll(answer.value(QStringLiteral("error")).toString());
                return;
            }
            m_session = answer.value(QStringLiteral("id")).toInteger();
            m_keepAlive.start(kKeepAliveMs);
            emit ready();
        });
    });
    connect(&m_socket, &QWebSocket::disconnected, this,
        [this] { failAll(QStringLiteral("the media server closed the connection")); });
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this] { failAll(m_socket.errorString()); });
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        const QString transaction =
            send({{QStringLiteral("janus"), QStringLiteral("keepalive")}}, [this](const QJsonObject &answer) {
                // The server forgot the session (it timed out while we could not reach it).
                if (answer.value(QStringLiteral("error_code")).toInt() == kNoSuchSession)
                    failAll(QStringLiteral("the media server ended the session"));
            });
        // An empty transaction means send refused the request. Otherwise the ack alone completes
        // the keep-alive.
        if (!transaction.isEmpty())
            m_answeredByAck.insert(transaction);
    });
}

ZUVJanusClient::~ZUVJanusClient()
{
    // Waiting replies are dropped without being called. The socket's signals are cut before abort,
    // so nothing from the closing socket reaches a half-destroyed object.
    m_failed = true; // nothing reported from here on
    m_pending.clear();
    m_socket.disconnect(this);
    m_socket.abort();
}

void ZUVJanusClient::open()
{
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("janus-protocol")}); // Janus refuses the upgrade without it
    m_socket.open(m_url, options);
}

QString ZUVJanusClient::send(QJsonObject request, Reply reply)
{
    // The error reply is queued rather than called now, so a caller is never re-entered from
    // inside its own send.
    if (m_failed) {
        if (reply)
            QMetaObject::invokeMethod(
                this, [reply] { reply(errorAnswer(-1, QStringLiteral("not connected"))); }, Qt::QueuedConnection);
        return {};
    }
    // Transactions count up from 1 for each client, so every waiting reply has its own key.
    const QString transaction = QString::number(++m_lastTransaction);
    request.insert(QStringLiteral("transaction"), transaction);
    if (!m_apiToken.isEmpty())
        request.insert(QStringLiteral("token"), m_apiToken);
    // Zero means no session yet, so only the create request goes out without session_id.
    if (m_session != 0)
        request.insert(QStringLiteral("session_id"), m_session);
    if (reply)
        m_pending.insert(transaction, std::move(reply));
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    return transaction;
}

void ZUVJanusClient::attachVideoRoom(std::function<void(qint64)> done)
{
    // The answer's id is the new plugin handle; done gets 0 when the attach is refused.
    send({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("plugin"), "janus.plugin.videoroom"}},
        [done = std::move(done)](
            const QJsonObject &answer) { done(isError(answer) ? 0 : answer.value(QStringLiteral("id")).toInteger()); });
}

void ZUVJanusClient::message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, Reply reply)
{
    QJsonObject request {{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("handle_id"), handle},
        {QStringLiteral("body"), body}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    send(request, std::move(reply));
}

void ZUVJanusClient::trickle(qint64 handle, int mLineIndex, const QString &candidate)
{
    // An empty candidate marks the end of gathering and goes out as completed: true. onTextMessage
    // maps a completed candidate back to an empty string.
    const QJsonObject c = candidate.isEmpty()
        ? QJsonObject {{QStringLiteral("completed"), true}}
        : QJsonObject {{QStringLiteral("candidate"), candidate}, {QStringLiteral("sdpMLineIndex"), mLineIndex}};
    // Sent with no reply, so nothing waits in m_pending for its answer.
    send({{QStringLiteral("janus"), QStringLiteral("trickle")}, {QStringLiteral("handle_id"), handle},
             {QStringLiteral("candidate"), c}},
        {});
}

void ZUVJanusClient::detach(qint64 handle)
{
    send({{QStringLiteral("janus"), QStringLiteral("detach")}, {QStringLiteral("handle_id"), handle}}, {});
}

void ZUVJanusClient::close()
{
    m_keepAlive.stop();
    // destroy has to go out before m_failed is set, since send refuses everything after that.
    // flush pushes it out before the socket closes.
    if (m_session != 0 && !m_failed)
        send({{QStringLiteral("janus"), QStringLiteral("destroy")}}, {});
    m_failed = true;
    m_pending.clear();
    m_socket.disconnect(this);
    m_socket.flush();
    m_socket.close();
}

void ZUVJanusClient::failAll(const QString &reason)
{
    // Runs at most once, for whichever of disconnect, socket error, server timeout or refused
    // create comes first.
    if (m_failed)
        return;
    m_failed = true;
    m_keepAlive.stop();
    // The map is emptied before any reply runs, and m_failed is already set. A reply that sends
    // again therefore gets a queued error instead of changing the map being walked.
    const auto pending = std::exchange(m_pending, {});
    for (const Reply &reply : pending)
        reply(errorAnswer(-1, reason));
    emit failed(reason);
}

void ZUVJanusClient::onTextMessage(const QString &text)
{
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = m.value(QStringLiteral("janus")).toString();
    const QString transaction = m.value(QStringLiteral("transaction")).toString();
    const qint64 sender = m.value(QStringLiteral("sender")).toInteger();

    if (type == QLatin1String("ack")) {
        // A keep-alive's whole answer; for other requests the answer follows with the same transaction.
        if (m_answeredByAck.remove(transaction))
            m_pending.remove(transaction);
        return;
    }
    // A keep-alive answered by an error instead of an ack leaves the set here. Its reply then sees
    // the error code, for example 458.
    m_answeredByAck.remove(transaction);
    if (type == QLatin1String("success") || type == QLatin1String("error") || type == QLatin1String("event")) {
        QJsonObject answer;
        if (type == QLatin1String("error")) {
            const QJsonObject e = m.value(QStringLiteral("error")).toObject();
            answer = errorAnswer(e.value(QStringLiteral("code")).toInt(), e.value(QStringLiteral("reason")).toString());
        } else if (m.contains(QStringLiteral("plugindata"))) {
            answer = m.value(QStringLiteral("plugindata")).toObject().value(QStringLiteral("data")).toObject();
            // A plugin refusal that carries only error_code also gets an error text, so it reads
            // like the other errors.
            if (answer.contains(QStringLiteral("error_code")) && !answer.contains(QStringLiteral("error")))
                answer.insert(QStringLiteral("error"), QStringLiteral("refused"));
        } else {
            answer = m.value(QStringLiteral("data")).toObject();
        }
        if (m.contains(QStringLiteral("jsep")))
            answer.insert(QStringLiteral("jsep"), m.value(QStringLiteral("jsep")));
        // take removes the reply, so it runs exactly once. An event with no waiting reply is an
        // unsolicited event from handle sender, and an unmatched success is dropped.
        if (!transaction.isEmpty() && m_pending.contains(transaction))
            m_pending.take(transaction)(answer);
        else if (type == QLatin1String("event"))
            emit pluginEvent(sender, answer);
        return;
    }
    if (type == QLatin1String("trickle")) {
        const QJsonObject c = m.value(QStringLiteral("candidate")).toObject();
        emit remoteCandidate(sender, c.value(QStringLiteral("sdpMLineIndex")).toInt(),
            c.value(QStringLiteral("completed")).toBool() ? QString()
                                                          : c.value(QStringLiteral("candidate")).toString());
    } else if (type == QLatin1String("hangup")) {
        emit hangup(sender, m.value(QStringLiteral("reason")).toString());
    } else if (type == QLatin1String("timeout")) {
        failAll(QStringLiteral("the media server ended the session"));
    }
}
