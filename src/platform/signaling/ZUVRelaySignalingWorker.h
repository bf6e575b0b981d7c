#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>

class ZUVRelayConnection;
class ZUVSignalingCallbacks;

// The signaling session with the relay, living on the client's worker thread: log-in with retries,
// channel joins and sends held back until the log-in succeeds, and the callbacks for what arrives.
class ZUVRelaySignalingWorker : public QObject
{
    Q_OBJECT
public:
    ZUVRelaySignalingWorker(QUrl relayUrl, std::shared_ptr<ZUVSignalingCallbacks> callbacks);
    ~ZUVRelaySignalingWorker() override;

    struct LoginRequest
    {
        QString appId;
        QString account;
        QString token;
        quint32 uid = 0;
        QString deviceId;
        int retryTimeSeconds = 0;
        int retryCount = 0;
    };

    void login(const LoginRequest &request);
    void channelJoin(const QString &channel);
    void messageChannelSend(const QString &channel, const QString &text, const QString &messageId);
    void messageInstantSend(const QString &account, const QString &text, const QString &messageId);
    void logout();
    // Closes the connection; nothing is reported afterwards.
    void shutdown();

private:
    enum class State { LoggedOut, LoggingIn, LoggedIn };

    void attempt();
    void onAttemptFailed(int code);
    void onLoggedIn(const QJsonObject &reply);
    void onConnectionLost();
    void onEvent(const QJsonObject &event);
    // Sends now when logged in; holds the frame back while a log-in is under way.
    void submit(const QJsonObject &frame, const QString &messageId, bool reportsResult);
    void sendNow(const QJsonObject &frame, const QString &messageId, bool reportsResult);
    void reportSendError(const QString &messageId, int code);
    void resetConnection();

    struct HeldFrame
    {
        QJsonObject frame;
        QString messageId;
        bool reportsResult = false;
    };

    QUrl m_relayUrl;
    std::shared_ptr<ZUVSignalingCallbacks> m_callbacks;
    ZUVRelayConnection *m_connection = nullptr;
    State m_state = State::LoggedOut;
    LoginRequest m_login;
    int m_attempts = 0;
    QElapsedTimer m_loginClock;
    QTimer m_retryTimer;
    QList<HeldFrame> m_held;
    bool m_shutDown = false;
};
