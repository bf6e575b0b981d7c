/*
 * Runs the signaling session on the worker thread as a three-state machine (LoggedOut, LoggingIn,
 * LoggedIn) over one relay connection. login() starts attempts that each send a login request; a
 * failed attempt is retried on a timer while the relay is unreachable and the retry budget lasts.
 * Joins and messages are sent at once when logged in, held while logging in and then sent or
 * failed with the login's outcome, and refused when logged out. Relay events become the message
 * and log-out callbacks, and after shutdown() every entry point returns at once.
 */
#include "ZUVRelaySignalingWorker.h"

#include "platform/im/ZUVRelayConnection.h"
#include "platform/signaling/ZUVSignalingCallbacks.h"

#include <QDebug>

using Callbacks = ZUVSignalingCallbacks::Set;

ZUVRelaySignalingWorker::ZUVRelaySignalingWorker(QUrl relayUrl, std::shared_ptr<ZUVSignalingCallbacks> callbacks)
    : m_relayUrl(std::move(relayUrl))
    , m_callbacks(std::move(callbacks))
{
    m_retryTimer.setSingleShot(true);
    // A child, so that it moves to the worker thread together with the worker.
    m_retryTimer.setParent(this);
    connect(&m_retryTimer, &QTimer::timeout, this, &ZUVRelaySignalingWorker::attempt);
}

ZUVRelaySignalingWorker::~ZUVRelaySignalingWorker() = default;

void ZUVRelaySignalingWorker::login(const LoginRequest &request)
{
    if (m_shutDown)
        return;
    // A login while one is under way or done is refused through loginFailed, and the current
    // session stays as it is.
    if (m_state != State::LoggedOut) {
        if (auto failed = m_callbacks->get(&Callbacks::loginFailed))
            failed(ZUVSignalingClient::ErrorNotLoggedIn);
        return;
    }
    m_login = request;
    m_attempts = 0;
    // The retry budget is measured from here, across all attempts of this login.
    m_loginClock.start();
    m_state = State::LoggingIn;
    attempt();
}

void ZUVRelaySignalingWorker::attempt()
{
    if (m_shutDown || m_state != State::LoggingIn)
        return;
    ++m_attempts;
    // The connection is created once and kept across attempts; after resetConnection() the next
    // attempt creates a new one.
    if (!m_connection) {
        m_connection = new ZUVRelayConnection(this);
        connect(m_connection, &ZUVRelayConnection::eventReceived, this, &ZUVRelaySignalingWorker::onEvent);
        connect(m_connection, &ZUVRelayConnection::connectionLost, this, &ZUVRelaySignalingWorker::onConnectionLost);
    }
    m_connection->open(m_relayUrl);
    m_connection->request(
        {{QStringLiteral("op"), QStringLiteral("login")}, {QStringLiteral("service"), QStringLiteral("signaling")},
            {QStringLiteral("appId"), m_login.appId}, {QStringLiteral("account"), m_login.account},
            {QStringLiteral("token"), m_login.token}, {QStringLiteral("uid"), qint64(m_login.uid)},
            {QStringLiteral("deviceId"), m_login.deviceId}},
        [this](const ZUVRelayReply &reply) {
            // An answer to an attempt that was given up on (log-out, shutdown) is ignored.
            if (m_shutDown || m_state != State::LoggingIn)
                return;
            if (reply.ok)
                onLoggedIn(reply.frame);
            else if (reply.code == ZUVRelayConnection::ErrorConnectionLost
                || reply.code == ZUVRelayConnection::ErrorTimedOut)
                onAttemptFailed(ZUVSignalingClient::ErrorUnreachable);
            else
                onAttemptFailed(reply.code);
        });
}

void ZUVRelaySignalingWorker::onAttemptFailed(int code)
{
    // Only an unreachable relay is worth another try; a refused token stays refused.
    const qint64 budgetMs = qint64(m_login.retryTimeSeconds) * 1000;
    // m_attempts already counts the attempt that just failed, so retryCount 3 allows at most four
    // attempts in all.
    const bool retry = code == ZUVSignalingClient::ErrorUnreachable && m_attempts <= m_login.retryCount
        && m_loginClock.elapsed() < budgetMs;
    if (retry) {
        // An even share of the budget per retry, cut to what is left of it. Example:
        // retryTimeSeconds 10 and retryCount 4 give waits of 2500 ms, but at 9000 ms elapsed the
        // wait is 1000 ms; qMax keeps retryCount 0 from dividing by zero.
        const qint64 delay = qMin(budgetMs - m_loginClock.elapsed(), budgetMs / qMax(1, m_login.retryCount));
        m_retryTimer.start(int(qMax<qint64>(0, delay)));
        return;
    }
    m_state = State::LoggedOut;
    // Taken out before any callback runs, so a send made from a callback meets the LoggedOut state
    // and is refused rather than held.
    const QList<HeldFrame> held = std::exchange(m_held, {});
    for (const HeldFrame &frame : held) {
        if (frame.reportsResult)
            reportSendError(frame.messageId, ZUVSignalingClient::ErrorNotLoggedIn);
    }
    if (auto failed = m_callbacks->get(&Callbacks::loginFailed); failed && !m_shutDown)
        failed(code);
}

void ZUVRelaySignalingWorker::onLoggedIn(const QJsonObject &reply)
{
    m_state = State::LoggedIn;
    // Held frames go out in the order they were submitted, before loginSuccess, so they come ahead
    // of anything that callback sends.
    const QList<HeldFrame> held = std::exchange(m_held, {});
    for (const HeldFrame &frame : held)
        sendNow(frame.frame, frame.messageId, frame.reportsResult);
    if (auto success = m_callbacks->get(&Callbacks::loginSuccess); success && !m_shutDown)
        success(quint32(reply.value(QLatin1String("uid")).toInteger()), m_attempts);
}

