/*
 * Accepts loopback TCP connections, hands them to a WebSocket server for the upgrade, and wraps
 * each upgraded socket in a RelaySession kept in m_sessions. Each complete text message goes
 * through onTextFrame, which charges the session's send budget, parses one JSON object and
 * dispatches on its "op" to a handler. Handlers check state and fields, answer with an ok or error
 * frame echoing the request's seq, and fan events out through deliverToRoom or deliverToAccount.
 * Control operations need the control token from a loopback session and reuse the public hook
 * methods. One timer sweeps for stalled partial frames, and another refuses new connections during
 * a simulated restart.
 */
#include "RelayServer.h"

#include "RelayProtocol.h"
#include "RelaySession.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

using namespace RelayProtocol;

namespace {

// Any value other than Chat is named signaling, so the result is always one of the two names
// serviceFromName accepts.
QString serviceName(RelayServer::Service service)
{
    return service == RelayServer::Service::Chat ? QStringLiteral("chat") : QStringLiteral("signaling");
}

// Exact, case-sensitive match. Any other text, including the empty one textField gives for a
// missing or non-text field, yields nullopt.
std::optional<RelayServer::Service> serviceFromName(const QString &name)
{
    if (name == QLatin1String("chat"))
        return RelayServer::Service::Chat;
    if (name == QLatin1String("signaling"))
        return RelayServer::Service::Signaling;
    return std::nullopt;
}

// Returns the request's seq as given, an undefined value when the frame has none, so replies can
// echo it.
QJsonValue seqOf(const QJsonObject &frame)
{
    return frame.value(QLatin1String("seq"));
}

// Yields an empty string when the field is missing or not text. Callers that need the field
// present check it first with requireFields.
QString textField(const QJsonObject &frame, const char *name)
{
    return frame.value(QLatin1String(name)).toString();
}

} // namespace

RelayServer::RelayServer(QObject *parent)
    : QObject(parent)
    , m_tcpServer(new QTcpServer(this))
    , m_server(new QWebSocketServer(QStringLiteral("school-sim relay"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &RelayServer::acceptTcpConnections);
    connect(m_server, &QWebSocketServer::newConnection, this, &RelayServer::acceptPendingConnections);
    connect(&m_stallSweep, &QTimer::timeout, this, &RelayServer::closeStalledSessions);
    // The sweep runs twenty times per stall limit, so a stalled frame is caught at most a
    // twentieth of the limit late; for a 10 s limit it runs every 500 ms.
    m_stallSweep.start(UnfinishedFrameMs / 20);
    // Single-shot: restart() arms it for the down time, and acceptTcpConnections only tests
    // isActive().
    m_away.setSingleShot(true);
}

RelayServer::~RelayServer()
{
    // Sessions are children; stop their sockets from calling back into a half-destroyed server.
    for (RelaySession *session : std::as_const(m_sessions))
        session->socket()->disconnect(this);
}

void RelayServer::setTokenValidator(TokenValidator validator)
{
    m_validator = std::move(validator);
}

void RelayServer::setMembershipCheck(MembershipCheck check)
{
    m_membership = std::move(check);
}

void RelayServer::setBanHook(BanHook hook)
{
    m_banHook = std::move(hook);
}

void RelayServer::setControlToken(const QString &token)
{
    m_controlToken = token;
}

bool RelayServer::listen(quint16 port)
{
    // Only the TCP server listens. The WebSocket server never binds and only receives the
    // connections handed to it in acceptTcpConnections.
    return m_tcpServer->listen(QHostAddress::LocalHost, port);
}

quint16 RelayServer::port() const
{
    return m_tcpServer->serverPort();
}

void RelayServer::acceptTcpConnections()
{
    // Drains all pending connections in a loop. Each one is either reset at once or passed on to
    // the WebSocket server for its handshake.
    while (QTcpSocket *transport = m_tcpServer->nextPendingConnection()) {
        // While a simulated restart runs, every new connection is reset, as if nothing served the
        // port.
        if (m_away.isActive()) {
            transport->abort();
            transport->deleteLater();
            continue;
        }
        const QHostAddress peer = transport->peerAddress();
        // Entries whose socket the WebSocket layer already deleted are pruned first, so closed
        // connections stop counting toward the limits.
        m_transports.removeIf([](const auto &entry) { return entry.first.isNull(); });
        // isEqual's default tolerant conversion makes an IPv4 address and its IPv6-mapped form
        // count as one peer.
        const auto fromPeer = std::count_if(m_transports.cbegin(), m_transports.cend(),
            [&peer](const auto &entry) { return entry.second.isEqual(peer); });
        if (m_transports.size() >= MaxConnections || fromPeer >= MaxConnectionsPerAddress) {
            // Before the handshake: nothing is read from it, nothing held for it.
            transport->abort();
            transport->deleteLater();
            continue;
        }
        // Room for the largest message and its frame header, so that no peer makes it grow further.
        transport->setReadBufferSize(qint64(HardMessageLimitBytes) + 64 * 1024);
        // Recorded before the handshake, so that acceptPendingConnections can find this transport
        // again by peer address and port.
        m_transports.append({transport, peer});
        m_server->handleConnection(transport);
    }
}

void RelayServer::acceptPendingConnections()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Both whole messages and single frames are bounded by the same hard limit.
        socket->setMaxAllowedIncomingMessageSize(HardMessageLimitBytes);
        socket->setMaxAllowedIncomingFrameSize(HardMessageLimitBytes);
        QTcpSocket *transport = nullptr;
        // Matches on peer port and address and keeps the last match. The result stays null when
        // the transport is already gone, and the session is still created.
        for (const auto &[candidate, address] : std::as_const(m_transports)) {
            if (candidate && candidate->peerPort() == socket->peerPort() && address.isEqual(socket->peerAddress()))
                transport = candidate;
        }
        auto *session = new RelaySession(socket, transport, this);
        m_sessions.append(session);
        // Fragment signals only feed the session's unfinished-frame tracking; the whole-message
        // signals below do the protocol work.
        connect(socket, &QWebSocket::textFrameReceived, this,
            [session](const QString &, bool last) { session->noteFrame(last); });
        connect(socket, &QWebSocket::binaryFrameReceived, this,
            [session](const QByteArray &, bool last) { session->noteFrame(last); });
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, session](const QString &text) { onTextFrame(session, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, session](const QByteArray &data) { onBinaryFrame(session, data.size()); });
        // The only path that removes a session from m_sessions.
        connect(socket, &QWebSocket::disconnected, this, [this, session] { dropSession(session); });
    }
}

