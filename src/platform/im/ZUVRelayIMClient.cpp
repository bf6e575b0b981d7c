/*
 * Maps the ZUVIMClient calls onto relay frames over one ZUVRelayConnection owned by the client.
 * onOwnThread moves every public call onto the client's thread, so the settings, listener lists,
 * m_connection and m_loggedIn are only touched there. login() creates or reopens the connection
 * and sends the login frame. The other operations go through request(), which fails when no
 * connection is open and otherwise turns the relay's reply into a ZUVIMError or none. Incoming
 * events become messages or kick results for the listeners, and a link lost after a successful
 * log-in reaches the login listeners.
 */
#include "ZUVRelayIMClient.h"

#include "platform/im/ZUVRelayAddress.h"
#include "platform/im/ZUVRelayConnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QThread>

namespace {

// Codes of errors the client finds before asking the relay; the relay's own codes are 400 and up.
constexpr int ErrorInsecureRelay = 2;
constexpr int ErrorNotLoggedIn = 3;
constexpr int ErrorUnsupportedSession = 4;

// Replaces an empty completion with one that does nothing, so later code can call it without
// checking.
ZUVIMCompletion toCompletion(ZUVIMCompletion completion)
{
    return completion ? completion : [](const std::optional<ZUVIMError> &) {};
}

} // namespace

std::unique_ptr<ZUVIMClient> ZUVIMClient::create()
{
    // Built with an empty address, so each log-in uses ZUVRelayAddress::url().
    return std::make_unique<ZUVRelayIMClient>();
}