void ZUVRelaySignalingWorker::onConnectionLost()
{
    // Only a session that is already logged in reports a log-out here; a connection lost while
    // logging in reaches the login reply in attempt().
    if (m_shutDown || m_state != State::LoggedIn)
        return;
    m_state = State::LoggedOut;
    if (auto logout = m_callbacks->get(&Callbacks::logout))
        logout(ZUVSignalingClient::LogoutConnectionLost);
}

void ZUVRelaySignalingWorker::onEvent(const QJsonObject &event)
{
    if (m_shutDown)
        return;
    const QString op = event.value(QLatin1String("op")).toString();
    const QString from = event.value(QLatin1String("from")).toString();
    const quint32 fromUid = quint32(event.value(QLatin1String("fromUid")).toInteger());
    const QString text = event.value(QLatin1String("text")).toString();
    if (op == QLatin1String("channelMessage")) {
        if (auto received = m_callbacks->get(&Callbacks::channelMessage))
            received(event.value(QLatin1String("channel")).toString(), from, fromUid, text);
    } else if (op == QLatin1String("peerMessage")) {
        if (auto received = m_callbacks->get(&Callbacks::peerMessage))
            received(from, fromUid, text);
    } else if (op == QLatin1String("loggedOut")) {
        // Sent by the relay, including in answer to logout(); its code goes to the callback as is.
        m_state = State::LoggedOut;
        if (auto logout = m_callbacks->get(&Callbacks::logout))
            logout(event.value(QLatin1String("code")).toInt());
    }
}

void ZUVRelaySignalingWorker::channelJoin(const QString &channel)
{
    submit({{QStringLiteral("op"), QStringLiteral("joinChannel")}, {QStringLiteral("channel"), channel}}, QString(),
        false);
}

void ZUVRelaySignalingWorker::messageChannelSend(const QString &channel, const QString &text, const QString &messageId)
{
    submit({{QStringLiteral("op"), QStringLiteral("channelText")}, {QStringLiteral("channel"), channel},
               {QStringLiteral("text"), text}},
        messageId, true);
}

void ZUVRelaySignalingWorker::messageInstantSend(const QString &account, const QString &text, const QString &messageId)
{
    submit({{QStringLiteral("op"), QStringLiteral("peerText")}, {QStringLiteral("to"), account},
               {QStringLiteral("text"), text}},
        messageId, true);
}

void ZUVRelaySignalingWorker::submit(const QJsonObject &frame, const QString &messageId, bool reportsResult)
{
    if (m_shutDown)
        return;
    switch (m_state) {
    case State::LoggedIn:
        sendNow(frame, messageId, reportsResult);
        break;
    case State::LoggingIn:
        // A held frame is sent or failed once the login ends, in onLoggedIn(), onAttemptFailed()
        // or logout().
        m_held.append({frame, messageId, reportsResult});
        break;
    case State::LoggedOut:
        // Only messages report a failure; a channel join is just logged.
        if (reportsResult)
            reportSendError(messageId, ZUVSignalingClient::ErrorNotLoggedIn);
        else
            qDebug() << "signaling: not logged in, dropped" << frame.value(QLatin1String("op")).toString();
        break;
    }
}

void ZUVRelaySignalingWorker::sendNow(const QJsonObject &frame, const QString &messageId, bool reportsResult)
{
    if (!reportsResult) {
        m_connection->request(frame, {});
        return;
    }
    m_connection->request(frame, [this, messageId](const ZUVRelayReply &reply) {
        if (m_shutDown)
            return;
        if (!reply.ok) {
            reportSendError(messageId, reply.code);
            return;
        }
        if (auto success = m_callbacks->get(&Callbacks::sendSuccess))
            success(messageId);
    });
}

void ZUVRelaySignalingWorker::reportSendError(const QString &messageId, int code)
{
    if (m_shutDown)
        return;
    if (auto error = m_callbacks->get(&Callbacks::sendError))
        error(messageId, code);
}

void ZUVRelaySignalingWorker::logout()
{
    if (m_shutDown)
        return;
    switch (m_state) {
    case State::LoggedIn:
        // The relay answers with a "loggedOut" event, which reports the log-out.
        m_connection->request({{QStringLiteral("op"), QStringLiteral("logout")}}, {});
        break;
    case State::LoggingIn:
        // Cancels a pending retry; an attempt already sent is ignored when it answers, because the
        // state is no longer LoggingIn.
        m_retryTimer.stop();
        m_state = State::LoggedOut;
        for (const HeldFrame &frame : std::exchange(m_held, {})) {
            if (frame.reportsResult)
                reportSendError(frame.messageId, ZUVSignalingClient::ErrorNotLoggedIn);
        }
        // Closes the connection so the login under way ends; the next login creates a new one.
        resetConnection();
        break;
    case State::LoggedOut:
        break;
    }
}

// Cannot be undone: every entry point checks m_shutDown, and held frames are dropped without
// reporting.
void ZUVRelaySignalingWorker::shutdown()
{
    m_shutDown = true;
    m_retryTimer.stop();
    m_held.clear();
    resetConnection();
}

void ZUVRelaySignalingWorker::resetConnection()
{
    if (!m_connection)
        return;
    // Disconnected before closing, so the close delivers no event or connectionLost signal to this
    // worker.
    m_connection->disconnect(this);
    m_connection->close();
    m_connection->deleteLater();
    m_connection = nullptr;
}
