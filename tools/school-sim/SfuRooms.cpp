/*
 * Runs each ensureRoom or kick as a chain of Janus requests over one shared WebSocket, opened on
 * first need: create a session, attach the VideoRoom plugin, do the plugin step, then destroy the
 * session. Each request gets a numbered transaction whose answer handler waits in m_pending; the
 * handlers hold the Attempt alive, and the attempt's own timer ends it after kTimeoutMs. Messages
 * sent before the socket connects wait in m_outbox. When the socket drops, every pending handler
 * receives a made-up error answer, so each chain finishes with a failure.
 */
#include "SfuRooms.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Compared with the plugin's error_code in createRoom's answer.
constexpr int kRoomExistsError = 427; // the VideoRoom's "room already exists"
constexpr int kPublishersPerRoom = 16;

// Only the top-level result; a VideoRoom error can still sit inside the plugin data of a "success"
// answer, which pluginErrorOf reads.
bool isSuccess(const QJsonObject &answer)
{
    return answer.value(QLatin1String("janus")).toString() == QLatin1String("success");
}

QString errorOf(const QJsonObject &answer)
{
    // Gives "reason (code)"; failPending's made-up answers carry code 0.
    const QJsonObject error = answer.value(QLatin1String("error")).toObject();
    return QStringLiteral("%1 (%2)")
        .arg(error.value(QLatin1String("reason")).toString())
        .arg(error.value(QLatin1String("code")).toInt());
}

// The VideoRoom's own error in a plugin answer.
QString pluginErrorOf(const QJsonObject &data)
{
    return QStringLiteral("%1 (%2)")
        .arg(data.value(QLatin1String("error")).toString())
        .arg(data.value(QLatin1String("error_code")).toInt());
}

} // namespace

// One ensureRoom or kick call on its way through the request chain.
struct SfuRooms::Attempt
{
    quint64 room = 0;
    QString description;
    std::function<void(const AttemptPtr &)> pluginStep; // what to ask the attached plugin
    // Becomes null when the context object is destroyed.
    QPointer<QObject> context;
    // Tells "no context given", where done is always called, from "context given and since
    // destroyed", where done is skipped.
    bool hadContext = false;
    Done done;
    QTimer timeout;
    // 0 until Janus has given a session; finish only destroys a non-zero one.
    qint64 session = 0;
    qint64 handle = 0;
    // Set once by finish; every later answer for the attempt is then ignored.
    bool finished = false;
};

SfuRooms::SfuRooms(const QUrl &sfuUrl, SfuKeys keys, QObject *parent)
    : QObject(parent)
    , m_url(sfuUrl)
    , m_keys(std::move(keys))
{
    connect(&m_socket, &QWebSocket::connected, this, &SfuRooms::onConnected);
    connect(&m_socket, &QWebSocket::stateChanged, this, &SfuRooms::onStateChanged);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &SfuRooms::onTextMessage);
}

SfuRooms::~SfuRooms()
{
    // No answer handler may run into a half-destroyed object.
    m_socket.disconnect(this);
    // Pending handlers are dropped unrun, so no done of an unfinished attempt is called.
    m_socket.abort();
}

QJsonObject SfuRooms::createRequest(quint64 room, const QString &description) const
{
    // The room secret comes from the room number, so kickParticipant can rebuild it later without
    // storing it.
    return {
        {QStringLiteral("request"), QStringLiteral("create")},
        {QStringLiteral("admin_key"), m_keys.adminKey()},
        {QStringLiteral("room"), qint64(room)},
        {QStringLiteral("description"), description},
        {QStringLiteral("secret"), m_keys.roomSecret(room)},
        {QStringLiteral("is_private"), true},
        {QStringLiteral("signed_tokens"), true},
        {QStringLiteral("lock_record"), true},
        {QStringLiteral("permanent"), false},
        {QStringLiteral("publishers"), kPublishersPerRoom},
        {QStringLiteral("audiocodec"), QStringLiteral("opus")},
        {QStringLiteral("videocodec"), QStringLiteral("vp8")},
        {QStringLiteral("audiolevel_ext"), true},
        {QStringLiteral("notify_joining"), true},
        {QStringLiteral("fir_freq"), 10},
    };
}

void SfuRooms::ensureRoom(quint64 room, const QString &description, QObject *context, Done done)
{
    start(
        room, context, std::move(done), [this](const AttemptPtr &attempt) { askWhetherRoomExists(attempt); },
        description);
}

void SfuRooms::kick(quint64 room, quint64 id, QObject *context, Done done)
{
    // The publisher id travels in the captured plugin step; kick has no description.
    start(room, context, std::move(done), [this, id](const AttemptPtr &attempt) { kickParticipant(attempt, id); });
}

