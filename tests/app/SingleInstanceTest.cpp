// The single-instance lock in-process: whatever a launch killed at the wrong moment, a crash or a
// stray tool left at the lock's path, a launch that finds nobody holding it runs; a lock file a
// live process holds keeps it out, whatever the file says.
#include "app/ZUVSingleInstance.h"

#include "platform/MessageRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

void PrintTo(ZUVSingleInstance::Role role, std::ostream *out)
{
    switch (role) {
    case ZUVSingleInstance::Role::First:
        *out << "First";
        return;
    case ZUVSingleInstance::Role::HandedOver:
        *out << "HandedOver";
        return;
    case ZUVSingleInstance::Role::Unreachable:
        *out << "Unreachable";
        return;
    }
}

namespace {

const QByteArray kGarbage = QByteArrayLiteral("\x7f\x00garbage\xff\n\n");

// What QLockFile writes: pid, program name, host name, machine id, boot id.
QByteArray lockContents(qint64 pid, const QString &program)
{
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted(10000))
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished(10000);
    return process.state() == QProcess::NotRunning ? pid : 0;
}

QString thisProgramName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// True when another open file description cannot take the kernel lock: someone holds it.
bool kernelLockIsHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

::testing::AssertionResult holdsTheLock(const QString &lockPath)
{
    const QFileInfo info(lockPath);
    if (info.isSymLink() || !info.isFile())
        return ::testing::AssertionFailure() << "no lock file at " << lockPath.toStdString();
    qint64 pid = 0;
    if (!QLockFile(lockPath).getLockInfo(&pid, nullptr, nullptr) || pid != QCoreApplication::applicationPid())
        return ::testing::AssertionFailure() << "the lock file names pid " << pid;
    if (!kernelLockIsHeld(lockPath))
        return ::testing::AssertionFailure() << "nobody holds the kernel lock on " << lockPath.toStdString();
    return ::testing::AssertionSuccess();
}

// A lock folder of its own, as a user's runtime folder.
class LockFolder
{
public:
    QString serverName() const { return m_folder.filePath(QStringLiteral("ZUVClassroom.instance")); }
    QString lockPath() const { return serverName() + QStringLiteral(".lock"); }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    bool isValid() const { return m_folder.isValid(); }

private:
    QTemporaryDir m_folder;
};

struct DamagedLock
{
    const char *name;
    // Leaves the damage at the lock's path; false when it could not.
    bool (*make)(const LockFolder &folder);
    // The console lines saying it was taken over (QLockFile removes a whole lock that names an
    // ended process, or another program, by itself, and quietly).
    int lines = 1;
    // A file the damage pointed at, which must outlive the takeover.
    const char *keeps = nullptr;
};

void PrintTo(const DamagedLock &damage, std::ostream *out)
{
    *out << damage.name;
}

const DamagedLock kDamagedLocks[] = {
    // A launch killed between creating its lock file and writing it.
    {"Empty", [](const LockFolder &f) { return writeFile(f.lockPath(), {}); }},
    {"Garbage", [](const LockFolder &f) { return writeFile(f.lockPath(), kGarbage); }},
    {"BackdatedGarbage",
        [](const LockFolder &f) {
            QFile file(f.lockPath());
            const QDateTime longAgo = QDateTime::currentDateTime().addYears(-1);
            return writeFile(f.lockPath(), kGarbage) && file.open(QIODevice::ReadWrite)
                && file.setFileTime(longAgo, QFileDevice::FileModificationTime)
                && file.setFileTime(longAgo, QFileDevice::FileAccessTime);
        }},
    // Root reads it anyway; anybody else cannot until it is made readable.
    {"Unreadable",
        [](const LockFolder &f) {
            return writeFile(f.lockPath(), kGarbage) && QFile::setPermissions(f.lockPath(), {});
        }},
    {"EmptyDirectory", [](const LockFolder &f) { return QDir().mkdir(f.lockPath()); }},
    {"DirectoryWithAFile",
        [](const LockFolder &f) {
            return QDir().mkdir(f.lockPath()) && writeFile(f.lockPath() + QStringLiteral("/leftover"), kGarbage);
        }},
    {"DanglingSymlink",
        [](const LockFolder &f) { return QFile::link(f.path(QStringLiteral("nowhere")), f.lockPath()); }},
    {"SymlinkToAFileElsewhere",
        [](const LockFolder &f) {
            return writeFile(f.path(QStringLiteral("elsewhere")), kGarbage)
                && QFile::link(f.path(QStringLiteral("elsewhere")), f.lockPath());
        },
        1, "elsewhere"},
    {"Fifo", [](const LockFolder &f) { return ::mkfifo(QFile::encodeName(f.lockPath()).constData(), 0600) == 0; }},
    // Left by a crash: a whole lock whose process has ended.
    {"NamesAnEndedProcess",
        [](const LockFolder &f) {
            const qint64 pid = endedProcessId();
            return pid > 0 && writeFile(f.lockPath(), lockContents(pid, thisProgramName()));
        },
        0},
    {"NamesPidOneUnderAnotherProgramsName",
        [](const LockFolder &f) { return writeFile(f.lockPath(), lockContents(1, QStringLiteral("ZUVClassroom"))); },
        0},
    // A live process that runs this very program but does not hold the lock (its pid reused, say).
    {"NamesALiveProcessThatDoesNotHoldIt",
        [](const LockFolder &f) {
            return writeFile(f.lockPath(), lockContents(QCoreApplication::applicationPid(), thisProgramName()));
        }},
};

