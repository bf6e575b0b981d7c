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

ZUVIMCompletion toCompletion(ZUVIMCompletion completion)
{
    return completion ? completion : [](const std::optional<ZUVIMError> &) {};
}

} // namespace

std::unique_ptr<ZUVIMClient> ZUVIMClient::create()
{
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
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void ZUVRelayIMClient::failLater(const ZUVIMCompletion &completion, int code, const QString &message)
{
    QMetaObject::invokeMethod(
        this,
        [completion, code, message] {
            completion(ZUVIMError {code, message});
        },
        Qt::QueuedConnection);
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
        const QUrl url = m_relayUrl.isEmpty() ? ZUVRelayAddress::url() : m_relayUrl;
        if (!ZUVRelayAddress::isAcceptable(url, m_serverSetting.httpsEnabled)) {
            qDebug() << "IM: refusing a relay without secure transfer:" << url.toDisplayString();
            failLater(completion, ErrorInsecureRelay, QStringLiteral("the relay address is not secure"));
            return;
        }
        if (!m_connection) {
            m_connection = new ZUVRelayConnection(this);
            connect(m_connection, &ZUVRelayConnection::eventReceived, this, &ZUVRelayIMClient::onEvent);
            connect(m_connection, &ZUVRelayConnection::connectionLost, this,
                [this] { qDebug() << "IM: connection to the relay lost"; });
        }
        m_connection->open(url);
        request({{QStringLiteral("op"), QStringLiteral("login")}, {QStringLiteral("service"), QStringLiteral("chat")},
                    {QStringLiteral("account"), account}, {QStringLiteral("token"), token},
                    {QStringLiteral("appKey"), m_registration.appKey}},
            completion);
    });
}

void ZUVRelayIMClient::logout(ZUVIMCompletion completion)
{
    onOwnThread([this, completion = toCompletion(std::move(completion))] {
        if (!m_connection || !m_connection->isOpen()) {
            failLater(completion, ErrorNotLoggedIn, QStringLiteral("not logged in"));
            return;
        }
        m_connection->request(
            {{QStringLiteral("op"), QStringLiteral("logout")}}, [this, completion](const ZUVRelayReply &reply) {
                if (reply.ok) {
                    // A logged-out client needs no connection; the next log-in opens a new one.
                    m_connection->close();
                    completion(std::nullopt);
                } else {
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
        failLater(completion, ErrorUnsupportedSession,
            QStringLiteral("conversation type %1 is not supported").arg(session.sessionType));
    });
}

void ZUVRelayIMClient::request(const QJsonObject &frame, ZUVIMCompletion completion)
{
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
    if (op == QLatin1String("roomMessage") || op == QLatin1String("peerMessage")) {
        const bool inRoom = op == QLatin1String("roomMessage");
        const QString from = event.value(QLatin1String("from")).toString();
        const ZUVIMMessage message {event.value(QLatin1String("text")).toString(), from,
            ZUVIMSession {inRoom ? event.value(QLatin1String("room")).toString() : from,
                int(inRoom ? ZUVIMSessionType::Chatroom : ZUVIMSessionType::P2P)}};
        // A listener may remove itself while being called.
        const QList<ZUVIMChatListener *> listeners = m_chatListeners;
        for (ZUVIMChatListener *listener : listeners) {
            if (m_chatListeners.contains(listener))
                listener->onRecvMessages({message});
        }
    } else if (op == QLatin1String("kicked")) {
        const ZUVIMChatroomBeKickedResult result {
            event.value(QLatin1String("room")).toString(), event.value(QLatin1String("reason")).toInt()};
        const QList<ZUVIMChatroomListener *> listeners = m_chatroomListeners;
        for (ZUVIMChatroomListener *listener : listeners) {
            if (m_chatroomListeners.contains(listener))
                listener->onChatroomBeKicked(result);
        }
    }
}

void ZUVRelayIMClient::addChatroomListener(ZUVIMChatroomListener *listener)
{
    onOwnThread([this, listener] {
        if (!m_chatroomListeners.contains(listener))
            m_chatroomListeners.append(listener);
    });
}

void ZUVRelayIMClient::removeChatroomListener(ZUVIMChatroomListener *listener)
{
    onOwnThread([this, listener] { m_chatroomListeners.removeAll(listener); });
}

void ZUVRelayIMClient::addChatListener(ZUVIMChatListener *listener)
{
    onOwnThread([this, listener] {
        if (!m_chatListeners.contains(listener))
            m_chatListeners.append(listener);
    });
}

void ZUVRelayIMClient::removeChatListener(ZUVIMChatListener *listener)
{
    onOwnThread([this, listener] { m_chatListeners.removeAll(listener); });
}
