/*
 * Serves the simulated school over HTTP by routing each request on its path: test-control requests
 * under __sim/, static pages for non-POST requests at the root or under pages/, and everything
 * else as an API operation answered by SchoolApi. Operation requests are recorded into m_requests,
 * answered, then altered by whatever SimFault m_knobs.take returns for that path, and finally
 * written by send, possibly after the fault's delay and after the join-room gate runs. Answers
 * travel as Reply values (status, content type, body) and become bytes only in send, which writes
 * a plain HTTP/1.1 response itself. The control endpoints read and clear the same request record
 * and knob table that the operation path uses.
 */
#include "SchoolHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// Paths are compared without their leading slash (see handleRequest), so "/__sim/knobs" is matched
// as "__sim/knobs".
const QLatin1String kControlPrefix("__sim/");
const QLatin1String kPagesPrefix("pages/");

// Case-insensitive linear search; the first matching header wins, and an absent header gives an
// empty array that callers compare or test as "no value".
QByteArray headerValue(const QHttpServerRequest &request, const char *name)
{
    const auto headers = request.headers();
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Used only for the log line and the request record; any method outside these seven shows as
// OTHER.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

// Reason phrase for the status line written by send; a status not listed here, such as one a knob
// sets, still goes out with the generic word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Each decoded parameter becomes one member of the object stored in the request record.
QJsonObject toJson(const SchoolApi::Parameters &parameters)
{
    QJsonObject object;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

SchoolHttpServer::SchoolHttpServer(SchoolApi *api, const QDir &pagesDir, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_api(api)
    , m_pagesDir(pagesDir)
{ }

// Splits on '&' before decoding, so an encoded %26 stays inside its value, and turns '+' into a
// blank before percent-decoding, so %2B still gives a literal '+'. A pair without '=' gets an
// empty value and empty pairs are skipped, e.g. "a=1&&b" -> {a: "1", b: ""}.
SchoolApi::Parameters SchoolHttpServer::parseForm(const QByteArray &body)
{
    SchoolApi::Parameters parameters;
    const QList<QByteArray> pairs = body.split('&');
    for (QByteArray pair : pairs) {
        if (pair.isEmpty())
            continue;
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        parameters.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return parameters;
}

bool SchoolHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Drops the leading '/', so "/" becomes the empty path, which is served as index.html below.
    const QString path = request.url().path().mid(1);
    // Only an explicit "Connection: close" makes send close the socket after answering; otherwise
    // the connection stays open for more requests.
    const bool closeAfter = headerValue(request, "connection").compare("close", Qt::CaseInsensitive) == 0;

    // Control requests skip the request record, the log line and the knobs, so tests can inspect
    // and reset state without disturbing it.
    if (path.startsWith(kControlPrefix)) {
        send(socket, handleControl(request, path), closeAfter);
        return true;
    }

    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    const QString method = methodName(request.method());
    // POST parameters come from the body and every other method's from the query string; the query
    // is taken fully encoded so parseForm decodes it exactly once.
    const SchoolApi::Parameters parameters =
        parseForm(isPost ? request.body() : request.url().query(QUrl::FullyEncoded).toUtf8());
    record(method, path, parameters);

    // A POST to the root or under pages/ does not get a page; it falls through to handleOperation
    // like any other path.
    if (!isPost && (path.isEmpty() || path.startsWith(kPagesPrefix))) {
        // Strips "pages/" so servePage gets a path relative to the pages folder, e.g.
        // "/pages/css/a.css" -> "css/a.css".
        const Reply page = servePage(path.isEmpty() ? QStringLiteral("index.html") : path.mid(kPagesPrefix.size()));
        logExchange(method, path, page);
        send(socket, page, closeAfter);
        return true;
    }

    // The fault is taken before the operation runs, so the operation still takes full effect and
    // only its reply is changed or delayed.
    const SimFault fault = m_knobs.take(path);
    const Reply answer = handleOperation(request, path, parameters);
    const Reply reply = distort(answer, fault);
    logExchange(method, path, reply, fault);
    // The socket is the context of every later step: when the client gives up and the socket goes,
    // nothing is sent.
    QPointer<QTcpSocket> target(socket);
    // Holds its own copy of the reply; with no delay it sends at once, otherwise a single-shot
    // timer bound to the socket sends later and never fires if the socket is destroyed first.
    const auto deliver = [target, reply, closeAfter, delayMs = fault.delayMs] {
        if (!target)
            return;
        if (delayMs <= 0)
            return send(target, reply, closeAfter);
        QTimer::singleShot(delayMs, target, [target, reply, closeAfter] {
            if (target)
                send(target, reply, closeAfter);
        });
    };
    // Uses the undistorted answer, so a knob that rewrites state does not keep the gate from
    // running: a join counts when the answer is HTTP 200 and its state equals SchoolApi::Success.
    const bool joinedRoom = SchoolApi::isJoinRoom(path) && answer.status == 200
        && QJsonDocument::fromJson(answer.body).object().value(QLatin1String("state")).toInteger()
            == SchoolApi::Success;
    // With a gate set, the reply waits until the gate calls deliver; the socket is handed over as
    // context so the gate's work can end with the connection.
    if (m_joinRoomGate && joinedRoom)
        m_joinRoomGate(parameters.value(QStringLiteral("lessonId")), socket, deliver);
    else
        deliver();
    return true;
}

void SchoolHttpServer::setJoinRoomGate(JoinRoomGate gate)
{
    m_joinRoomGate = std::move(gate);
}

void SchoolHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest answers everything; this only runs if that ever changes.
    send(socket,
        jsonReply(
            QJsonDocument(SchoolApi::failure(SchoolApi::UnknownOperation, QStringLiteral("接口不存在")).envelope), 404),
        true);
    Q_UNUSED(request);
}

// Applies a fault in a fixed order: status, then a non-JSON body (which ends the work), then state
// and message, then state as text, then wrapping in an array. E.g. state 0 with stateAsText on
// {"state":1,"data":{...}} removes data and leaves state as the string "0".
SchoolHttpServer::Reply SchoolHttpServer::distort(Reply reply, const SimFault &fault)
{
    if (fault.httpStatus != 0)
        reply.status = fault.httpStatus;
    // The HTML body replaces the content entirely but keeps the status, which may already have
    // been changed above.
    if (fault.body == SimFault::Body::NotJson) {
        reply.contentType = "text/html; charset=utf-8";
        reply.body = QStringLiteral("<html><body><h1>网关错误</h1><p>这不是 JSON。</p></body></html>").toUtf8();
        return reply;
    }
    // A body that is not a JSON object gives an empty envelope; if nothing below changes it, the
    // original reply goes out untouched.
    QJsonObject envelope = QJsonDocument::fromJson(reply.body).object();
    const bool rewritten = fault.state || fault.message;
    if (fault.state) {
        envelope.insert(QStringLiteral("state"), *fault.state);
        // Only state 1 keeps the data member; any other fault state removes it.
        if (*fault.state != 1)
            envelope.remove(QStringLiteral("data"));
    }
    if (fault.message)
        envelope.insert(QStringLiteral("message"), *fault.message);
    // Rewrites whichever state the envelope now holds, fault-given or original, as decimal text,
    // e.g. 1 -> "1".
    if (fault.stateAsText)
        envelope.insert(QStringLiteral("state"), QString::number(envelope.value(QLatin1String("state")).toInteger()));
    if (fault.body == SimFault::Body::JsonList)
        return jsonReply(QJsonDocument(QJsonArray {envelope}), reply.status);
    // The body is rebuilt only when the envelope changed, so a status-only or delay-only fault
    // keeps the original bytes and content type.
    if (fault.stateAsText || rewritten)
        return jsonReply(QJsonDocument(envelope), reply.status);
    return reply;
}

// The home-lessons path is answered from its token parameter alone, and paths that isOperation
// rejects go to SchoolApi::handle with no method or content-type check; real operations must be
// POSTs, and a non-empty body must be declared form-encoded.
SchoolHttpServer::Reply SchoolHttpServer::handleOperation(
    const QHttpServerRequest &request, const QString &path, const SchoolApi::Parameters &parameters)
{
    if (path == QLatin1String(SchoolApi::kHomeLessonsPath)) {
        const ApiAnswer answer = m_api->homeLessons(parameters.value(QStringLiteral("token")));
        return jsonReply(QJsonDocument(answer.envelope), answer.httpStatus);
    }
    if (!SchoolApi::isOperation(path)) {
        const ApiAnswer answer = m_api->handle(path, parameters);
        return jsonReply(QJsonDocument(answer.envelope), answer.httpStatus);
    }
    if (request.method() != QHttpServerRequest::Method::Post) {
        return jsonReply(
            QJsonDocument(SchoolApi::failure(SchoolApi::WrongMethod, QStringLiteral("请使用 POST 请求")).envelope),
            405);
    }
    const QByteArray contentType = headerValue(request, "content-type").trimmed().toLower();
    // An empty body passes whatever its content type; the header is trimmed and lower-cased first,
    // so "Application/X-WWW-Form-Urlencoded; charset=UTF-8" is accepted.
    if (!request.body().isEmpty() && !contentType.startsWith("application/x-www-form-urlencoded")) {
        const ApiAnswer answer = SchoolApi::failure(
            SchoolApi::BadRequestFormat, QStringLiteral("请求格式错误：需要 application/x-www-form-urlencoded 表单"));
        return jsonReply(QJsonDocument(answer.envelope), answer.httpStatus);
    }
    const ApiAnswer answer = m_api->handle(path, parameters);
    return jsonReply(QJsonDocument(answer.envelope), answer.httpStatus);
}

// Each control endpoint answers one method only; any other pairing, including the right path with
// the wrong method, gets a 404 with state 0.
SchoolHttpServer::Reply SchoolHttpServer::handleControl(const QHttpServerRequest &request, const QString &path)
{
    const bool isPost = request.method() == QHttpServerRequest::Method::Post;
    const auto result = [](bool ok, const QString &message) {
        return jsonReply(
            QJsonDocument(QJsonObject {{QStringLiteral("state"), ok ? 1 : 0}, {QStringLiteral("message"), message}}),
            ok ? 200 : 400);
    };
    if (path == QLatin1String("__sim/requests") && !isPost)
        return jsonReply(QJsonDocument(m_requests));
    // Clears both the knobs and the record, so a test starts from an empty state.
    if (path == QLatin1String("__sim/reset") && isPost) {
        m_knobs.clear();
        m_requests = {};
        return result(true, QStringLiteral("reset"));
    }
    if (path == QLatin1String("__sim/knobs") && isPost) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return result(false, QStringLiteral("knobs are not JSON: %1").arg(parseError.errorString()));
        QString error;
        // Whether the array or object is valid is left to SimKnobs::set, whose error text becomes
        // the 400 message.
        const QJsonValue knobs = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        if (!m_knobs.set(knobs, &error))
            return result(false, error);
        return result(true, QStringLiteral("knobs set"));
    }
    Reply reply =
        result(false, QStringLiteral("unknown control request: %1 /%2").arg(methodName(request.method()), path));
    // The result helper gives 400 on failure; an unknown control request is raised to 404 here.
    reply.status = 404;
    return reply;
}

SchoolHttpServer::Reply SchoolHttpServer::servePage(const QString &relativePath) const
{
    Reply notFound {404, "text/plain; charset=utf-8", QStringLiteral("页面不存在").toUtf8()};
    // Only files inside the pages folder: no "..", no links leading out of it.
    const QString cleaned = QDir::cleanPath(relativePath);
    // cleanPath folds "a/../.." to "..", so a path climbing out of the folder is caught by the
    // ".." prefix test.
    if (cleaned.isEmpty() || cleaned.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(cleaned))
        return notFound;
    const QFileInfo file(m_pagesDir.filePath(cleaned));
    const QString root = m_pagesDir.canonicalPath();
    // The canonical path resolves symbolic links, so a link inside the folder pointing elsewhere
    // fails the prefix test; a pages folder that does not exist gives an empty root and refuses
    // every file.
    if (!file.isFile() || root.isEmpty() || !file.canonicalFilePath().startsWith(root + QLatin1Char('/')))
        return notFound;
    QFile content(file.filePath());
    if (!content.open(QIODevice::ReadOnly))
        return notFound;

    // The type comes from the file extension only; text types and JavaScript get an explicit UTF-8
    // charset.
    QByteArray contentType = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toLatin1();
    if (contentType.startsWith("text/") || contentType == "application/javascript")
        contentType += "; charset=utf-8";
    return {200, contentType, content.readAll()};
}

void SchoolHttpServer::logExchange(
    const QString &method, const QString &path, const Reply &reply, const SimFault &fault)
{
    // One line per request, for whoever runs the server by hand; parameters stay out (passwords, tokens).
    QString line = QStringLiteral("school-sim: %1 /%2 -> HTTP %3").arg(method, path).arg(reply.status);
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (document.isObject() && document.object().contains(QLatin1String("state")))
        line +=
            QStringLiteral(", state %1").arg(document.object().value(QLatin1String("state")).toVariant().toString());
    // Adds a knob note when a fault applied, e.g. "school-sim: POST /x -> HTTP 200, state 1 (knob,
    // 300 ms late)".
    if (!fault.isNone())
        line += QStringLiteral(" (knob%1)")
                    .arg(fault.delayMs > 0 ? QStringLiteral(", %1 ms late").arg(fault.delayMs) : QString());
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

void SchoolHttpServer::record(const QString &method, const QString &path, const SchoolApi::Parameters &parameters)
{
    // The record grows with every non-control request until a reset clears it.
    m_requests.append(QJsonObject {{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("parameters"), toJson(parameters)}});
}

SchoolHttpServer::Reply SchoolHttpServer::jsonReply(const QJsonDocument &document, int status)
{
    return {status, "application/json; charset=utf-8", document.toJson(QJsonDocument::Compact)};
}

// Writes the response by hand: status line, Content-Type and Content-Length (left out for 204),
// Cache-Control: no-store, and Connection: close when asked; a 200 with a 17-byte body sends
// "Content-Length: 17".
void SchoolHttpServer::send(QTcpSocket *socket, const Reply &reply, bool closeAfter)
{
    // A 204 answer (a knob's "httpStatus") has no content: a body after it would be read as the
    // start of the next answer on the connection.
    const bool noContent = reply.status == 204;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!noContent) {
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    head += "Cache-Control: no-store\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    // For 204 only the head is written, so any body the reply carries is dropped.
    socket->write(noContent ? head : head + reply.body);
    // disconnectFromHost closes only after the bytes written above have been sent.
    if (closeAfter)
        socket->disconnectFromHost();
}