void SfuRooms::start(
    quint64 room, QObject *context, Done done, std::function<void(const AttemptPtr &)> pluginStep, QString description)
{
    // Shared, because each waiting answer handler keeps a copy; once the last one is answered or
    // dropped, the attempt and its timer go.
    auto attempt = std::make_shared<Attempt>();
    attempt->room = room;
    attempt->description = std::move(description);
    attempt->pluginStep = std::move(pluginStep);
    attempt->context = context;
    attempt->hadContext = context != nullptr;
    attempt->done = std::move(done);
    attempt->timeout.setSingleShot(true);
    // Weak: the attempt owns the timer. The pending answers hold the attempt until it is over.
    connect(&attempt->timeout, &QTimer::timeout, this, [this, weak = std::weak_ptr<Attempt>(attempt)] {
        if (const AttemptPtr current = weak.lock())
            finish(current, false, QStringLiteral("the SFU did not answer within %1 ms").arg(kTimeoutMs));
        // A connection stuck in its handshake would hold every later request: the next one starts afresh.
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            m_socket.abort();
    });
    attempt->timeout.start(kTimeoutMs);
    openSession(attempt);
}

void SfuRooms::openSession(const AttemptPtr &attempt)
{
    send({{QStringLiteral("janus"), QStringLiteral("create")}}, [this, attempt](const QJsonObject &answer) {
        const bool ok = isSuccess(answer);
        // Read before the check: toInteger gives 0 when the answer has no id.
        const qint64 session = answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
        if (attempt->finished) {
            // Timed out meanwhile: the late session is of no use.
            if (ok)
                send({{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("session_id"), session}});
            return;
        }
        if (!ok)
            return finish(attempt, false, QStringLiteral("no session: ") + errorOf(answer));
        attempt->session = session;
        attachPlugin(attempt);
    });
}

void SfuRooms::attachPlugin(const AttemptPtr &attempt)
{
    const QJsonObject attach {{QStringLiteral("janus"), QStringLiteral("attach")},
        {QStringLiteral("session_id"), attempt->session}, {QStringLiteral("plugin"), QLatin1String(SfuKeys::kPlugin)}};
    send(attach, [this, attempt](const QJsonObject &answer) {
        if (attempt->finished)
            return;
        if (!isSuccess(answer))
            return finish(attempt, false, QStringLiteral("no plugin handle: ") + errorOf(answer));
        // The plugin handle that sendToPlugin addresses along with the session.
        attempt->handle = answer.value(QLatin1String("data")).toObject().value(QLatin1String("id")).toInteger();
        // askWhetherRoomExists for ensureRoom, kickParticipant for kick.
        attempt->pluginStep(attempt);
    });
}

// Asked first so that Janus's log does not fill with "room already exists" errors.
void SfuRooms::askWhetherRoomExists(const AttemptPtr &attempt)
{
    const QJsonObject exists {
        {QStringLiteral("request"), QStringLiteral("exists")}, {QStringLiteral("room"), qint64(attempt->room)}};
    sendToPlugin(attempt, exists, [this, attempt](const QJsonObject &data) {
        // An answer without "exists" reads as false and leads to a create.
        if (data.value(QLatin1String("exists")).toBool())
            return finish(attempt, true, {});
        createRoom(attempt);
    });
}

void SfuRooms::createRoom(const AttemptPtr &attempt)
{
    // Reached only after "exists" said no.
    sendToPlugin(attempt, createRequest(attempt->room, attempt->description), [this, attempt](const QJsonObject &data) {
        // Made meanwhile by another join room: just as good.
        if (data.value(QLatin1String("videoroom")).toString() == QLatin1String("created")
            || data.value(QLatin1String("error_code")).toInt() == kRoomExistsError)
            return finish(attempt, true, {});
        finish(attempt, false, QStringLiteral("room not created: ") + pluginErrorOf(data));
    });
}

void SfuRooms::kickParticipant(const AttemptPtr &attempt, quint64 id)
{
    // Kicking needs the room's secret; `id` is the publisher id as a JSON number.
    const QJsonObject kick {{QStringLiteral("request"), QStringLiteral("kick")},
        {QStringLiteral("room"), qint64(attempt->room)}, {QStringLiteral("secret"), m_keys.roomSecret(attempt->room)},
        {QStringLiteral("id"), qint64(id)}};
    sendToPlugin(attempt, kick, [this, attempt](const QJsonObject &data) {
        if (data.value(QLatin1String("videoroom")).toString() == QLatin1String("success"))
            return finish(attempt, true, {});
        finish(attempt, false, QStringLiteral("not kicked: ") + pluginErrorOf(data));
    });
}

