/*
 * Holds the process-wide wrapper around the chat client. The constructor creates a client and
 * setupIM registers this object as its chat, chatroom and login listener. Each public call
 * forwards to that client and does nothing while none is set. Events from the client reach the
 * stored callbacks through the override handlers. exitChatroom chains a log-out after the exit,
 * and setClient swaps in another client and repeats the set-up.
 */
#include "ZUVIMManager.h"

#include "foundation/ZUVUser.h"

#include <QCoreApplication>
#include <QDebug>

ZUVIMManager &ZUVIMManager::shareManager()
{
    // Initialised once, also when first asked for from several threads at the same time.
    static ZUVIMManager instance;
    return instance;
}

ZUVIMManager::ZUVIMManager()
    : m_client(ZUVIMClient::create())
{
    setupIM();
    // The chat client's socket must go while the application still runs, not at static destruction.
    qAddPostRoutine([] { shareManager().m_client.reset(); });
}

ZUVIMManager::~ZUVIMManager() = default;

void ZUVIMManager::setClient(std::unique_ptr<ZUVIMClient> client)
{
    // Assigning to the unique_ptr destroys the previous client; setupIM then registers the
    // listeners on the new one.
    m_client = std::move(client);
    setupIM();
}

void ZUVIMManager::setupIM()
{
    if (!m_client)
        return;
    m_client->setServerSetting(ZUVIMServerSetting {true});
    m_client->setConfiguration(ZUVIMConfiguration {true, true, QString()});
    m_client->addChatroomListener(this);
    m_client->addChatListener(this);
    m_client->addLoginListener(this);
}

void ZUVIMManager::registerIMClient()
{
    if (!m_client)
        return;
    // The registration carries the app id of whatever user info ZUVUser holds at the time of this
    // call.
    m_client->registerWithOption(ZUVIMRegisterOption {ZUVUser::getUserInfo()->appId()});
}

void ZUVIMManager::login(const QString &account, const QString &token, ZUVIMCompletion completion)
{
    if (!m_client)
        return;
    m_client->login(account, token, std::move(completion));
}

void ZUVIMManager::joinChatroom(const QString &roomId)
{
    // Passes an empty completion, which the other overload checks before calling it.
    joinChatroom(roomId, {});
}

void ZUVIMManager::joinChatroom(const QString &roomId, ZUVIMCompletion completion)
{
    if (!m_client)
        return;
    m_client->enterChatroom(
        ZUVIMChatroomEnterRequest {roomId}, [roomId, completion](const std::optional<ZUVIMError> &error) {
            if (error)
                qDebug().noquote() << QStringLiteral("进入房间失败:%1").arg(roomId);
            if (completion)
                completion(error);
        });
}

void ZUVIMManager::exitChatroom(const QString &roomId, ZUVIMCompletion completion)
{
    if (!m_client)
        return;
    // A no-op stands in for a missing completion, so each branch of the chain below can call it
    // without a check.
    if (!completion)
        completion = [](const std::optional<ZUVIMError> &) {};
    m_client->exitChatroom(roomId, [this, completion](const std::optional<ZUVIMError> &error) {
        if (error) {
            completion(error);
            return;
        }
        // The post routine or setClient(nullptr) can clear the client between the exit request and
        // its answer.
        if (!m_client) {
            completion(ZUVIMError {ErrorClientReleased, QStringLiteral("the chat client was released before log-out")});
            return;
        }
        // The caller hears back only once the log-out is through, with its result.
        m_client->logout(completion);
    });
}

void ZUVIMManager::sendRoomMessage(const QString &text, const QString &roomID)
{
    // The room id is the session id, sent as a chatroom session.
    sendMessage(text, roomID, int(ZUVIMSessionType::Chatroom));
}

void ZUVIMManager::sendMessage(const QString &text, const QString &user)
{
    // Like sendRoomMessage, this sends to a chatroom session, here with `user` as its id.
    sendMessage(text, user, int(ZUVIMSessionType::Chatroom));
}

void ZUVIMManager::sendMessage(const QString &text, const QString &user, int type)
{
    if (!m_client)
        return;
    // No result reaches the caller; a failed send goes unreported here.
    m_client->sendMessage(ZUVIMMessage {text, QString(), {}}, ZUVIMSession {user, type}, {});
}

void ZUVIMManager::onRecvMessages(const QList<ZUVIMMessage> &messages)
{
    // An event arriving while no callback is set is dropped, and the same holds for the two
    // handlers below.
    if (m_recvMessages)
        m_recvMessages(messages);
}

void ZUVIMManager::onChatroomBeKicked(const ZUVIMChatroomBeKickedResult &result)
{
    if (m_chatroomBeKicked)
        m_chatroomBeKicked(result);
}

void ZUVIMManager::onLinkLost()
{
    if (m_linkLost)
        m_linkLost();
}
