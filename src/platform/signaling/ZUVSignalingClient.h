#pragma once

#include <QString>

#include <functional>
#include <memory>

// The real-time signaling client: log-in, channels and peer text. Every callback arrives on the
// client's own worker thread, never on the caller's; whoever needs the GUI thread hops there.
// Operations may be called from any thread and are carried out on the worker thread in call order.
class ZUVSignalingClient
{
public:
    // Log-out codes; 103 means the server banned the account.
    enum LogoutCode { LogoutOwnRequest = 101, LogoutConnectionLost = 102, LogoutBanned = 103 };
    // Error code of a log-in that could not reach the relay within its retries.
    static constexpr int ErrorUnreachable = 1;
    // Error code of a log-in the relay refused: the token or the account is no longer valid.
    static constexpr int ErrorLoginRefused = 401;
    // Error code of a send that was issued before a log-in that then failed.
    static constexpr int ErrorNotLoggedIn = 409;

    using LoginSuccessCallback = std::function<void(quint32 uid, int connectionId)>;
    using LoginFailedCallback = std::function<void(int errorCode)>;
    using LogoutCallback = std::function<void(int code)>;
    using ChannelMessageCallback =
        std::function<void(const QString &channel, const QString &account, quint32 uid, const QString &text)>;
    using PeerMessageCallback = std::function<void(const QString &account, quint32 uid, const QString &text)>;
    using SendSuccessCallback = std::function<void(const QString &messageId)>;
    using SendErrorCallback = std::function<void(const QString &messageId, int errorCode)>;

    virtual ~ZUVSignalingClient() = default;

    // The implementation that talks to the relay; media are not part of it.
    static std::unique_ptr<ZUVSignalingClient> create(const QString &appId);

    // Channel joins and sends issued before the log-in succeeds wait for it.
    virtual void login(const QString &appId, const QString &account, const QString &token, quint32 uid,
        const QString &deviceId, int retryTimeSeconds, int retryCount) = 0;
    virtual void channelJoin(const QString &channel) = 0;
    virtual void messageChannelSend(const QString &channel, const QString &text, const QString &messageId) = 0;
    virtual void messageInstantSend(
        const QString &account, quint32 uid, const QString &text, const QString &messageId) = 0;
    virtual void logout() = 0;
    // Ends the session and the worker thread; no callback runs once this returns.
    virtual void destroy() = 0;

    // Callbacks replace earlier ones and may be set at any time, from any thread.
    virtual void setOnLoginSuccess(LoginSuccessCallback callback) = 0;
    virtual void setOnLoginFailed(LoginFailedCallback callback) = 0;
    virtual void setOnLogout(LogoutCallback callback) = 0;
    virtual void setOnMessageChannelReceive(ChannelMessageCallback callback) = 0;
    virtual void setOnMessageInstantReceive(PeerMessageCallback callback) = 0;
    virtual void setOnMessageSendSuccess(SendSuccessCallback callback) = 0;
    virtual void setOnMessageSendError(SendErrorCallback callback) = 0;
};
