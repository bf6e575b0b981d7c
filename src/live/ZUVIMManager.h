#pragma once

#include "platform/im/ZUVIMClient.h"

#include <functional>
#include <memory>

// The client's one access to the chat client: registration with the signed-in user's application
// key, log-in, entering and leaving a chat room, text to a chat room, and the two callbacks for
// received messages and for a kick. Everything arrives on the thread the chat client delivers on.
class ZUVIMManager : public ZUVIMChatListener, public ZUVIMChatroomListener, public ZUVIMLoginListener
{
public:
    using RecvMessagesCallback = std::function<void(const QList<ZUVIMMessage> &messages)>;
    using ChatroomBeKickedCallback = std::function<void(const ZUVIMChatroomBeKickedResult &result)>;
    using LinkLostCallback = std::function<void()>;

    // What an exit reports when the room was left but the chat client was released before it
    // could log out.
    static constexpr int ErrorClientReleased = 410;

    static ZUVIMManager &shareManager();

    ZUVIMManager(const ZUVIMManager &) = delete;
    ZUVIMManager &operator=(const ZUVIMManager &) = delete;

    void registerIMClient();
    void login(const QString &account, const QString &token, ZUVIMCompletion completion);
    void joinChatroom(const QString &roomId);
    // The same; `completion` hears whether the room was entered.
    void joinChatroom(const QString &roomId, ZUVIMCompletion completion);
    // Leaves the room; after a successful exit also logs out, and `completion` hears the log-out's result.
    void exitChatroom(const QString &roomId, ZUVIMCompletion completion);
    void sendRoomMessage(const QString &text, const QString &roomID);
    void sendMessage(const QString &text, const QString &user, int type);
    void sendMessage(const QString &text, const QString &user);

    RecvMessagesCallback recvMessages() const { return m_recvMessages; }
    void setRecvMessages(RecvMessagesCallback callback) { m_recvMessages = std::move(callback); }
    ChatroomBeKickedCallback chatroomBeKicked() const { return m_chatroomBeKicked; }
    void setChatroomBeKicked(ChatroomBeKickedCallback callback) { m_chatroomBeKicked = std::move(callback); }
    // Called when the link of the logged-in chat client went down.
    LinkLostCallback linkLost() const { return m_linkLost; }
    void setLinkLost(LinkLostCallback callback) { m_linkLost = std::move(callback); }

    // Puts another chat client in place of the current one and sets it up; tests pass a fake.
    void setClient(std::unique_ptr<ZUVIMClient> client);

private:
    ZUVIMManager();
    ~ZUVIMManager() override;

    void setupIM();
    void onRecvMessages(const QList<ZUVIMMessage> &messages) override;
    void onChatroomBeKicked(const ZUVIMChatroomBeKickedResult &result) override;
    void onLinkLost() override;

    std::unique_ptr<ZUVIMClient> m_client;
    RecvMessagesCallback m_recvMessages;
    ChatroomBeKickedCallback m_chatroomBeKicked;
    LinkLostCallback m_linkLost;
};