class DamagedLockTest : public ::testing::TestWithParam<DamagedLock>
{ };

TEST_P(DamagedLockTest, ALaunchThatFindsItRunsAndHoldsTheLock)
{
    const DamagedLock &damage = GetParam();
    LockFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(damage.make(folder));
    ASSERT_TRUE(QFileInfo(folder.lockPath()).isSymLink() || QFileInfo::exists(folder.lockPath()));

    MessageRecorder console;
    ZUVSingleInstance instance(folder.serverName());
    EXPECT_EQ(instance.claim(), ZUVSingleInstance::Role::First);
    EXPECT_TRUE(holdsTheLock(folder.lockPath()));

    EXPECT_EQ(console.lines().size(), damage.lines) << console.lines().join(u'\n').toStdString();
    for (const QString &line : console.lines())
        EXPECT_TRUE(line.contains(folder.lockPath())) << line.toStdString();
    if (damage.keeps) {
        QFile kept(folder.path(QString::fromLatin1(damage.keeps)));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "a symlink is removed, never what it points at";
        EXPECT_EQ(kept.readAll(), kGarbage);
    }
}

INSTANTIATE_TEST_SUITE_P(LeftBehind, DamagedLockTest, ::testing::ValuesIn(kDamagedLocks),
    [](const ::testing::TestParamInfo<DamagedLock> &info) { return std::string(info.param.name); });

// Another process that made a lock file and holds the kernel lock on it, as a running client does,
// with whatever it got to write so far. It lets go when this object ends.
class LockHolder
{
public:
    LockHolder(const QString &path, const QByteArray &contents)
    {
        const QByteArray nativePath = QFile::encodeName(path);
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child of a threaded program: system calls only.
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const bool holding = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                && ::write(fd, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
            const char answer = holding ? '1' : '0';
            char ignored = 0;
            if (::write(ready[1], &answer, 1) == 1)
                while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        pollfd answered {ready[0], POLLIN, 0};
        char answer = '0';
        m_holding = m_pid > 0 && ::poll(&answered, 1, 10000) == 1 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool isHolding() const { return m_holding; }
    bool isAlive() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

ino_t inodeOf(const QString &path)
{
    struct stat entry
    { };
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 ? entry.st_ino : 0;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A client caught mid-write holds a lock file with a half-written or garbage line: its kernel lock
// keeps every later launch out, however long that launch looks.
TEST(HeldLock, KeepsALaunchOutWhateverTheFileSays)
{
    const std::pair<const char *, QByteArray> kWritten[] = {
        {"nothing yet", QByteArray()}, {"half a pid", QByteArrayLiteral("12")}, {"garbage", kGarbage}};
    for (const auto &[what, contents] : kWritten) {
        SCOPED_TRACE(what);
        LockFolder folder;
        ASSERT_TRUE(folder.isValid());
        LockHolder holder(folder.lockPath(), contents);
        ASSERT_TRUE(holder.isHolding());
        const ino_t held = inodeOf(folder.lockPath());

        ZUVSingleInstance instance(folder.serverName());
        // Looks past the grace, so the file is old enough to be taken over were it not held.
        EXPECT_EQ(
            instance.claim(2 * ZUVSingleInstance::abandonedLockGrace + 500ms), ZUVSingleInstance::Role::Unreachable);
        EXPECT_EQ(inodeOf(folder.lockPath()), held) << "the holder's lock file stays where it was";
        EXPECT_EQ(contentsOf(folder.lockPath()), contents);
        EXPECT_TRUE(holder.isAlive());
    }
}

// A launch creates its lock file a moment before it takes the kernel lock on it, so an unheld file
// that has only just changed is left alone for the grace; a launch still takes it over within its
// patience once the grace has passed.
TEST(HeldLock, AFreshUnheldFileIsLeftForTheGraceThenTakenOver)
{
    LockFolder folder;
    ASSERT_TRUE(folder.isValid());
    const qint64 graceMs = ZUVSingleInstance::abandonedLockGrace.count();
    QElapsedTimer sinceWritten;
    // One look soon after the file was written leaves it alone. A look that a busy machine delayed
    // past the grace proves nothing: that one is made again on a new file.
    for (int attempt = 1;; ++attempt) {
        ASSERT_LE(attempt, 5) << "never managed to look within the grace";
        QFile::remove(folder.lockPath());
        sinceWritten.start();
        ASSERT_TRUE(writeFile(folder.lockPath(), {}));
        const ino_t fresh = inodeOf(folder.lockPath());
        ZUVSingleInstance early(folder.serverName());
        const ZUVSingleInstance::Role role = early.claim(0ms);
        if (sinceWritten.elapsed() >= graceMs / 2)
            continue;
        EXPECT_EQ(role, ZUVSingleInstance::Role::Unreachable);
        EXPECT_EQ(inodeOf(folder.lockPath()), fresh) << "left alone within the grace";
        break;
    }

    ZUVSingleInstance later(folder.serverName());
    EXPECT_EQ(later.claim(), ZUVSingleInstance::Role::First);
    EXPECT_TRUE(holdsTheLock(folder.lockPath()));
    // Change times come from a coarse clock (up to a tick behind): allow for one.
    EXPECT_GE(sinceWritten.elapsed(), graceMs - 20) << "taken over only once the grace had passed";
}

} // namespace