void RelayServer::closeStalledSessions()
{
    for (RelaySession *session : std::as_const(m_sessions)) {
        // Sessions already closing are skipped, so the close is not repeated on every sweep.
        if (!session->isClosing() && session->hasInputUnfinishedFor(UnfinishedFrameMs)) {
            // It holds memory for a frame that may never end: no grace time either.
            session->closeWith(CloseReasonUnfinishedFrame);
            session->socket()->abort();
        }
    }
}

bool RelayServer::spendBudget(RelaySession *session, qint64 bytes)
{
    // Only Take lets the frame through. Refuse answers with an error frame with an empty seq,
    // because the frame has not been parsed yet. Close closes the session without an error reply.
    switch (session->spend(bytes)) {
    case RelaySendBudget::Verdict::Take:
        return true;
    case RelaySendBudget::Verdict::Refuse:
        session->send(errorFrame(QJsonValue(), ErrorSendingTooFast,
            QStringLiteral("over %1 messages or %2 KiB a second: refused")
                .arg(MaxMessagesPerSecond)
                .arg(MaxBytesPerSecond / 1024)));
        return false;
    case RelaySendBudget::Verdict::Close:
        session->closeWith(CloseReasonSendingTooFast);
        return false;
    }
    // Reached only for a verdict outside the enum, which is treated as refused.
    return false;
}

void RelayServer::dropSession(RelaySession *session)
{
    // A failed removal means the session was already dropped, so a repeated disconnected signal
    // does nothing.
    if (!m_sessions.removeOne(session))
        return;
    session->socket()->disconnect(this);
    // Deleted later because this runs inside a signal from the session's own socket.
    session->deleteLater();
}

void RelayServer::onBinaryFrame(RelaySession *session, qint64 bytes)
{
    // Binary messages are charged like text, so a flood of them still ends in Close, even though
    // each one only gets an error.
    if (session->isClosing() || !spendBudget(session, bytes))
        return;
    session->send(
        errorFrame(QJsonValue(), ErrorBadFrame, QStringLiteral("binary frames are not part of the protocol")));
}

