#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

// One raw connection to the school server's relay for tests: requests answered by "seq", and
// every frame the relay sent kept in order.
class RelayTestLink
{
public:
    static constexpr int kTimeoutMs = 5000;

    explicit RelayTestLink(const QUrl &url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
            [this](const QString &text) { m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        m_socket.open(url);
        (void)QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kTimeoutMs);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QWebSocket &socket() { return m_socket; }
    const QList<QJsonObject> &frames() const { return m_frames; }

    void send(const QJsonObject &frame)
    {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // The answer ("ok" or "error") to `frame`; empty when none came within kTimeoutMs.
    QJsonObject request(QJsonObject frame)
    {
        const int seq = m_nextSeq++;
        frame.insert(QStringLiteral("seq"), seq);
        send(frame);
        QJsonObject answer;
        (void)QTest::qWaitFor(
            [&] {
                for (const QJsonObject &f : std::as_const(m_frames)) {
                    if (f.value(QLatin1String("seq")).toInt(-1) == seq) {
                        answer = f;
                        return true;
                    }
                }
                return false;
            },
            kTimeoutMs);
        return answer;
    }

    // Logs in with the join-room answer's token of `service` ("chat": "yunXinToken", "signaling":
    // "signaling_key") and enters `room` (chat room or channel); the answer of the entering.
    QJsonObject logInAndEnter(
        const QString &service, const QString &account, const QJsonObject &joinRoom, const QString &room)
    {
        const bool chat = service == QLatin1String("chat");
        const QJsonObject login = request({{"op", "login"}, {"service", service}, {"account", account},
            {"token", joinRoom.value(chat ? "yunXinToken" : "signaling_key").toString()}});
        if (login.value(QLatin1String("op")).toString() != QLatin1String("ok"))
            return login;
        return request(chat ? QJsonObject {{"op", "enterRoom"}, {"room", room}}
                            : QJsonObject {{"op", "joinChannel"}, {"channel", room}});
    }

    // How many frames with this "op" arrived so far.
    int count(const QString &op) const
    {
        return int(std::count_if(m_frames.cbegin(), m_frames.cend(),
            [&op](const QJsonObject &f) { return f.value(QLatin1String("op")).toString() == op; }));
    }

    static bool isOk(const QJsonObject &answer) { return answer.value(QLatin1String("op")).toString() == "ok"; }
    static int errorCode(const QJsonObject &answer) { return answer.value(QLatin1String("code")).toInt(); }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    int m_nextSeq = 1;
};
