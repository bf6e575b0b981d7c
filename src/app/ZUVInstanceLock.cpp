#include "app/ZUVInstanceLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// How many times one attempt looks again when what stands at the path changed under its look
// (another launch taking over at the same moment), before it leaves the rest to the next attempt.
constexpr int kLooks = 3;
// More than any lock file holds: pid, program, host, machine id and boot id.
constexpr qsizetype kMaxContents = 4096;
// Names tried for what is moved aside before giving up.
constexpr int kAsideNames = 100;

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
    Descriptor(Descriptor &&other) noexcept
        : m_fd(other.release())
    { }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        Descriptor(other.release()).swap(*this);
        return *this;
    }

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void swap(Descriptor &other) noexcept { std::swap(m_fd, other.m_fd); }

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

QString kindOf(const struct stat &entry)
{
    switch (entry.st_mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("a file");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("a device");
    }
}

// The file the descriptor is open on is still the one at the path.
bool standsAt(const QByteArray &path, const Descriptor &file)
{
    struct stat opened = {};
    const std::optional<struct stat> standing = entryAt(path);
    return standing && ::fstat(file.get(), &opened) == 0 && isSameFile(*standing, opened);
}

// The name of the program a process runs, as QLockFile writes it into a lock file; empty when it
// cannot be told (the process is gone, or belongs to another user).
QByteArray programOf(qint64 pid)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length <= 0)
        return {};
    target.truncate(length);
    return target.mid(target.lastIndexOf('/') + 1);
}

QByteArray lockContents()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QByteArray::number(pid) + '\n' + programOf(pid) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

// A lock file naming a process that has ended, or whose pid now runs another program (or one that
// cannot be told, another user's, as QLockFile counts it): a crashed client left it. A launch writes
// its process only once it holds the lock, so such a file needs no grace, and its takeover is
// routine enough to go unsaid. Either way only a file nobody holds is ever taken over.
bool namesAnEndedProcess(const QByteArray &contents)
{
    // Pid, program and host at least, each ended by a line break.
    const QList<QByteArray> lines = contents.split('\n');
    bool isNumber = false;
    const qint64 pid = lines.first().toLongLong(&isNumber);
    if (lines.size() < 4 || !isNumber || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    return programOf(pid) != lines.at(1);
}

QByteArray readContents(const Descriptor &file)
{
    QByteArray contents(kMaxContents, Qt::Uninitialized);
    const ssize_t length = ::pread(file.get(), contents.data(), size_t(contents.size()), 0);
    contents.truncate(std::max<ssize_t>(length, 0));
    return contents;
}

bool writeAll(const Descriptor &file, const QByteArray &contents)
{
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t length = ::write(file.get(), contents.constData() + written, size_t(contents.size() - written));
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return false;
        written += length;
    }
    return true;
}

// The user's own lock file that they cannot read (mode 000) sits in their own runtime folder: it is
// made readable to them, through a descriptor of the very file that was examined, so that neither a
// link nor another name of a file elsewhere (a hard link) swapped in meanwhile is changed.
bool makeReadable(const QByteArray &path, const struct stat &examined)
{
    const Descriptor pinned(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat entry = {};
    if (!pinned.isValid() || ::fstat(pinned.get(), &entry) != 0 || !isSameFile(entry, examined)
        || !S_ISREG(entry.st_mode) || entry.st_nlink != 1 || entry.st_uid != ::geteuid())
        return false;
    // fchmod() does not take an O_PATH descriptor; its /proc name leads to the very file it is open on.
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(pinned.get());
    return ::chmod(byDescriptor.constData(), (entry.st_mode & 07777) | S_IRUSR) == 0;
}

// Opens the regular file that was examined for reading: never through a link, never anything else
// (it would not block on a FIFO either). Invalid with errno EACCES when the user cannot read it,
// another errno when something else stands there by now.
Descriptor openExamined(const QByteArray &path, const struct stat &examined)
{
    const auto open = [&path] {
        return Descriptor(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    };
    Descriptor file = open();
    if (!file.isValid() && errno == EACCES) {
        if (!makeReadable(path, examined)) {
            errno = EACCES;
            return file;
        }
        file = open();
    }
    struct stat opened = {};
    if (file.isValid() && (::fstat(file.get(), &opened) != 0 || !isSameFile(opened, examined))) {
        errno = ESTALE;
        return Descriptor(-1);
    }
    return file;
}

// Launches move things aside one at a time, under a kernel lock on the folder itself, so that none
// moves a lock file another launch has just made in place of what it saw: nothing can stand in the
// place of this lock, and a launch killed while holding it lets go of it. (A lock file itself is
// removed only by one that holds its own kernel lock, see takeOverFile().)
class FolderLock
{
public:
    explicit FolderLock(const QString &folder)
        : m_folder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK))
        , m_held(m_folder.isValid() && ::flock(m_folder.get(), LOCK_EX | LOCK_NB) == 0)
    { }
    bool isHeld() const { return m_held; }

private:
    const Descriptor m_folder;
    const bool m_held;
};

struct Finding
{
    enum Kind {
        Cleared, // nothing stands there now: make the lock file
        HeldElsewhere,
        Blocked,
    };
    Kind kind;
    QString obstacle = {};
};

// A name beside the lock that nothing has: <lock>.moved-aside.<date-time>.<pid>[.<n>]. Empty when
// every one tried is taken.
QString freeNameBeside(const QString &lockPath)
{
    const QString stem = QStringLiteral("%1.moved-aside.%2.%3")
                             .arg(lockPath, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")),
                                 QString::number(QCoreApplication::applicationPid()));
    QString name = stem;
    for (int n = 2; n <= kAsideNames; ++n) {
        if (!entryAt(QFile::encodeName(name)))
            return name;
        name = stem + u'.' + QString::number(n);
    }
    return {};
}

