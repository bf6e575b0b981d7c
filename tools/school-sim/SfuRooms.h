#pragma once

#include "SfuKeys.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <memory>

// Makes sure a lesson's room exists on the class's media server (Janus VideoRoom) before the
// school server hands out keys for it, and removes participants from rooms. Talks to Janus over
// its WebSocket API with a short-lived session per request: create the session, attach the
// VideoRoom plugin, ask whether the room exists and "create" it if not (or "kick" the
// participant), destroy the session.
class SfuRooms : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;

    // `ok` false: the room may not exist; `error` says why.
    using Done = std::function<void(bool ok, const QString &error)>;

    SfuRooms(const QUrl &sfuUrl, SfuKeys keys, QObject *parent = nullptr);
    ~SfuRooms() override;

    // Calls `done` once, on this thread, when the room exists or at the latest after kTimeoutMs.
    // When `context` is gone by then, nothing is called.
    void ensureRoom(quint64 room, const QString &description, QObject *context, Done done);

    // Removes the participant `id` (a publisher id) from `room`: its media connection ends and the
    // others see it leave. Calls `done` as ensureRoom does; not ok when it is not in the room.
    void kick(quint64 room, quint64 id, QObject *context, Done done);

    // The VideoRoom "create" request for `room`: signed tokens, a room secret, private, recording
    // only with the secret, up to 16 publishers, VP8 and Opus.
    QJsonObject createRequest(quint64 room, const QString &description) const;

private:
    struct Attempt;
    using AttemptPtr = std::shared_ptr<Attempt>;
    using AnswerHandler = std::function<void(const QJsonObject &answer)>;

    // Starts a request chain whose plugin step is `pluginStep`.
    void start(quint64 room, QObject *context, Done done, std::function<void(const AttemptPtr &)> pluginStep,
        QString description = {});
    // The steps of a request chain, each going on to the next or finishing.
    void openSession(const AttemptPtr &attempt);
    void attachPlugin(const AttemptPtr &attempt);
    void askWhetherRoomExists(const AttemptPtr &attempt);
    void createRoom(const AttemptPtr &attempt);
    void kickParticipant(const AttemptPtr &attempt, quint64 id);
    void sendToPlugin(
        const AttemptPtr &attempt, const QJsonObject &body, std::function<void(const QJsonObject &data)> onData);
    // Ends the attempt once: destroys its session and reports to its caller.
    void finish(const AttemptPtr &attempt, bool ok, const QString &error);

    void send(QJsonObject message, AnswerHandler onAnswer = {});
    void connectIfNeeded();
    void onConnected();
    void onStateChanged(QAbstractSocket::SocketState state);
    void onTextMessage(const QString &text);
    void failPending(const QString &error);

    QUrl m_url;
    SfuKeys m_keys;
    QWebSocket m_socket;
    QList<QByteArray> m_outbox; // messages waiting for the connection
    QHash<QString, AnswerHandler> m_pending; // by transaction
    quint64 m_nextTransaction = 1;
};
