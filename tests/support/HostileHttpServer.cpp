/*
 * Serves canned answers over raw TCP. Each accepted socket gets a Connection record, and its bytes
 * pile up until the head and the declared body are in. The request is then recorded and answered
 * once. A queued one-off answer wins over the standing mode; the answer methods only set members
 * that respond reads when it answers. Drip-fed and oversized answers keep writing after respond
 * returns, driven by a timer or by bytesWritten, and a socket's record goes when the socket is
 * destroyed.
 */
#include "support/HostileHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray statusLine(int status)
{
    // Any status other than 200 below 400 is called Redirect and 400 or above Error, so 307 gives
    // "HTTP/1.1 307 Redirect".
    const char *reason = status == 200 ? "OK" : status < 400 ? "Redirect" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
}

} // namespace

HostileHttpServer::HostileHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &HostileHttpServer::onNewConnection);
}

HostileHttpServer::~HostileHttpServer() = default;

bool HostileHttpServer::listen(const QHostAddress &address)
{
    // Port 0 lets the system pick a free port, which baseUrl reads back through serverPort.
    return m_server.listen(address, 0);
}

QUrl HostileHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://%1:%2/").arg(m_server.serverAddress().toString()).arg(m_server.serverPort()));
}

void HostileHttpServer::answerRaw(const QByteArray &response)
{
    m_mode = Mode::Raw;
    m_raw = response;
}

QByteArray HostileHttpServer::response(int status, const QByteArray &body, const QByteArray &contentType)
{
    // With Connection: close and the disconnect after writing, each connection carries exactly one
    // request and one answer.
    return statusLine(status) + "Content-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void HostileHttpServer::answer(int status, const QByteArray &body, const QByteArray &contentType)
{
    answerRaw(response(status, body, contentType));
}

void HostileHttpServer::answerDripFed(int intervalMs)
{
    m_mode = Mode::DripFed;
    m_dripIntervalMs = intervalMs;
    // Declares far more than it will ever send in the time a test waits.
    m_raw =
        statusLine(200) + "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, ' ');
}

void HostileHttpServer::answerOversized(qint64 bodyBytes, bool declareLength)
{
    m_mode = Mode::Oversized;
    m_oversizedBytes = bodyBytes;
    m_declareLength = declareLength;
}

void HostileHttpServer::answerRedirect(const QUrl &location, int status)
{
    answerRaw(statusLine(status) + "Location: " + location.toEncoded()
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void HostileHttpServer::answerNothingAndClose()
{
    m_mode = Mode::Close;
}

void HostileHttpServer::answerNever()
{
    m_mode = Mode::Never;
}

void HostileHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The record exists from accept on, so onReadyRead and feedOversized find it with
        // operator[]; removing it on destroyed keeps deleted sockets out of the hash.
        m_connections.insert(socket, {});
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A socket that disconnects is deleted later, and that deletion in turn removes its
        // record.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HostileHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection &connection = m_connections[socket];
    connection.received += socket->readAll();
    // After the answer, further bytes are still collected but never start a second answer.
    if (connection.answered)
        return;
    // Nothing is parsed until the blank line that ends the head has arrived.
    const qsizetype headerEnd = connection.received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = connection.received.left(headerEnd);
    qint64 bodyLength = 0;
    QByteArray cookie;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
        if (name == "content-length")
            bodyLength = value.toLongLong();
        else if (name == "cookie")
            cookie = value;
    }
    // Waits for the whole declared body: with the head ending at 100 and Content-Length 20, 124
    // bytes must be in, the 4 being the blank line.
    if (connection.received.size() < headerEnd + 4 + bodyLength)
        return;
    // The first two words of the request line give method and path; value() yields empty bytes
    // where a word is missing.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    m_requests.append(
        {requestLine.value(0), requestLine.value(1), connection.received.mid(headerEnd + 4, bodyLength), cookie});
    // Marked before responding, so bytes that arrive while the answer is written cannot start
    // another.
    connection.answered = true;
    respond(socket);
}

void HostileHttpServer::respond(QTcpSocket *socket)
{
    // A queued answer is used once and leaves the standing mode as it was.
    if (!m_queue.isEmpty()) {
        socket->write(m_queue.takeFirst());
        socket->disconnectFromHost();
        return;
    }
    switch (m_mode) {
    case Mode::Raw:
        socket->write(m_raw);
        socket->disconnectFromHost();
        return;
    case Mode::Close:
        // abort resets the connection at once, with nothing written.
        socket->abort();
        socket->deleteLater();
        return;
    case Mode::Never:
        return;
    case Mode::DripFed: {
        // The head at once, then the body one byte at a time: every byte shows progress.
        const qsizetype headEnd = m_raw.indexOf("\r\n\r\n") + 4;
        socket->write(m_raw.left(headEnd));
        auto *timer = new QTimer(socket);
        // The position is shared because the connected lambda is not mutable; it starts just after
        // the head, and once it reaches the end further ticks write nothing.
        auto position = std::make_shared<qsizetype>(headEnd);
        // The timer is the socket's child and the socket is the connection's context, so the
        // trickle ends when the socket is deleted.
        connect(timer, &QTimer::timeout, socket, [socket, position, bytes = m_raw] {
            if (*position < bytes.size())
                socket->write(bytes.mid((*position)++, 1));
        });
        timer->start(m_dripIntervalMs);
        return;
    }
    case Mode::Oversized: {
        QByteArray head = statusLine(200) + "Content-Type: application/json\r\nConnection: close\r\n";
        head += m_declareLength ? "Content-Length: " + QByteArray::number(m_oversizedBytes) + "\r\n"
                                : QByteArray("Transfer-Encoding: chunked\r\n");
        socket->write(head + "\r\n");
        // Each drain of the socket's buffer calls feedOversized again, until the whole size has
        // been sent.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feedOversized(socket); });
        feedOversized(socket);
        return;
    }
    }
}

void HostileHttpServer::feedOversized(QTcpSocket *socket)
{
    // Keeps a few chunks in flight; the rest is made only as the client reads.
    constexpr qint64 kChunk = 64 * 1024;
    Connection &connection = m_connections[socket];
    // At most four chunks, 256 KiB, wait in the buffer, so the body is made only as fast as the
    // client reads it.
    while (socket->bytesToWrite() < 4 * kChunk && connection.sent < m_oversizedBytes) {
        // A JSON object whose one text member takes the whole size: {"a":"xxx...x"}
        QByteArray chunk;
        // For 100000 bytes: the first 65536 are the 6-byte opening plus 65530 x, and the last
        // 34464 are 34462 x plus the closing 2 bytes.
        const qint64 size = qMin(kChunk, m_oversizedBytes - connection.sent);
        if (connection.sent == 0)
            chunk = "{\"a\":\"" + QByteArray(size - 6, 'x');
        else if (connection.sent + size == m_oversizedBytes)
            chunk = QByteArray(size - 2, 'x') + "\"}";
        else
            chunk = QByteArray(size, 'x');
        connection.sent += size;
        // Chunked framing puts each chunk's size in hex first, 10000 for 65536, and ends the body
        // with the zero-size chunk.
        socket->write(m_declareLength ? chunk : QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        if (!m_declareLength && connection.sent == m_oversizedBytes)
            socket->write("0\r\n\r\n");
    }
}