void RelayServer::onTextFrame(RelaySession *session, const QString &text)
{
    if (session->isClosing())
        return;
    // Encoded once: its byte size is what the budget charges, and the same bytes are parsed.
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-16 characters while the budget counts UTF-8 bytes. An oversized frame
    // is still charged, and its error is sent only if the budget takes it.
    if (text.size() > MaxFrameChars) {
        if (spendBudget(session, utf8.size()))
            session->send(errorFrame(QJsonValue(), ErrorTooLarge,
                QStringLiteral("frame of %1 characters is over the limit of %2").arg(text.size()).arg(MaxFrameChars)));
        return;
    }
    QJsonParseError parseError;
    // Parsed before charging, because whether a frame is exempt from the budget depends on its op
    // and token.
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    // The school's own control requests are not bounded; everything else is.
    const bool control = document.isObject()
        && document.object().value(QLatin1String("op")).toString().startsWith(QLatin1String("control."))
        && hasControlToken(session, document.object());
    // Malformed frames are charged as well, so sending garbage still uses up the sender's bounds.
    if (!control && !spendBudget(session, utf8.size()))
        return;
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        session->send(errorFrame(QJsonValue(), ErrorBadFrame, QStringLiteral("a frame must be one JSON object")));
        return;
    }
    const QJsonObject frame = document.object();

    // Built once on first use and shared by every server instance. An op missing from the table
    // yields a null handler.
    static const QHash<QString, Handler> handlers {
        {QStringLiteral("login"), &RelayServer::handleLogin},
        {QStringLiteral("logout"), &RelayServer::handleLogout},
        {QStringLiteral("enterRoom"), &RelayServer::handleEnterRoom},
        {QStringLiteral("exitRoom"), &RelayServer::handleExitRoom},
        {QStringLiteral("roomText"), &RelayServer::handleRoomText},
        {QStringLiteral("joinChannel"), &RelayServer::handleJoinChannel},
        {QStringLiteral("channelText"), &RelayServer::handleChannelText},
        {QStringLiteral("peerText"), &RelayServer::handlePeerText},
        {QStringLiteral("control.send"), &RelayServer::handleControlSend},
        {QStringLiteral("control.kick"), &RelayServer::handleControlKick},
        {QStringLiteral("control.ban"), &RelayServer::handleControlBan},
        {QStringLiteral("control.drop"), &RelayServer::handleControlDrop},
        {QStringLiteral("control.restart"), &RelayServer::handleControlRestart},
    };
    const QString op = frame.value(QLatin1String("op")).toString();
    const Handler handler = handlers.value(op);
    if (!handler) {
        session->send(errorFrame(seqOf(frame), ErrorUnknownOperation,
            op.isEmpty() ? QStringLiteral("the frame names no operation")
                         : QStringLiteral("unknown operation ") + quoted(op)));
        return;
    }
    (this->*handler)(session, frame);
}

bool RelayServer::hasControlToken(RelaySession *session, const QJsonObject &frame) const
{
    const QByteArray given = textField(frame, "controlToken").toUtf8();
    const QByteArray expected = m_controlToken.toUtf8();
    // Compared in time independent of where the texts differ.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < qMin(given.size(), expected.size()); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ expected.at(i));
    // An empty expected token refuses every request, and only loopback sessions qualify at all.
    return session->isLoopback() && !expected.isEmpty() && difference == 0;
}

bool RelayServer::mayEnter(RelaySession *session, const QJsonObject &frame, Service service, const QString &name)
{
    // With no membership check installed, every name is allowed. Otherwise the check decides, and
    // a refusal gets an error that names the service's kind of room.
    if (!m_membership || m_membership(service, session->account(), name))
        return true;
    session->send(errorFrame(seqOf(frame), ErrorNotAllowed,
        service == Service::Chat ? QStringLiteral("not a chat room of your lessons")
                                 : QStringLiteral("not a channel of your lessons")));
    return false;
}

bool RelayServer::acceptsControl(RelaySession *session, const QJsonObject &frame)
{
    if (hasControlToken(session, frame))
        return true;
    session->send(errorFrame(
        seqOf(frame), ErrorControlRefused, QStringLiteral("control needs the control token, from loopback")));
    return false;
}

