#pragma once

#include "SfuKeys.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <optional>

// One participant's connection to the media server through the school: the client's WebSocket on
// one side, a WebSocket of its own to Janus on the other. Every request of the client must carry a
// key the school issued (one room, one uid), and only a participant's own requests on its own
// sessions and handles pass, with the school's Janus tokens in place of the key; the rest is
// answered with a Janus error. Janus's answers and events go back unchanged. Owns the client's
// socket; finished() when either side has gone.
class SfuGatewayConnection : public QObject
{
    Q_OBJECT
public:
    struct Checks
    {
        // Whether the key is still good (not expired, not revoked by a ban).
        std::function<bool(const SfuParticipantKey &)> keyAccepted;
        // The name the room shows for a uid.
        std::function<QString(quint64 uid)> displayName;
    };

    SfuGatewayConnection(QWebSocket *client, const QUrl &janusUrl, const SfuKeys &keys, Checks checks, QObject *parent);
    ~SfuGatewayConnection() override;

    // The uid of the key the connection uses; 0 before its first accepted request.
    quint64 uid() const { return m_key ? m_key->uid : 0; }
    // Ends the participant's Janus sessions and closes both sides.
    void end(const QString &reason);

signals:
    void finished();

private:
    void onClientText(const QString &text);
    void onJanusText(const QString &text);
    // The request to pass on, or nothing when it was refused (the client then has its error).
    std::optional<QJsonObject> admit(QJsonObject request);
    bool acceptKey(const QJsonObject &request);
    void refuse(const QJsonObject &request, int code, const QString &reason);
    void sendToJanus(const QJsonObject &request);
    void destroyJanusSessions();
    void finish();

    QWebSocket *m_client;
    QWebSocket m_janus;
    const SfuKeys &m_keys;
    Checks m_checks;
    std::optional<SfuParticipantKey> m_key;
    QSet<qint64> m_sessions;
    QHash<qint64, qint64> m_handles; // handle -> its session
    QSet<QString> m_pendingCreates; // transactions of session requests
    QHash<QString, qint64> m_pendingAttaches; // transaction -> session
    QList<QByteArray> m_outbox; // requests waiting for the connection to Janus
    bool m_finished = false;
};
