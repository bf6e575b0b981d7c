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

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kReopenRequest = QByteArrayLiteral("reopen\n");
const QByteArray kReopenAnswer = QByteArrayLiteral("ok\n");
constexpr qint64 kMaxRequestBytes = 64;
constexpr int kAskTimeoutMs = 2000;
constexpr unsigned long kRetryPauseMs = 100;

// A running client is known by the kernel lock (flock) QLockFile keeps on its lock file's descriptor
// for as long as the client lives, not by what the file says: a launch killed between creating the
// file and writing it leaves an empty one, which QLockFile never takes over.

// A file descriptor, closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::optional<struct stat> entryAt(const QByteArray &path)
{
    struct stat entry = {};
    if (::lstat(path.constData(), &entry) != 0)
        return std::nullopt;
    return entry;
}

bool isSameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Both ways: a change time further in the future than the grace counts as old too, the clock may
// have been stepped back since.
bool changedWithin(const struct stat &entry, std::chrono::milliseconds grace)
{
    using namespace std::chrono;
    const auto changed = seconds(entry.st_ctim.tv_sec) + nanoseconds(entry.st_ctim.tv_nsec);
    const auto age = system_clock::now().time_since_epoch() - changed;
    return age < grace && age > -grace;
}

// Never follows a link, never waits on a FIFO. A lock file of the user's own that they cannot read
// (mode 000) sits in their own runtime folder: it is made readable to them to try its lock.
Descriptor openLockFile(const QByteArray &path, const struct stat &entry)
{
    const auto open = [&path] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); };
    int fd = open();
    if (fd < 0 && errno == EACCES && entry.st_uid == ::geteuid()
        && ::chmod(path.constData(), (entry.st_mode & 07777) | S_IRUSR) == 0)
        fd = open();
    return Descriptor(fd);
}

// Succeeds only when no live process holds the file's kernel lock; held until fd is closed.
bool takeKernelLock(const Descriptor &fd)
{
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Removals go one at a time through the side lock QLockFile itself takes to remove a stale lock, so
// neither another launch's removal nor QLockFile's own can remove a lock taken in between. A side
// lock left damaged is itself taken over after the grace (QLockFile removes only an unheld one).
std::unique_ptr<QLockFile> takeRemovalLock(const QString &lockPath, std::chrono::milliseconds grace)
{
    auto removal = std::make_unique<QLockFile>(lockPath + QStringLiteral(".rmlock"));
    removal->setStaleLockTime(grace);
    return removal->tryLock(0) ? std::move(removal) : nullptr;
}

// Nothing but a regular file is ever a client's lock. Anything else at its path (a folder, a
// symlink, a FIFO) is removed, a folder with its contents, a symlink but never its target; it must
// go before QLockFile looks, as it would wait forever on a FIFO for a writer. True when removed.
bool removeNonFile(const QString &lockPath, std::chrono::milliseconds grace)
{
    const QByteArray path = QFile::encodeName(lockPath);
    std::optional<struct stat> entry = entryAt(path);
    if (!entry || S_ISREG(entry->st_mode))
        return false;
    const auto removal = takeRemovalLock(lockPath, grace);
    if (!removal || !(entry = entryAt(path)) || S_ISREG(entry->st_mode))
        return false;
    const bool removed = S_ISDIR(entry->st_mode) ? QDir(lockPath).removeRecursively() : ::unlink(path.constData()) == 0;
    if (removed)
        qWarning().noquote() << "Removed what stood in place of the instance lock:" << lockPath;
    return removed;
}

// Removes a lock file no live process holds: empty or half written by a launch killed at the wrong
// moment, garbage, or naming a process that does not hold it. A launch creates its lock file a
// moment before it locks it, so a file that changed within the grace is left alone. True when
// removed, and the lock can be tried again at once.
bool removeUnheldLockFile(const QString &lockPath, std::chrono::milliseconds grace)
{
    const QByteArray path = QFile::encodeName(lockPath);
    const auto mayBeAbandoned = [grace](const std::optional<struct stat> &entry) {
        return entry && S_ISREG(entry->st_mode) && !changedWithin(*entry, grace);
    };
    std::optional<struct stat> entry = entryAt(path);
    if (!mayBeAbandoned(entry))
        return false;
    const auto removal = takeRemovalLock(lockPath, grace);
    if (!removal || !mayBeAbandoned(entry = entryAt(path)))
        return false;
    const Descriptor file = openLockFile(path, *entry);
    struct stat opened = {};
    if (!file.isValid() || ::fstat(file.get(), &opened) != 0 || !isSameFile(opened, *entry) || !takeKernelLock(file))
        return false;
    // Still the file at the path: its holder may have removed it on quitting, and a new launch made another.
    const std::optional<struct stat> now = entryAt(path);
    if (!now || !isSameFile(*now, *entry) || ::unlink(path.constData()) != 0)
        return false;
    qWarning().noquote() << "Took over an instance lock no running client holds:" << lockPath;
    return true;
}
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
        removeNonFile(m_lock->fileName(), abandonedLockGrace);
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
        if (removeUnheldLockFile(m_lock->fileName(), abandonedLockGrace))
            continue;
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