void SfuRooms::sendToPlugin(
    const AttemptPtr &attempt, const QJsonObject &body, std::function<void(const QJsonObject &data)> onData)
{
    // The body goes to the plugin wrapped in a Janus "message" naming the session and handle.
    const QJsonObject message {{QStringLiteral("janus"), QStringLiteral("message")},
        {QStringLiteral("session_id"), attempt->session}, {QStringLiteral("handle_id"), attempt->handle},
        {QStringLiteral("body"), body}};
    send(message, [this, attempt, onData = std::move(onData)](const QJsonObject &answer) {
        if (attempt->finished)
            return;
        // Covers Janus's own errors and failPending's made-up answers alike.
        if (!isSuccess(answer))
            return finish(attempt, false, QStringLiteral("the VideoRoom did not answer: ") + errorOf(answer));
        // A missing plugindata or data gives an empty object to the step.
        onData(answer.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject());
    });
}

void SfuRooms::finish(const AttemptPtr &attempt, bool ok, const QString &error)
{
    if (attempt->finished)
        return;
    attempt->finished = true;
    // Stopped, so the timer cannot call finish again; the guard above would stop it anyway.
    attempt->timeout.stop();
    // Only on a live connection: send would otherwise queue the destroy and open a socket just for
    // a session that is of no use.
    if (attempt->session != 0 && m_socket.state() == QAbstractSocket::ConnectedState)
        send({{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("session_id"), attempt->session}});
    // Called at most once per attempt, because the finished flag is already set.
    if (attempt->context || !attempt->hadContext)
        attempt->done(ok, error);
}

void SfuRooms::send(QJsonObject message, AnswerHandler onAnswer)
{
    // Numbers start at 1 and are unique within this object, so each answer finds its own handler.
    const QString transaction = QString::number(m_nextTransaction++);
    message.insert(QStringLiteral("transaction"), transaction);
    message.insert(
        QStringLiteral("token"), m_keys.apiToken(QDateTime::currentSecsSinceEpoch() + SfuKeys::kKeyLifetimeSeconds));
    // Fire-and-forget messages such as destroy take no place in m_pending.
    if (onAnswer)
        m_pending.insert(transaction, std::move(onAnswer));
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendTextMessage(QString::fromUtf8(text));
        return;
    }
    m_outbox.append(text);
    // Queued messages go out in order from onConnected, or are dropped by failPending when the
    // connection fails.
    connectIfNeeded();
}

void SfuRooms::connectIfNeeded()
{
    // A socket that is connecting or closing is left alone; the outbox waits for it.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    QNetworkRequest request(m_url);
    // Janus's WebSocket transport expects this subprotocol.
    request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    m_socket.open(request);
}

void SfuRooms::onConnected()
{
    // Taken out first, so the outbox is empty while its messages go out, in the order they were
    // queued.
    const QList<QByteArray> outbox = std::exchange(m_outbox, {});
    for (const QByteArray &text : outbox)
        m_socket.sendTextMessage(QString::fromUtf8(text));
}

void SfuRooms::onStateChanged(QAbstractSocket::SocketState state)
{
    if (state != QAbstractSocket::UnconnectedState)
        return;
    // Read now, while the error string still describes this failure.
    const QString reason = m_socket.errorString();
    // Deferred: a handler may start the next request, which must not reopen the socket from
    // inside its own state change.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            failPending(QStringLiteral("no connection to the SFU at %1: %2").arg(m_url.toString(), reason));
        },
        Qt::QueuedConnection);
}

void SfuRooms::onTextMessage(const QString &text)
{
    // Text that is not a JSON object gives an empty object, whose empty transaction matches no
    // handler.
    const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = answer.value(QLatin1String("janus")).toString();
    // An "ack" only says that an asynchronous request arrived; the answer follows.
    if (type == QLatin1String("ack"))
        return;
    // take removes the handler, so each runs at most once; events and answers for unknown
    // transactions are ignored.
    const AnswerHandler handler = m_pending.take(answer.value(QLatin1String("transaction")).toString());
    if (handler)
        handler(answer);
}

void SfuRooms::failPending(const QString &error)
{
    // Queued messages are never sent; their handlers, if any, get the failure below.
    m_outbox.clear();
    // Swapped out first, so requests started by these handlers land in a fresh m_pending and are
    // not failed by this loop.
    const QHash<QString, AnswerHandler> pending = std::exchange(m_pending, {});
    QJsonObject failure {{QStringLiteral("janus"), QStringLiteral("error")},
        {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), 0}, {QStringLiteral("reason"), error}}}};
    for (const AnswerHandler &handler : pending)
        handler(failure);
}
