/*
 * Relays one participant's Janus WebSocket API between the client socket and a socket of its own
 * to Janus, letting through only requests that fit that participant. Each client message is parsed
 * and passed to admit, which checks the key with acceptKey, checks that session and handle ids are
 * ones Janus made for this connection, applies SfuAccessRules to plugin messages and puts the
 * school's API token in place of the client's; a refused request gets a Janus-style error and
 * never reaches Janus. Janus's answers update the owned sessions and handles before being
 * forwarded. Requests sent before Janus connects wait in m_outbox, and end tears both sides down
 * once and emits finished.
 */
#include "SfuGatewayConnection.h"

#include "SfuAccessRules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QWebSocketHandshakeOptions>

namespace {

// Janus's own error codes, so that clients read the gateway's refusals as Janus's.
constexpr int kUnauthorized = 403;
constexpr int kUnknownRequest = 453;
constexpr int kInvalidJson = 454;
constexpr int kMissingElement = 456;
constexpr int kNoSuchSession = 458;
constexpr int kNoSuchHandle = 459;

// Bounds on what one participant holds: a class needs one session and a handle per other person.
constexpr int kMaxSessions = 4;
constexpr int kMaxHandles = 64;
// Bounds two things separately: creates and attaches awaiting Janus's answer together, and
// requests queued before Janus connects.
constexpr int kMaxPending = 64;
// 256 KiB caps both one message and one frame from the client.
constexpr qint64 kMaxRequestBytes = 256 * 1024;

QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

SfuGatewayConnection::SfuGatewayConnection(
    QWebSocket *client, const QUrl &janusUrl, const SfuKeys &keys, Checks checks, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_keys(keys)
    , m_checks(std::move(checks))
{
    // The connection owns the client socket from here on, so the socket is deleted with it.
    m_client->setParent(this);
    m_client->setMaxAllowedIncomingMessageSize(kMaxRequestBytes);
    m_client->setMaxAllowedIncomingFrameSize(kMaxRequestBytes);
    connect(m_client, &QWebSocket::textMessageReceived, this, &SfuGatewayConnection::onClientText);
    connect(m_client, &QWebSocket::binaryMessageReceived, this,
        [this] { refuse({}, kInvalidJson, QStringLiteral("binary frames are not part of the API")); });
    // A client that goes away still ends the connection, which destroys its Janus sessions; no
    // close frame is sent since the client is no longer connected.
    connect(m_client, &QWebSocket::disconnected, this, [this] { end(QString()); });

    connect(&m_janus, &QWebSocket::textMessageReceived, this, &SfuGatewayConnection::onJanusText);
    // Queued requests go out in the order they were queued, and the outbox is emptied in the same
    // step.
    connect(&m_janus, &QWebSocket::connected, this, [this] {
        for (const QByteArray &request : std::exchange(m_outbox, {}))
            m_janus.sendTextMessage(QString::fromUtf8(request));
    });
    connect(&m_janus, &QWebSocket::disconnected, this,
        [this] { end(QStringLiteral("the media server closed the connection")); });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("janus-protocol")});
    m_janus.open(janusUrl, options);
}

SfuGatewayConnection::~SfuGatewayConnection()
{
    // Signals are cut first so the members, destroyed after this body, cannot call back into this
    // object.
    m_janus.disconnect(this);
    m_client->disconnect(this);
}

// Only the first call does the work: it destroys the participant's Janus sessions, closes Janus,
// closes the client (normal code for an empty reason, policy violation otherwise) and emits
// finished.
void SfuGatewayConnection::end(const QString &reason)
{
    if (m_finished)
        return;
    destroyJanusSessions();
    // Signals are cut before closing so the resulting disconnected signals do not reach end again.
    m_janus.disconnect(this);
    m_janus.close();
    m_client->disconnect(this);
    if (m_client->state() == QAbstractSocket::ConnectedState)
        m_client->close(
            reason.isEmpty() ? QWebSocketProtocol::CloseCodeNormal : QWebSocketProtocol::CloseCodePolicyViolated,
            reason);
    finish();
}

void SfuGatewayConnection::finish()
{
    // finished is emitted at most once, however often finish is reached.
    if (std::exchange(m_finished, true))
        return;
    emit finished();
}

