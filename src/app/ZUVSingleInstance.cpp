#include "app/ZUVSingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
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
    , m_lock(std::make_unique<QLockFile>(m_serverName + QStringLiteral(".lock")))
{
    // Only a lock whose process is gone is stale: a running client keeps it however long it runs.
    m_lock->setStaleLockTime(0);
}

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
        if (m_lock->tryLock(0)) {
            if (!listen())
                qWarning() << "Another launch will not find this one:" << m_serverName;
            return Role::First;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be taken here (an unwritable runtime folder): run rather than refuse.
            qWarning() << "Cannot take the lock" << m_lock->fileName() << "; running without one";
            return Role::First;
        }
        const int askTimeoutMs = int(std::min<qint64>(kAskTimeoutMs, std::max<qint64>(1, deadline.remainingTime())));
        if (askRunningInstanceToReopen(askTimeoutMs))
            return Role::HandedOver;
        if (deadline.hasExpired())
            return Role::Unreachable;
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
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequestBytes);
            if (request == kReopenRequest) {
                socket->write(kReopenAnswer);
                socket->flush();
                Q_EMIT reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