bool RelayServer::requireFields(RelaySession *session, const QJsonObject &frame, const QStringList &names)
{
    // Only string values pass, so a number or null in a named field counts as missing. Checking
    // stops at the first missing name, so only one is reported.
    for (const QString &name : names) {
        if (!frame.value(name).isString()) {
            session->send(errorFrame(seqOf(frame), ErrorMissingField, QStringLiteral("missing text field ") + name));
            return false;
        }
    }
    return true;
}

bool RelayServer::requireService(RelaySession *session, const QJsonObject &frame, Service service)
{
    // Checks this particular service, so a session logged in to chat fails a signaling request.
    if (session->isLoggedIn(service))
        return true;
    session->send(errorFrame(seqOf(frame), ErrorWrongState,
        QStringLiteral("log in to %1 before %2")
            .arg(serviceName(service), frame.value(QLatin1String("op")).toString())));
    return false;
}

void RelayServer::handleLogin(RelaySession *session, const QJsonObject &frame)
{
    if (!requireFields(session, frame, {QStringLiteral("service"), QStringLiteral("account"), QStringLiteral("token")}))
        return;
    const std::optional<Service> service = serviceFromName(textField(frame, "service"));
    if (!service) {
        session->send(errorFrame(seqOf(frame), ErrorMissingField, QStringLiteral("service must be chat or signaling")));
        return;
    }
    // A session logs in once, to one service; switching to the other needs a logout first.
    if (session->isLoggedIn()) {
        session->send(errorFrame(seqOf(frame), ErrorWrongState, QStringLiteral("already logged in")));
        return;
    }
    const QString account = textField(frame, "account");
    const QString token = textField(frame, "token");
    // An empty account or token, a missing validator and a validator refusal all get the same
    // reply, so the answer does not reveal which check failed.
    if (account.isEmpty() || token.isEmpty() || !m_validator || !m_validator(*service, account, token)) {
        session->send(errorFrame(seqOf(frame), ErrorLoginRefused, QStringLiteral("token refused for this account")));
        // A connection that keeps guessing tokens is not answered for ever.
        if (session->countRefusedLogin() >= MaxRefusedLogins)
            session->closeWith(CloseReasonLoginsRefused);
        return;
    }
    // Signaling uids start at 1 and grow with each signaling login for the server's lifetime, so
    // chat sessions and unknown accounts get 0. A uid is not reused after logout.
    const quint32 uid = *service == Service::Signaling ? m_nextSignalingUid++ : 0;
    session->logIn(*service, account, uid);
    QJsonObject reply = okFrame(seqOf(frame));
    if (*service == Service::Signaling)
        reply.insert(QStringLiteral("uid"), qint64(uid));
    session->send(reply);
}

void RelayServer::handleLogout(RelaySession *session, const QJsonObject &frame)
{
    if (!session->isLoggedIn()) {
        session->send(errorFrame(seqOf(frame), ErrorWrongState, QStringLiteral("not logged in")));
        return;
    }
    session->logOut();
    session->send(okFrame(seqOf(frame)));
    // The ok answers the request. The loggedOut event is the same notice a ban sends, here
    // carrying the own-request code.
    session->send({{QStringLiteral("op"), QStringLiteral("loggedOut")}, {QStringLiteral("code"), LogoutOwnRequest}});
}