void SfuGatewayConnection::destroyJanusSessions()
{
    // Janus would end them when the connection goes, but only later: the others must see this
    // participant leave at once.
    if (m_janus.state() != QAbstractSocket::ConnectedState || !m_key)
        return;
    // Each destroy uses a transaction starting with "gateway-", so onJanusText keeps Janus's
    // answers away from the client.
    for (const qint64 session : std::as_const(m_sessions))
        sendToJanus({{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("session_id"), session},
            {QStringLiteral("transaction"), QStringLiteral("gateway-destroy-%1").arg(session)},
            {QStringLiteral("token"), m_keys.apiToken(m_key->expiresAt)}});
    // The sets are emptied here rather than on Janus's answers, which may come after the
    // connection is gone.
    m_sessions.clear();
    m_handles.clear();
    // Pushes the destroy messages out before end closes the Janus socket.
    m_janus.flush();
}

void SfuGatewayConnection::onClientText(const QString &message)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    // Anything but a JSON object, such as an array or broken text, is refused without a
    // transaction, since none can be read.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        refuse({}, kInvalidJson, QStringLiteral("not a JSON object"));
        return;
    }
    if (const std::optional<QJsonObject> request = admit(document.object()))
        sendToJanus(*request);
}

// Returns the request to forward, or nothing after sending the client an error. The order matters:
// shape first, then the key, which sets m_key used further down, then the checks for each request
// type.
std::optional<QJsonObject> SfuGatewayConnection::admit(QJsonObject request)
{
    const QString type = request.value(QLatin1String("janus")).toString();
    if (!request.value(QLatin1String("transaction")).isString() || type.isEmpty()) {
        refuse(request, kMissingElement, QStringLiteral("a request needs \"janus\" and \"transaction\""));
        return std::nullopt;
    }
    if (!acceptKey(request))
        return std::nullopt;
    const QString transaction = request.value(QLatin1String("transaction")).toString();
    const qint64 session = request.value(QLatin1String("session_id")).toInteger();
    const qint64 handle = request.value(QLatin1String("handle_id")).toInteger();
    const bool ownSession = m_sessions.contains(session);
    // A handle counts as owned only under the session it was attached in; e.g. a handle from
    // session 1 sent with session_id 2 is refused.
    const bool ownHandle = m_handles.value(handle, -1) == session && ownSession;
    const bool pendingFull = m_pendingCreates.size() + m_pendingAttaches.size() >= kMaxPending;

    if (type == QLatin1String("create")) {
        // Sessions still awaiting their create answer count toward the limit of 4, so a burst of
        // creates cannot all pass before Janus answers.
        if (m_sessions.size() + m_pendingCreates.size() >= kMaxSessions || pendingFull) {
            refuse(request, kUnauthorized, QStringLiteral("too many sessions"));
            return std::nullopt;
        }
        // onJanusText adds the new session id when a success with this transaction arrives.
        m_pendingCreates.insert(transaction);
    } else if (type == QLatin1String("attach")) {
        if (!ownSession) {
            refuse(request, kNoSuchSession, QStringLiteral("No such session %1").arg(session));
            return std::nullopt;
        }
        if (request.value(QLatin1String("plugin")).toString() != QLatin1String(SfuKeys::kPlugin)) {
            refuse(request, kUnauthorized, QStringLiteral("only the VideoRoom plugin is offered"));
            return std::nullopt;
        }
        if (m_handles.size() + m_pendingAttaches.size() >= kMaxHandles || pendingFull) {
            refuse(request, kUnauthorized, QStringLiteral("too many handles"));
            return std::nullopt;
        }
        // Remembers the session the attach was for, so the new handle is filed under it when Janus
        // answers.
        m_pendingAttaches.insert(transaction, session);
    } else if (type == QLatin1String("keepalive") || type == QLatin1String("destroy")) {
        if (!ownSession) {
            refuse(request, kNoSuchSession, QStringLiteral("No such session %1").arg(session));
            return std::nullopt;
        }
        if (type == QLatin1String("destroy")) {
            // Destroy drops the session and all its handles before Janus confirms, so no later
            // request can use them.
            m_sessions.remove(session);
            m_handles.removeIf([session](const auto &entry) { return entry.value() == session; });
        }
    } else if (type == QLatin1String("message") || type == QLatin1String("trickle") || type == QLatin1String("detach")
        || type == QLatin1String("hangup")) {
        if (!ownHandle) {
            // The error code tells which id failed: an unknown session, or a known session with a
            // handle that is not its own.
            refuse(request, ownSession ? kNoSuchHandle : kNoSuchSession,
                ownSession ? QStringLiteral("No such handle %1 in session %2").arg(handle).arg(session)
                           : QStringLiteral("No such session %1").arg(session));
            return std::nullopt;
        }
        if (type == QLatin1String("message")) {
            // The plugin body is checked with the key acceptKey read and the school's name for its
            // uid, then replaced by the body the rules return.
            const SfuAccessRules::Decision decision =
                SfuAccessRules::pluginRequest(request.value(QLatin1String("body")).toObject(),
                    request.value(QLatin1String("token")).toString(), *m_key, m_checks.displayName(m_key->uid), m_keys);
            if (!decision.allowed()) {
                refuse(request, kUnauthorized, decision.refusal);
                return std::nullopt;
            }
            request.insert(QStringLiteral("body"), decision.body);
        } else if (type == QLatin1String("detach")) {
            // Detach removes the handle at once; a detached event from Janus would remove it too.
            m_handles.remove(handle);
        }
    } else {
        refuse(request, kUnknownRequest, QStringLiteral("\"%1\" is not offered to participants").arg(type.left(64)));
        return std::nullopt;
    }
    // The school's own token in place of the participant's key; nothing else of the client's.
    request.remove(QStringLiteral("apisecret"));
    // The only credential Janus sees is the school's API token, valid until the participant key's
    // expiry.
    request.insert(QStringLiteral("token"), m_keys.apiToken(m_key->expiresAt));
    return request;
}

