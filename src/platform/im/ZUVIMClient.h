#pragma once

#include "platform/im/ZUVIMTypes.h"

#include <memory>

// Receives the text messages of every conversation the client is in.
class ZUVIMChatListener
{
public:
    virtual ~ZUVIMChatListener() = default;
    virtual void onRecvMessages(const QList<ZUVIMMessage> &messages) { Q_UNUSED(messages); }
};

// Hears about the client being removed from a chat room.
class ZUVIMChatroomListener
{
public:
    virtual ~ZUVIMChatroomListener() = default;
    virtual void onChatroomBeKicked(const ZUVIMChatroomBeKickedResult &result) { Q_UNUSED(result); }
};

// Hears about the client's link to the server.
class ZUVIMLoginListener
{
public:
    virtual ~ZUVIMLoginListener() = default;
    // The link of a logged-in client went down: the client is logged out and in no chat room.
    virtual void onLinkLost() { }
};

// The instant-messaging client with chat rooms. Completions and listener calls arrive on the GUI
// thread, each completion exactly once. Listeners are not owned and must outlive the client or be removed.
class ZUVIMClient
{
public:
    virtual ~ZUVIMClient() = default;

    // The implementation that talks to the relay (see ZUVRelayAddress for where it is).
    static std::unique_ptr<ZUVIMClient> create();

    virtual void registerWithOption(const ZUVIMRegisterOption &option) = 0;
    virtual void setServerSetting(const ZUVIMServerSetting &setting) = 0;
    virtual void setConfiguration(const ZUVIMConfiguration &configuration) = 0;

    virtual void login(const QString &account, const QString &token, ZUVIMCompletion completion) = 0;
    virtual void logout(ZUVIMCompletion completion) = 0;

    virtual void enterChatroom(const ZUVIMChatroomEnterRequest &request, ZUVIMCompletion completion) = 0;
    virtual void exitChatroom(const QString &roomId, ZUVIMCompletion completion) = 0;

    // The completion may be empty.
    virtual void sendMessage(const ZUVIMMessage &message, const ZUVIMSession &session, ZUVIMCompletion completion) = 0;

    virtual void addChatroomListener(ZUVIMChatroomListener *listener) = 0;
    virtual void removeChatroomListener(ZUVIMChatroomListener *listener) = 0;
    virtual void addChatListener(ZUVIMChatListener *listener) = 0;
    virtual void removeChatListener(ZUVIMChatListener *listener) = 0;
    virtual void addLoginListener(ZUVIMLoginListener *listener) = 0;
    virtual void removeLoginListener(ZUVIMLoginListener *listener) = 0;
};
