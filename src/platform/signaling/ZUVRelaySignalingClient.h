#pragma once

#include "platform/signaling/ZUVSignalingClient.h"

#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

class ZUVRelaySignalingWorker;
class ZUVSignalingCallbacks;

// The signaling client over the relay's "signaling" service. Its session runs on a worker thread
// the client owns; operations are queued to that thread and every callback is called there.
class ZUVRelaySignalingClient : public ZUVSignalingClient
{
public:
    // An empty address means the one ZUVRelayAddress names.
    explicit ZUVRelaySignalingClient(const QString &appId, const QUrl &relayUrl = {});
    ~ZUVRelaySignalingClient() override;

    QString appId() const { return m_appId; }
    // The worker thread, on which every callback runs.
    const QThread *callbackThread() const { return &m_thread; }

    void login(const QString &appId, const QString &account, const QString &token, quint32 uid, const QString &deviceId,
        int retryTimeSeconds, int retryCount) override;
    void channelJoin(const QString &channel) override;
    void messageChannelSend(const QString &channel, const QString &text, const QString &messageId) override;
    void messageInstantSend(
        const QString &account, quint32 uid, const QString &text, const QString &messageId) override;
    void logout() override;
    void destroy() override;

    void setOnLoginSuccess(LoginSuccessCallback callback) override;
    void setOnLoginFailed(LoginFailedCallback callback) override;
    void setOnLogout(LogoutCallback callback) override;
    void setOnMessageChannelReceive(ChannelMessageCallback callback) override;
    void setOnMessageInstantReceive(PeerMessageCallback callback) override;
    void setOnMessageSendSuccess(SendSuccessCallback callback) override;
    void setOnMessageSendError(SendErrorCallback callback) override;

private:
    void post(std::function<void(ZUVRelaySignalingWorker &)> work);

    QString m_appId;
    std::shared_ptr<ZUVSignalingCallbacks> m_callbacks;
    QThread m_thread;
    // Lives on m_thread and is deleted there when the thread finishes.
    ZUVRelaySignalingWorker *m_worker = nullptr;
    bool m_destroyed = false;
};
