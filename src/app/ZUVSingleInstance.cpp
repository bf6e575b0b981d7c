/*
 * Keeps one client per session. The launch that takes the file lock named after the server name
 * plus ".lock" listens on a local socket under the server name. A later launch that finds the lock
 * taken connects there, sends a one-line reopen request and waits for the answer line; the running
 * client answers and emits reopenRequested(). claim() repeats lock attempt and request, pausing
 * 100 ms between rounds, until its patience runs out. When no lock can be made at all, the launch
 * runs as the first client without one.
 */
#include "app/ZUVSingleInstance.h"

#include "app/ZUVInstanceLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
const QByteArray kReopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray kReopenAnswer = QByteArrayLiteral("ok\n");
constexpr qint64 kMaxRequestBytes = 64;
constexpr int kAskTimeoutMs = 2000;
constexpr unsigned long kRetryPauseMs = 100;
} // namespace

ZUVSingleInstance::ZUVSingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_lock(std::make_unique<ZUVInstanceLock>(m_serverName + QStringLiteral(".lock"), abandonedLockGrace))
{ }

ZUVSingleInstance::~ZUVSingleInstance() = default;

QString ZUVSingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QCoreApplication::applicationName() + QStringLiteral(".instance"));
}

ZUVSingleInstance::Role ZUVSingleInstance::claim(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        const ZUVInstanceLock::Attempt attempt = m_lock->tryLock();
        if (attempt == ZUVInstanceLock::Attempt::Taken) {
            if (!listen())
                qWarning() << "Another launch will not find this one:" << m_serverName;
            return Role::First;
        }
        if (attempt == ZUVInstanceLock::Attempt::Unavailable) {
            // No lock can be taken here (an unwritable runtime folder): run rather than refuse.
            qWarning().noquote() << "Cannot take the instance lock; running without one:" << m_lock->obstacle();
            return Role::First;
        }
        // Asked even when the lock looks blocked: a client that holds a lock this user cannot read
        // still answers.
        const int askTimeoutMs = int(std::min<qint64>(kAskTimeoutMs, std::max<qint64>(1, deadline.remainingTime())));
        if (askRunningInstanceToReopen(askTimeoutMs))
            return Role::HandedOver;
        // Out of patience: a lock a live client holds but that never answered gives Unreachable,
        // while Blocked keeps the lock's own account of what stood in the way.
        if (deadline.hasExpired()) {
            if (attempt == ZUVInstanceLock::Attempt::HeldElsewhere)
                return Role::Unreachable;
            m_obstacle = m_lock->obstacle();
            return Role::Blocked;
        }
        // The holder may be starting up and not listen yet.
        QThread::msleep(kRetryPauseMs);
    }
}

bool ZUVSingleInstance::askRunningInstanceToReopen(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kReopenRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Each wait gets the full timeout again. Only the start of what arrived is compared with the
    // answer.
    while (socket.bytesAvailable() < kReopenAnswer.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(kReopenAnswer);
}

bool ZUVSingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &ZUVSingleInstance::handleConnection);
    }
    // The lock is ours, so a socket file there is a leftover of a run that has ended.
    QLocalServer::removeServer(m_serverName);
    return m_server->listen(m_serverName);
}

void ZUVSingleInstance::handleConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Nothing is read until a whole line has come, but a client that sends more than
            // kMaxRequestBytes without a line break is cut off.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequestBytes);
            // Any other line is closed without an answer, so the asking side's
            // askRunningInstanceToReopen() returns false.
            if (request == kReopenRequest) {
                socket->write(kReopenAnswer);
                socket->flush();
                Q_EMIT reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
