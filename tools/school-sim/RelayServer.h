#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The real-time relay of the local school: chat rooms and signaling channels over one small
// JSON-over-WebSocket protocol (see PROTOCOL.md). Listens on loopback only.
class RelayServer : public QObject
{
    Q_OBJECT
public:
    enum class Service { Chat, Signaling };
    // Answers whether `token` lets `account` log in to `service`.
    using TokenValidator = std::function<bool(Service service, const QString &account, const QString &token)>;

    explicit RelayServer(QObject *parent = nullptr);
    ~RelayServer() override;

    void setTokenValidator(TokenValidator validator);
    // 0 picks a free port. False when the port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const;

private:
    TokenValidator m_validator;
    class QWebSocketServer *m_server = nullptr;
};