ZUVRelayIMClient::ZUVRelayIMClient(const QUrl &relayUrl, QObject *parent)
    : QObject(parent)
    , m_relayUrl(relayUrl)
{
    // Whoever makes the client first, its deliveries belong on the GUI thread.
    if (!parent && QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

ZUVRelayIMClient::~ZUVRelayIMClient() = default;

void ZUVRelayIMClient::onOwnThread(std::function<void()> work)
{
    // From another thread the work is queued to this object's event loop and runs there later; the
    // calling thread does not wait for it.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void ZUVRelayIMClient::failLater(const ZUVIMCompletion &completion, int code, const QString &message)
{
    // Always queued, even on the client's own thread, so the completion runs after the current
    // call has returned, as a relay answer would.
    QMetaObject::invokeMethod(
        this,
        [completion, code, message] {
            completion(ZUVIMError {code, message});
        },
        Qt::QueuedConnection);
}

template<typename Listener, typename Call>
void ZUVRelayIMClient::notify(const QList<Listener *> &listeners, Call call)
{
    // A listener may remove itself, or another, while being called.
    const QList<Listener *> present = listeners;
    for (Listener *listener : present) {
        if (listeners.contains(listener))
            call(listener);
    }
}

template<typename Listener>
void ZUVRelayIMClient::addListener(QList<Listener *> &listeners, Listener *listener)
{
    // Adding the same listener twice keeps one entry, so it is called once per event.
    onOwnThread([&listeners, listener] {
        if (!listeners.contains(listener))
            listeners.append(listener);
    });
}

template<typename Listener>
void ZUVRelayIMClient::removeListener(QList<Listener *> &listeners, Listener *listener)
{
    onOwnThread([&listeners, listener] { listeners.removeAll(listener); });
}

void ZUVRelayIMClient::registerWithOption(const ZUVIMRegisterOption &option)
{
    onOwnThread([this, option] { m_registration = option; });
}

void ZUVRelayIMClient::setServerSetting(const ZUVIMServerSetting &setting)
{
    onOwnThread([this, setting] { m_serverSetting = setting; });
}

void ZUVRelayIMClient::setConfiguration(const ZUVIMConfiguration &configuration)
{
    onOwnThread([this, configuration] { m_configuration = configuration; });
}

void ZUVRelayIMClient::login(const QString &account, const QString &token, ZUVIMCompletion completion)
{
    onOwnThread([this, account, token, completion = toCompletion(std::move(completion))] {
        // The address is read at each log-in, so when no fixed address was given, a changed
        // ZUV_RELAY_URL applies to the next log-in.
        const QUrl url = m_relayUrl.isEmpty() ? ZUVRelayAddress::url() : m_relayUrl;
        // httpsEnabled serves as the secure-transfer switch: when it is on, only wss or a loopback
        // ws address passes.
        if (!ZUVRelayAddress::isAcceptable(url, m_serverSetting.httpsEnabled)) {
            qDebug() << "IM: refusing a relay without secure transfer:" << url.toDisplayString();
            failLater(completion, ErrorInsecureRelay, QStringLiteral("the relay address is not secure"));
            return;
        }
        // A log-in begins a session of its own: one still logged in is closed first.
        if (m_connection && std::exchange(m_loggedIn, false))
            m_connection->close();
        // A connection that was closed is kept and reopened with the new address; it is created
        // once, as a child of the client.
        if (!m_connection) {
            m_connection = new ZUVRelayConnection(this);
            connect(m_connection, &ZUVRelayConnection::eventReceived, this, &ZUVRelayIMClient::onEvent);
            connect(m_connection, &ZUVRelayConnection::connectionLost, this, &ZUVRelayIMClient::onConnectionLost);
        }
        // If a socket is still open, for example during a log-in in progress, open() keeps it and
        // the new login frame goes out on that socket.
        m_connection->open(url);
        // request() sees the socket that was just opened, so the frame is queued until the link is
        // up rather than refused.
        request({{QStringLiteral("op"), QStringLiteral("login")}, {QStringLiteral("service"), QStringLiteral("chat")},
                    {QStringLiteral("account"), account}, {QStringLiteral("token"), token},
                    {QStringLiteral("appKey"), m_registration.appKey}},
            [this, completion](const std::optional<ZUVIMError> &error) {
                // Only a successful answer marks the client as logged in; from then on, a lost
                // link is reported to the login listeners.
                if (!error)
                    m_loggedIn = true;
                completion(error);
            });
    });
}

void ZUVRelayIMClient::logout(ZUVIMCompletion completion)
{
    onOwnThread([this, completion = toCompletion(std::move(completion))] {
        // With no socket there is nothing to log out of; the error still arrives later, through
        // failLater.
        if (!m_connection || !m_connection->isOpen()) {
            failLater(completion, ErrorNotLoggedIn, QStringLiteral("not logged in"));
            return;
        }
        m_connection->request(
            {{QStringLiteral("op"), QStringLiteral("logout")}}, [this, completion](const ZUVRelayReply &reply) {
                if (reply.ok) {
                    m_loggedIn = false;
                    // A logged-out client needs no connection; the next log-in opens a new one.
                    m_connection->close();
                    completion(std::nullopt);
                } else {
                    // On a refused logout the connection and m_loggedIn stay as they were.
                    completion(ZUVIMError {reply.code, reply.message});
                }
            });
    });
}

void ZUVRelayIMClient::enterChatroom(const ZUVIMChatroomEnterRequest &request, ZUVIMCompletion completion)
{
    onOwnThread([this, request, completion = toCompletion(std::move(completion))] {
        this->request({{QStringLiteral("op"), QStringLiteral("enterRoom")}, {QStringLiteral("room"), request.roomId}},
            completion);
    });
}

void ZUVRelayIMClient::exitChatroom(const QString &roomId, ZUVIMCompletion completion)
{
    onOwnThread([this, roomId, completion = toCompletion(std::move(completion))] {
        request({{QStringLiteral("op"), QStringLiteral("exitRoom")}, {QStringLiteral("room"), roomId}}, completion);
    });
}

void ZUVRelayIMClient::sendMessage(const ZUVIMMessage &message, const ZUVIMSession &session, ZUVIMCompletion completion)
{
    onOwnThread([this, message, session, completion = toCompletion(std::move(completion))] {
        // The int session type is cast to the enum; a value that matches neither case leaves the
        // switch and fails below.
        switch (ZUVIMSessionType(session.sessionType)) {
        case ZUVIMSessionType::Chatroom:
            request({{QStringLiteral("op"), QStringLiteral("roomText")}, {QStringLiteral("room"), session.sessionId},
                        {QStringLiteral("text"), message.text}},
                completion);
            return;
        case ZUVIMSessionType::P2P:
            request({{QStringLiteral("op"), QStringLiteral("peerText")}, {QStringLiteral("to"), session.sessionId},
                        {QStringLiteral("text"), message.text}},
                completion);
            return;
        }
        // Example: sessionType 3 fails with code 4 and the text "conversation type 3 is not
        // supported".
        failLater(completion, ErrorUnsupportedSession,
            QStringLiteral("conversation type %1 is not supported").arg(session.sessionType));
    });
}

void ZUVRelayIMClient::request(const QJsonObject &frame, ZUVIMCompletion completion)
{
    // isOpen() also holds while the socket is connecting, so requests made right after login() are
    // queued rather than refused.
    if (!m_connection || !m_connection->isOpen()) {
        failLater(completion, ErrorNotLoggedIn, QStringLiteral("not logged in"));
        return;
    }
    m_connection->request(frame, [completion](const ZUVRelayReply &reply) {
        if (reply.ok)
            completion(std::nullopt);
        else
            completion(ZUVIMError {reply.code, reply.message});
    });
}

void ZUVRelayIMClient::onEvent(const QJsonObject &event)
{
    const QString op = event.value(QLatin1String("op")).toString();
    // A room message is keyed by its room and a peer message by its sender, so a reply can use the
    // received session as it is.
    if (op == QLatin1String("roomMessage") || op == QLatin1String("peerMessage")) {
        const bool inRoom = op == QLatin1String("roomMessage");
        const QString from = event.value(QLatin1String("from")).toString();
        const ZUVIMMessage message {event.value(QLatin1String("text")).toString(), from,
            ZUVIMSession {inRoom ? event.value(QLatin1String("room")).toString() : from,
                int(inRoom ? ZUVIMSessionType::Chatroom : ZUVIMSessionType::P2P)}};
        // Each event reaches the listeners as a list of one message.
        notify(m_chatListeners, [&message](ZUVIMChatListener *listener) { listener->onRecvMessages({message}); });
    } else if (op == QLatin1String("kicked")) {
        const ZUVIMChatroomBeKickedResult result {
            event.value(QLatin1String("room")).toString(), event.value(QLatin1String("reason")).toInt()};
        notify(
            m_chatroomListeners, [&result](ZUVIMChatroomListener *listener) { listener->onChatroomBeKicked(result); });
    }
}

void ZUVRelayIMClient::onConnectionLost()
{
    // Only the loss of a logged-in link is news; a failed log-in reports itself.
    if (!std::exchange(m_loggedIn, false))
        return;
    notify(m_loginListeners, [](ZUVIMLoginListener *listener) { listener->onLinkLost(); });
}

void ZUVRelayIMClient::addChatroomListener(ZUVIMChatroomListener *listener)
{
    // Each add and remove goes through onOwnThread, so a listener added from another thread is in
    // the list only once the queued work has run.
    addListener(m_chatroomListeners, listener);
}

void ZUVRelayIMClient::removeChatroomListener(ZUVIMChatroomListener *listener)
{
    removeListener(m_chatroomListeners, listener);
}

void ZUVRelayIMClient::addChatListener(ZUVIMChatListener *listener)
{
    addListener(m_chatListeners, listener);
}

void ZUVRelayIMClient::removeChatListener(ZUVIMChatListener *listener)
{
    removeListener(m_chatListeners, listener);
}

void ZUVRelayIMClient::addLoginListener(ZUVIMLoginListener *listener)
{
    addListener(m_loginListeners, listener);
}

void ZUVRelayIMClient::removeLoginListener(ZUVIMLoginListener *listener)
{
    removeListener(m_loginListeners, listener);
}