// Not a lock file, whatever it is: it goes aside whole, renamed within the folder. A rename moves a
// link, never what it points at, and a folder with its contents as they are.
Finding moveAside(const QString &lockPath, const QString &kind)
{
    const QString aside = freeNameBeside(lockPath);
    if (aside.isEmpty()
        || ::rename(QFile::encodeName(lockPath).constData(), QFile::encodeName(aside).constData()) != 0) {
        const QString reason = aside.isEmpty() ? QStringLiteral("no free name beside it") : qt_error_string(errno);
        return {Finding::Blocked,
            QStringLiteral("%1 stands at %2 and cannot be moved aside (%3)").arg(kind, lockPath, reason)};
    }
    qWarning().noquote() << QStringLiteral("Moved %1 that stood in place of the instance lock %2 aside to %3")
                                .arg(kind, lockPath, aside);
    return {Finding::Cleared};
}

// Removes a lock file no live process holds: empty or half written by a launch killed at the wrong
// moment, garbage, unreadable, or naming a process that does not hold it.
Finding takeOverFile(const QString &lockPath, const struct stat &examined, std::chrono::milliseconds grace)
{
    const QByteArray path = QFile::encodeName(lockPath);
    const Descriptor file = openExamined(path, examined);
    if (!file.isValid() && errno == EACCES) {
        return {Finding::Blocked,
            QStringLiteral("a lock file this user cannot read stands at %1: whether a client holds it cannot be told")
                .arg(lockPath)};
    }
    if (!file.isValid())
        return {Finding::Cleared};
    const bool leftByAnEndedProcess = namesAnEndedProcess(readContents(file));
    if (!leftByAnEndedProcess && changedWithin(examined, grace))
        return {Finding::HeldElsewhere};
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return {Finding::HeldElsewhere};
    // Still the file at the path: its holder may have removed it on quitting, and a new launch made another.
    if (!standsAt(path, file))
        return {Finding::Cleared};
    if (::unlink(path.constData()) != 0) {
        return {Finding::Blocked,
            QStringLiteral("a lock file no client holds stands at %1 and cannot be removed (%2)")
                .arg(lockPath, qt_error_string(errno))};
    }
    if (!leftByAnEndedProcess)
        qWarning().noquote() << "Took over an instance lock no running client holds:" << lockPath;
    return {Finding::Cleared};
}

Finding takeOverWhatStands(const QString &lockPath, std::chrono::milliseconds grace)
{
    const QByteArray path = QFile::encodeName(lockPath);
    const std::optional<struct stat> entry = entryAt(path);
    if (!entry)
        return {Finding::Cleared};
    if (S_ISREG(entry->st_mode))
        return takeOverFile(lockPath, *entry, grace);
    const QString folder = QFileInfo(lockPath).absolutePath();
    const FolderLock folderLock(folder);
    if (!folderLock.isHeld()) {
        return {Finding::Blocked,
            QStringLiteral("%1 stands at %2, and another process keeps %3 locked, so it cannot be moved aside")
                .arg(kindOf(*entry), lockPath, folder)};
    }
    // Looked at again under the folder's lock: another launch may have moved it and made its lock file.
    const std::optional<struct stat> standing = entryAt(path);
    if (!standing || S_ISREG(standing->st_mode))
        return {Finding::Cleared};
    return moveAside(lockPath, kindOf(*standing));
}

} // namespace

ZUVInstanceLock::ZUVInstanceLock(QString path, std::chrono::milliseconds grace)
    : m_path(std::move(path))
    , m_grace(grace)
{ }

ZUVInstanceLock::~ZUVInstanceLock()
{
    if (m_fd < 0)
        return;
    const Descriptor held(m_fd);
    // Removed while still locked: a launch takes over only a file nobody holds, so none can take
    // this one over in between and then lose its own lock file to this removal.
    const QByteArray path = QFile::encodeName(m_path);
    if (standsAt(path, held))
        ::unlink(path.constData());
}

ZUVInstanceLock::Attempt ZUVInstanceLock::tryLock()
{
    if (m_fd >= 0)
        return Attempt::Taken;
    for (int look = 0; look < kLooks; ++look) {
        const int error = make();
        if (error == 0)
            return Attempt::Taken;
        if (error != EEXIST && error != EWOULDBLOCK) {
            m_obstacle = QStringLiteral("%1 cannot be made (%2)").arg(m_path, qt_error_string(error));
            return Attempt::Unavailable;
        }
        const Finding finding = takeOverWhatStands(m_path, m_grace);
        switch (finding.kind) {
        case Finding::Cleared:
            continue;
        case Finding::HeldElsewhere:
            return Attempt::HeldElsewhere;
        case Finding::Blocked:
            m_obstacle = finding.obstacle;
            return Attempt::Blocked;
        }
    }
    m_obstacle = QStringLiteral("what stands at %1 kept changing while this launch looked").arg(m_path);
    return Attempt::Blocked;
}

int ZUVInstanceLock::make()
{
    const QByteArray path = QFile::encodeName(m_path);
    // Only where nothing stands, not even a dangling link.
    Descriptor file(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isValid())
        return errno;
    // Locked before anything is written: a file with contents that nobody holds was left behind.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !writeAll(file, lockContents())) {
        const int error = errno;
        if (standsAt(path, file))
            ::unlink(path.constData());
        return error;
    }
    m_fd = file.release();
    return 0;
}
