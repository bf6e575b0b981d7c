#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;
class RelaySession;

// The real-time relay of the local school: chat rooms and signaling channels over one small
// JSON-over-WebSocket protocol (see PROTOCOL.md). Listens on loopback only.
class RelayServer : public QObject
{
    Q_OBJECT
public:
    enum class Service { Chat, Signaling };
    // Answers whether `token` lets `account` log in to `service`.
    using TokenValidator = std::function<bool(Service service, const QString &account, const QString &token)>;
    // Answers whether `account` may enter the chat room or join the channel `name`.
    using MembershipCheck = std::function<bool(Service service, const QString &account, const QString &name)>;
    // Runs with every ban; returns how many media connections it ended.
    using BanHook = std::function<int(const QString &account)>;

    explicit RelayServer(QObject *parent = nullptr);
    ~RelayServer() override;

    // Without a validator every log-in is refused.
    void setTokenValidator(TokenValidator validator);
    // Without a check every session may enter any room: the relay alone knows no lessons.
    void setMembershipCheck(MembershipCheck check);
    void setBanHook(BanHook hook);
    // The token control requests must carry ("controlToken"); without one every control request
    // over the wire is refused. The member functions below need none.
    void setControlToken(const QString &token);
    // 0 picks a free port. False when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const;

    // Control hook for tests and the scripted teacher. Each returns how many sessions received
    // the text or the event; `asAccount` need not be logged in.
    int sendRoomText(const QString &asAccount, const QString &room, const QString &text);
    int sendChannelText(const QString &asAccount, const QString &channel, const QString &text);
    int sendPeerText(Service service, const QString &asAccount, const QString &toAccount, const QString &text);
    // Removes the account's chat sessions from the room and tells them.
    int kick(const QString &account, const QString &room);
    // Logs every signaling session of the account out with the ban code, and runs the ban hook
    // (its count in `mediaEnded`).
    int ban(const QString &account, int *mediaEnded = nullptr);
    // Closes the connections of the account's sessions (of one service, or of both), as the relay
    // closes a connection it gives up on.
    int drop(const QString &account, std::optional<Service> service);
    // Closes every connection and resets every new one for `downMs`: a restart of the relay as its
    // clients see it. The port stays listening meanwhile, so that no other server on the machine
    // (one picking any free port) takes it. Log-in tokens stay valid.
    void restart(int downMs);

private:
    using Handler = void (RelayServer::*)(RelaySession *, const QJsonObject &);

    void acceptTcpConnections();
    void acceptPendingConnections();
    // Closes connections whose frame has been left unfinished too long.
    void closeStalledSessions();
    // Accounts the frame against the sender's bounds; false when it is refused (or the sender closed).
    bool spendBudget(RelaySession *session, qint64 bytes);
    bool hasControlToken(RelaySession *session, const QJsonObject &frame) const;
    bool mayEnter(RelaySession *session, const QJsonObject &frame, Service service, const QString &name);
    void onTextFrame(RelaySession *session, const QString &text);
    void onBinaryFrame(RelaySession *session, qint64 bytes);
    void dropSession(RelaySession *session);

    void handleLogin(RelaySession *session, const QJsonObject &frame);
    void handleLogout(RelaySession *session, const QJsonObject &frame);
    void handleEnterRoom(RelaySession *session, const QJsonObject &frame);
    void handleExitRoom(RelaySession *session, const QJsonObject &frame);
    void handleRoomText(RelaySession *session, const QJsonObject &frame);
    void handleJoinChannel(RelaySession *session, const QJsonObject &frame);
    void handleChannelText(RelaySession *session, const QJsonObject &frame);
    void handlePeerText(RelaySession *session, const QJsonObject &frame);
    void handleControlSend(RelaySession *session, const QJsonObject &frame);
    void handleControlKick(RelaySession *session, const QJsonObject &frame);
    void handleControlBan(RelaySession *session, const QJsonObject &frame);
    void handleControlDrop(RelaySession *session, const QJsonObject &frame);
    void handleControlRestart(RelaySession *session, const QJsonObject &frame);

    // Sends an error frame and returns false unless the request is from loopback with the control token.
    bool acceptsControl(RelaySession *session, const QJsonObject &frame);
    // Sends an error frame and returns false when the session is not logged in to `service`.
    bool requireService(RelaySession *session, const QJsonObject &frame, Service service);
    // Sends an error frame and returns false when a named text field is missing.
    bool requireFields(RelaySession *session, const QJsonObject &frame, const QStringList &names);

    int deliverToRoom(Service service, const QString &room, const QJsonObject &event, const RelaySession *except);
    int deliverToAccount(Service service, const QString &account, const QJsonObject &event, const RelaySession *except);
    quint32 signalingUidOf(const QString &account) const;

    TokenValidator m_validator;
    MembershipCheck m_membership;
    BanHook m_banHook;
    QString m_controlToken;
    QTcpServer *m_tcpServer = nullptr;
    QWebSocketServer *m_server = nullptr; // upgrades the connections m_tcpServer accepts
    // Every open connection with its peer address. Guarded pointers: the WebSocket layer deletes
    // them (and cuts their signals), so the gone ones are dropped when counting.
    QList<std::pair<QPointer<QTcpSocket>, QHostAddress>> m_transports;
    QTimer m_stallSweep;
    QTimer m_away; // running while a restart keeps the relay away
    QList<RelaySession *> m_sessions;
    quint32 m_nextSignalingUid = 1;
};
