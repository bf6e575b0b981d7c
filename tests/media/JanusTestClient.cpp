/*
 * A blocking test client for Janus's WebSocket API. The constructor opens the socket and waits up
 * to kTimeoutMs for it to connect. From then on, every incoming text frame is parsed and appended
 * to m_received. request sends one message and polls that list for its reply, removing it;
 * anything else stays there for waitForEvent. openVideoRoomHandle must succeed before videoRoom,
 * which sends the session and handle ids it stores.
 */
#include "JanusTestClient.h"

#include "SfuKeys.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>

JanusTestClient::JanusTestClient(QString apiToken, QUrl url)
    : m_apiToken(std::move(apiToken))
{
    // Every frame is queued, claimed or not; text that is not a JSON object is stored as an empty
    // object.
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
        [this](const QString &text) { m_received.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    QNetworkRequest request(url);
    // Janus's WebSocket transport expects this subprotocol.
    request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    m_socket.open(request);
    // A failed connection shows in isConnected().
    (void)QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kTimeoutMs);
}

QUrl JanusTestClient::sfuUrl()
{
    const QString url = qEnvironmentVariable("ZUV_SFU_URL");
    return QUrl(url.isEmpty() ? QStringLiteral("ws://127.0.0.1:8188/") : url);
}

QUrl JanusTestClient::janusUrl()
{
    return QUrl(qEnvironmentVariable("ZUV_JANUS_URL"));
}

std::unique_ptr<JanusTestClient> JanusTestClient::school()
{
    QString error;
    const std::optional<SfuKeys> keys = SfuKeys::fromSecretFile(qEnvironmentVariable("ZUV_SFU_SECRET_FILE"), &error);
    // The token expires 600 s from now; without readable keys it stays empty, and request then
    // sends no token field.
    const QString token = keys ? keys->apiToken(QDateTime::currentSecsSinceEpoch() + 600) : QString();
    return std::make_unique<JanusTestClient>(token, janusUrl());
}

bool JanusTestClient::waitForEvent(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
    // Matching leaves the message in the list, so a later wait can match the same event again.
    return QTest::qWaitFor([&] { return std::any_of(m_received.cbegin(), m_received.cend(), matches); }, timeoutMs);
}

bool JanusTestClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

QJsonObject JanusTestClient::request(QJsonObject message)
{
    // Ids run t1, t2, … per client, so a reply cannot be taken for another request's.
    const QString transaction = QStringLiteral("t%1").arg(m_nextTransaction++);
    message.insert(QStringLiteral("transaction"), transaction);
    if (!m_apiToken.isEmpty())
        message.insert(QStringLiteral("token"), m_apiToken);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));

    QJsonObject answer; // stays empty when nothing comes in time
    (void)QTest::qWaitFor(
        [&] {
            for (qsizetype i = 0; i < m_received.size(); ++i) {
                const QJsonObject &candidate = m_received.at(i);
                if (candidate.value(QLatin1String("transaction")).toString() == transaction
                    && candidate.value(QLatin1String("janus")).toString() != QLatin1String("ack")) {
                    // Taking the reply out keeps it from matching later waits; acks and unrelated
                    // events stay queued.
                    answer = m_received.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        kTimeoutMs);
    return answer;
}

bool JanusTestClient::openVideoRoomHandle(QJsonObject *failure)
{
    const auto refused = [failure](const QJsonObject &answer) {
        if (failure)
            *failure = answer;
        return false;
    };
    const QJsonObject created = request({{QStringLiteral("janus"), QStringLiteral("create")}});
    // A timed-out request gives an empty answer, which also counts as refused, with an empty
    // `failure`.
    if (created.value(QLatin1String("janus")).toString() != QLatin1String("success"))
        return refused(created);
    // The session id is kept even when the following attach fails.
    m_session = created.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
    const QJsonObject attached =
        request({{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("session_id"), m_session},
            {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}});
    if (attached.value(QLatin1String("janus")).toString() != QLatin1String("success"))
        return refused(attached);
    m_handle = attached.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
    return true;
}

QJsonObject JanusTestClient::videoRoom(const QJsonObject &body)
{
    const QJsonObject answer =
        request({{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("session_id"), m_session},
            {QStringLiteral("handle_id"), m_handle}, {QStringLiteral("body"), body}});
    const QJsonObject data =
        answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
    // An "error" answer has no plugindata, so callers then get the whole answer.
    return data.isEmpty() ? answer : data;
}