void RelayServer::handleEnterRoom(RelaySession *session, const QJsonObject &frame)
{
    // Checks stop at the first failure: logged in to chat, then the room field, then membership.
    if (!requireService(session, frame, Service::Chat) || !requireFields(session, frame, {QStringLiteral("room")})
        || !mayEnter(session, frame, Service::Chat, textField(frame, "room")))
        return;
    session->enter(textField(frame, "room"));
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handleExitRoom(RelaySession *session, const QJsonObject &frame)
{
    if (!requireService(session, frame, Service::Chat) || !requireFields(session, frame, {QStringLiteral("room")}))
        return;
    // leave() reports whether the session was in the room, so leaving a room not entered is an
    // error rather than a no-op.
    if (!session->leave(textField(frame, "room"))) {
        session->send(errorFrame(seqOf(frame), ErrorNotMember, QStringLiteral("not in that chat room")));
        return;
    }
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handleRoomText(RelaySession *session, const QJsonObject &frame)
{
    if (!requireService(session, frame, Service::Chat)
        || !requireFields(session, frame, {QStringLiteral("room"), QStringLiteral("text")}))
        return;
    const QString room = textField(frame, "room");
    // Membership is required to speak. The sender gets its ok only after the event has gone out to
    // the others.
    if (!session->isIn(room)) {
        session->send(errorFrame(seqOf(frame), ErrorNotMember, QStringLiteral("not in that chat room")));
        return;
    }
    const QJsonObject event {{QStringLiteral("op"), QStringLiteral("roomMessage")}, {QStringLiteral("room"), room},
        {QStringLiteral("from"), session->account()}, {QStringLiteral("text"), textField(frame, "text")}};
    // Chat-room text is never echoed to the connection that sent it.
    deliverToRoom(Service::Chat, room, event, session);
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handleJoinChannel(RelaySession *session, const QJsonObject &frame)
{
    // Same order of checks as entering a chat room, against the signaling service.
    if (!requireService(session, frame, Service::Signaling)
        || !requireFields(session, frame, {QStringLiteral("channel")})
        || !mayEnter(session, frame, Service::Signaling, textField(frame, "channel")))
        return;
    session->enter(textField(frame, "channel"));
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handleChannelText(RelaySession *session, const QJsonObject &frame)
{
    if (!requireService(session, frame, Service::Signaling)
        || !requireFields(session, frame, {QStringLiteral("channel"), QStringLiteral("text")}))
        return;
    const QString channel = textField(frame, "channel");
    if (!session->isIn(channel)) {
        session->send(errorFrame(seqOf(frame), ErrorNotMember, QStringLiteral("not in that channel")));
        return;
    }
    // fromUid lets receivers tell apart several signaling sessions of one account, since each
    // login has its own uid.
    const QJsonObject event {{QStringLiteral("op"), QStringLiteral("channelMessage")},
        {QStringLiteral("channel"), channel}, {QStringLiteral("from"), session->account()},
        {QStringLiteral("fromUid"), qint64(session->signalingUid())},
        {QStringLiteral("text"), textField(frame, "text")}};
    // Other sessions of the sender's own account do receive it; dropping those is the receiver's choice.
    deliverToRoom(Service::Signaling, channel, event, session);
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handlePeerText(RelaySession *session, const QJsonObject &frame)
{
    // Works in either service: the receiver must be logged in to the sender's own service.
    if (!session->isLoggedIn()) {
        session->send(errorFrame(seqOf(frame), ErrorWrongState, QStringLiteral("log in before peerText")));
        return;
    }
    if (!requireFields(session, frame, {QStringLiteral("to"), QStringLiteral("text")}))
        return;
    const Service service = *session->service();
    // fromUid is 0 for chat senders, because chat logins get uid 0.
    const QJsonObject event {{QStringLiteral("op"), QStringLiteral("peerMessage")},
        {QStringLiteral("from"), session->account()}, {QStringLiteral("fromUid"), qint64(session->signalingUid())},
        {QStringLiteral("text"), textField(frame, "text")}};
    // Zero receivers means no session of that account is logged in to this service, and then no ok
    // is sent.
    if (deliverToAccount(service, textField(frame, "to"), event, session) == 0) {
        session->send(errorFrame(seqOf(frame), ErrorPeerOffline, QStringLiteral("no session of that account")));
        return;
    }
    session->send(okFrame(seqOf(frame)));
}

void RelayServer::handleControlSend(RelaySession *session, const QJsonObject &frame)
{
    if (!acceptsControl(session, frame))
        return;
    if (!requireFields(session, frame, {QStringLiteral("service"), QStringLiteral("as"), QStringLiteral("text")}))
        return;
    const std::optional<Service> service = serviceFromName(textField(frame, "service"));
    const QString as = textField(frame, "as");
    const QString text = textField(frame, "text");
    // -1 marks that no target was named. Any count, including 0, is a valid result.
    int delivered = -1;
    if (!service) {
        session->send(errorFrame(seqOf(frame), ErrorMissingField, QStringLiteral("service must be chat or signaling")));
        return;
    }
    // "to" wins over room and channel. Room counts only for chat and channel only for signaling,
    // so a chat request naming just a channel gets the error below.
    if (frame.value(QLatin1String("to")).isString())
        delivered = sendPeerText(*service, as, textField(frame, "to"), text);
    else if (*service == Service::Chat && frame.value(QLatin1String("room")).isString())
        delivered = sendRoomText(as, textField(frame, "room"), text);
    else if (*service == Service::Signaling && frame.value(QLatin1String("channel")).isString())
        delivered = sendChannelText(as, textField(frame, "channel"), text);
    if (delivered < 0) {
        session->send(errorFrame(seqOf(frame), ErrorMissingField,
            QStringLiteral("name a target: to, or room (chat) or channel (signaling)")));
        return;
    }
    QJsonObject reply = okFrame(seqOf(frame));
    reply.insert(QStringLiteral("delivered"), delivered);
    session->send(reply);
}

void RelayServer::handleControlKick(RelaySession *session, const QJsonObject &frame)
{
    if (!acceptsControl(session, frame))
        return;
    if (!requireFields(session, frame, {QStringLiteral("account"), QStringLiteral("room")}))
        return;
    QJsonObject reply = okFrame(seqOf(frame));
    // The count is of sessions that were actually in the room, as kick() reports it.
    reply.insert(QStringLiteral("delivered"), kick(textField(frame, "account"), textField(frame, "room")));
    session->send(reply);
}

void RelayServer::handleControlBan(RelaySession *session, const QJsonObject &frame)
{
    if (!acceptsControl(session, frame))
        return;
    if (!requireFields(session, frame, {QStringLiteral("account")}))
        return;
    int mediaEnded = 0;
    QJsonObject reply = okFrame(seqOf(frame));
    // ban() runs the ban hook even when no session of the account is connected, so media is ended
    // either way.
    reply.insert(QStringLiteral("delivered"), ban(textField(frame, "account"), &mediaEnded));
    reply.insert(QStringLiteral("media"), mediaEnded);
    session->send(reply);
}

void RelayServer::handleControlDrop(RelaySession *session, const QJsonObject &frame)
{
    if (!acceptsControl(session, frame))
        return;
    if (!requireFields(session, frame, {QStringLiteral("account")}))
        return;
    std::optional<Service> service;
    // A service field that is present but names no service is refused. Leaving it out drops the
    // account from both services.
    if (frame.contains(QLatin1String("service"))) {
        service = serviceFromName(textField(frame, "service"));
        if (!service) {
            session->send(errorFrame(seqOf(frame), ErrorMissingField, QStringLiteral("unknown service")));
            return;
        }
    }
    QJsonObject reply = okFrame(seqOf(frame));
    reply.insert(QStringLiteral("delivered"), drop(textField(frame, "account"), service));
    session->send(reply);
}

void RelayServer::handleControlRestart(RelaySession *session, const QJsonObject &frame)
{
    if (!acceptsControl(session, frame))
        return;
    QJsonObject reply = okFrame(seqOf(frame));
    // Counts every session, including this control session, which the restart closes too.
    reply.insert(QStringLiteral("delivered"), int(m_sessions.size()));
    // The reply is sent before restart() closes this session along with the rest.
    session->send(reply);
    // downMs is clamped to 0..60000. A missing or non-number field gives 0, so new connections are
    // refused only until the zero-length timer fires.
    restart(qBound(0, frame.value(QLatin1String("downMs")).toInt(), 60000));
}

int RelayServer::drop(const QString &account, std::optional<Service> service)
{
    int count = 0;
    for (RelaySession *session : std::as_const(m_sessions)) {
        // Sessions that are not logged in never match, even while their connection is open.
        if (session->isLoggedIn() && session->account() == account && (!service || session->isLoggedIn(*service))) {
            session->closeWith(QStringLiteral("dropped by control"));
            ++count;
        }
    }
    return count;
}

void RelayServer::restart(int downMs)
{
    for (RelaySession *session : std::as_const(m_sessions))
        session->closeWith(QStringLiteral("relay restarting"));
    // Listening continues; only the running m_away timer makes acceptTcpConnections reset new
    // connections.
    m_away.start(downMs);
}

int RelayServer::sendRoomText(const QString &asAccount, const QString &room, const QString &text)
{
    // No session is excluded, so every chat session in the room receives the text, including
    // sessions of asAccount itself.
    return deliverToRoom(Service::Chat, room,
        {{QStringLiteral("op"), QStringLiteral("roomMessage")}, {QStringLiteral("room"), room},
            {QStringLiteral("from"), asAccount}, {QStringLiteral("text"), text}},
        nullptr);
}

int RelayServer::sendChannelText(const QString &asAccount, const QString &channel, const QString &text)
{
    // fromUid comes from asAccount's signaling session, and is 0 when the account has none.
    return deliverToRoom(Service::Signaling, channel,
        {{QStringLiteral("op"), QStringLiteral("channelMessage")}, {QStringLiteral("channel"), channel},
            {QStringLiteral("from"), asAccount}, {QStringLiteral("fromUid"), qint64(signalingUidOf(asAccount))},
            {QStringLiteral("text"), text}},
        nullptr);
}

int RelayServer::sendPeerText(Service service, const QString &asAccount, const QString &toAccount, const QString &text)
{
    // fromUid is looked up only for signaling; chat messages carry 0, as in handlePeerText.
    return deliverToAccount(service, toAccount,
        {{QStringLiteral("op"), QStringLiteral("peerMessage")}, {QStringLiteral("from"), asAccount},
            {QStringLiteral("fromUid"), qint64(service == Service::Signaling ? signalingUidOf(asAccount) : 0)},
            {QStringLiteral("text"), text}},
        nullptr);
}

int RelayServer::kick(const QString &account, const QString &room)
{
    const QJsonObject event {{QStringLiteral("op"), QStringLiteral("kicked")}, {QStringLiteral("room"), room},
        {QStringLiteral("reason"), KickByControl}};
    int count = 0;
    for (RelaySession *session : std::as_const(m_sessions)) {
        // leave() comes last in the condition, so it runs only for the account's chat sessions.
        // Only sessions that were in the room count and get the event.
        if (session->isLoggedIn(Service::Chat) && session->account() == account && session->leave(room)) {
            session->send(event);
            ++count;
        }
    }
    return count;
}

int RelayServer::ban(const QString &account, int *mediaEnded)
{
    // The hook runs first, even when no session matches. A null mediaEnded just skips reporting
    // its count.
    const int media = m_banHook ? m_banHook(account) : 0;
    if (mediaEnded)
        *mediaEnded = media;
    const QJsonObject event {
        {QStringLiteral("op"), QStringLiteral("loggedOut")}, {QStringLiteral("code"), LogoutBanned}};
    int count = 0;
    for (RelaySession *session : std::as_const(m_sessions)) {
        // Only signaling sessions are logged out; the account's chat sessions stay logged in.
        if (session->isLoggedIn(Service::Signaling) && session->account() == account) {
            // Logged out before the notice is sent, so the session gets it after it has already
            // lost its login.
            session->logOut();
            session->send(event);
            ++count;
        }
    }
    return count;
}

int RelayServer::deliverToRoom(
    Service service, const QString &room, const QJsonObject &event, const RelaySession *except)
{
    int count = 0;
    for (RelaySession *session : std::as_const(m_sessions)) {
        // Sessions record entered rooms and channels by name alone, so the service check keeps a
        // chat room and a signaling channel with the same name apart.
        if (session != except && session->isLoggedIn(service) && session->isIn(room)) {
            session->send(event);
            ++count;
        }
    }
    return count;
}

int RelayServer::deliverToAccount(
    Service service, const QString &account, const QJsonObject &event, const RelaySession *except)
{
    int count = 0;
    for (RelaySession *session : std::as_const(m_sessions)) {
        // Matches each logged-in session of the account in this service, so one account with two
        // connections gets the event twice.
        if (session != except && session->isLoggedIn(service) && session->account() == account) {
            session->send(event);
            ++count;
        }
    }
    return count;
}

quint32 RelayServer::signalingUidOf(const QString &account) const
{
    // Returns the uid of the first matching session in m_sessions order. When the account has
    // several signaling sessions, the others' uids are never reported.
    for (const RelaySession *session : m_sessions) {
        if (session->isLoggedIn(Service::Signaling) && session->account() == account)
            return session->signalingUid();
    }
    return 0;
}
