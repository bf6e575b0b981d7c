#pragma once

#include "platform/im/ZUVIMClient.h"

#include <QList>
#include <QObject>
#include <QUrl>

class ZUVRelayConnection;

// The instant-messaging client over the relay's "chat" service. Lives on the GUI thread, so its
// completions and listener calls arrive there; calls from other threads are carried over to it.
class ZUVRelayIMClient : public QObject, public ZUVIMClient
{
    Q_OBJECT
public:
    // An empty address means the one ZUVRelayAddress names at log-in.
    explicit ZUVRelayIMClient(const QUrl &relayUrl = {}, QObject *parent = nullptr);
    ~ZUVRelayIMClient() override;

    void registerWithOption(const ZUVIMRegisterOption &option) override;
    void setServerSetting(const ZUVIMServerSetting &setting) override;
    void setConfiguration(const ZUVIMConfiguration &configuration) override;

    void login(const QString &account, const QString &token, ZUVIMCompletion completion) override;
    void logout(ZUVIMCompletion completion) override;

    void enterChatroom(const ZUVIMChatroomEnterRequest &request, ZUVIMCompletion completion) override;
    void exitChatroom(const QString &roomId, ZUVIMCompletion completion) override;

    void sendMessage(const ZUVIMMessage &message, const ZUVIMSession &session, ZUVIMCompletion completion) override;

    void addChatroomListener(ZUVIMChatroomListener *listener) override;
    void removeChatroomListener(ZUVIMChatroomListener *listener) override;
    void addChatListener(ZUVIMChatListener *listener) override;
    void removeChatListener(ZUVIMChatListener *listener) override;
    void addLoginListener(ZUVIMLoginListener *listener) override;
    void removeLoginListener(ZUVIMLoginListener *listener) override;

private:
    // Runs `work` on the client's own thread: now when already there, otherwise queued.
    void onOwnThread(std::function<void()> work);
    // Reports an error without calling back from inside the caller's call.
    void failLater(const ZUVIMCompletion &completion, int code, const QString &message);
    void request(const QJsonObject &frame, ZUVIMCompletion completion);
    void onEvent(const QJsonObject &event);
    void onConnectionLost();
    template<typename Listener>
    void addListener(QList<Listener *> &listeners, Listener *listener);
    template<typename Listener>
    void removeListener(QList<Listener *> &listeners, Listener *listener);
    template<typename Listener, typename Call>
    void notify(const QList<Listener *> &listeners, Call call);

    QUrl m_relayUrl;
    ZUVIMRegisterOption m_registration;
    ZUVIMServerSetting m_serverSetting;
    ZUVIMConfiguration m_configuration;
    ZUVRelayConnection *m_connection = nullptr;
    QList<ZUVIMChatListener *> m_chatListeners;
    QList<ZUVIMChatroomListener *> m_chatroomListeners;
    QList<ZUVIMLoginListener *> m_loginListeners;
    bool m_loggedIn = false;
};
