#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <functional>

// One connection to the school's relay (tools/school-sim/PROTOCOL.md): requests with their
// answers, and the events the relay sends.
class RelayLink : public QObject
{
    Q_OBJECT

public:
    // The relay's answer: {"op": "ok", ...} or {"op": "error", "code", "message"}.
    using Answered = std::function<void(const QJsonObject &answer)>;

    explicit RelayLink(const QUrl &relayUrl, QObject *parent = nullptr);
    ~RelayLink() override;

    // Sends the request (once connected); `answered` gets its answer, or an error answer with
    // code 0 when the connection ends first.
    void request(QJsonObject request, Answered answered = {});

    static bool isOk(const QJsonObject &answer);
    // "<code> <message>" of an error answer.
    static QString errorText(const QJsonObject &answer);

signals:
    void event(const QJsonObject &event);

private:
    void onTextMessage(const QString &text);
    void failPending(const QString &reason);

    QUrl m_url;
    QWebSocket m_socket;
    QList<QString> m_outbox; // requests waiting for the connection
    QHash<qint64, Answered> m_pending; // by seq
    qint64 m_nextSeq = 1;
};