// Each request must carry a readable participant key in its token field that the gateway still
// accepts; the check runs afresh every time.
bool SfuGatewayConnection::acceptKey(const QJsonObject &request)
{
    const std::optional<SfuParticipantKey> key =
        m_keys.readParticipantKey(request.value(QLatin1String("token")).toString());
    if (!key || !m_checks.keyAccepted(*key)) {
        refuse(request, kUnauthorized, QStringLiteral("Unauthorized request (wrong or missing secret/token)"));
        return false;
    }
    // One person in one room per connection: its sessions and handles are that person's.
    if (m_key && (m_key->uid != key->uid || m_key->room != key->room)) {
        refuse(request, kUnauthorized, QStringLiteral("this connection belongs to another participant"));
        return false;
    }
    // A later key for the same person and room replaces the stored one, which moves the expiry
    // used for the school's tokens.
    m_key = key;
    return true;
}

// Echoes the transaction only when it is a string and the session_id whenever present; the error
// goes to the client only.
void SfuGatewayConnection::refuse(const QJsonObject &request, int code, const QString &reason)
{
    QJsonObject answer {{QStringLiteral("janus"), QStringLiteral("error")},
        {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("reason"), reason}}}};
    const QJsonValue transaction = request.value(QLatin1String("transaction"));
    if (transaction.isString())
        answer.insert(QStringLiteral("transaction"), transaction);
    if (request.contains(QLatin1String("session_id")))
        answer.insert(QStringLiteral("session_id"), request.value(QLatin1String("session_id")));
    m_client->sendTextMessage(text(answer));
}

void SfuGatewayConnection::sendToJanus(const QJsonObject &request)
{
    if (m_janus.state() == QAbstractSocket::ConnectedState) {
        m_janus.sendTextMessage(text(request));
        return;
    }
    // With 64 requests already queued and Janus still not connected, the next one ends the
    // connection instead of growing the queue.
    if (m_outbox.size() >= kMaxPending) {
        end(QStringLiteral("the media server does not answer"));
        return;
    }
    m_outbox.append(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

void SfuGatewayConnection::onJanusText(const QString &message)
{
    // A message that does not parse gives an empty object here, yet is still forwarded as it came.
    const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString type = answer.value(QLatin1String("janus")).toString();
    const QString transaction = answer.value(QLatin1String("transaction")).toString();
    const bool success = type == QLatin1String("success");
    // Acks leave pending creates and attaches in place; the next non-ack answer with the same
    // transaction settles them.
    if (type != QLatin1String("ack")) {
        // The sessions and handles Janus made for this participant are the only ones it may use.
        if (m_pendingCreates.remove(transaction) && success)
            m_sessions.insert(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger());
        // A failed attach, or one whose session was destroyed meanwhile, only clears the pending
        // entry and records no handle.
        if (const auto attach = m_pendingAttaches.constFind(transaction); attach != m_pendingAttaches.cend()) {
            if (success && m_sessions.contains(attach.value()))
                m_handles.insert(answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger(),
                    attach.value());
            m_pendingAttaches.erase(attach);
        }
    }
    // The detached handle is identified by the event's sender field.
    if (type == QLatin1String("detached"))
        m_handles.remove(answer.value(QLatin1String("sender")).toInteger());
    // Transactions starting with "gateway-" are the destroys this connection sends itself, so
    // their answers are not passed to the client.
    if (transaction.startsWith(QLatin1String("gateway-")))
        return;
    m_client->sendTextMessage(message);
}
