// The single-instance lock in-process: whatever a launch killed at the wrong moment, a crash or a
// stray tool left at the lock's path, a launch that finds nobody holding it runs; a lock file a
// live process holds keeps it out, whatever the file says.
#include "app/ZUVSingleInstance.h"

#include "platform/MessageRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
    case ZUVSingleInstance::Role::Blocked:
        *out << "Blocked";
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

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool isFolder(const QString &path)
{
    struct stat entry
    { };
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

bool isLink(const QString &path)
{
    struct stat entry
    { };
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Written long ago, so no grace keeps a launch from taking it over.
bool writeBackdated(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    const QDateTime longAgo = QDateTime::currentDateTime().addYears(-1);
    return writeFile(path, contents) && file.open(QIODevice::ReadWrite)
        && file.setFileTime(longAgo, QFileDevice::FileModificationTime)
        && file.setFileTime(longAgo, QFileDevice::FileAccessTime);
}

// Every entry under a folder, links never followed and FIFOs never opened: its kind, its
// permissions, and a link's target or a file's contents.
QMap<QString, QString> treeOf(const QString &folder)
{
    QMap<QString, QString> tree;
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QByteArray nativePath = QFile::encodeName(path);
        struct stat entry
        { };
        if (::lstat(nativePath.constData(), &entry) != 0)
            continue;
        QString what = QString::number(entry.st_mode & 07777, 8);
        if (S_ISREG(entry.st_mode)) {
            QFile file(path);
            what += QStringLiteral(" file ")
                + QString::fromLatin1((file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)").toHex());
        } else if (S_ISLNK(entry.st_mode)) {
            QByteArray target(4096, 0);
            const ssize_t length = ::readlink(nativePath.constData(), target.data(), size_t(target.size()));
            what += QStringLiteral(" link to ") + QFile::decodeName(target.left(std::max<ssize_t>(length, 0)));
        } else {
            what += S_ISDIR(entry.st_mode) ? QStringLiteral(" folder")
                : S_ISFIFO(entry.st_mode)  ? QStringLiteral(" fifo")
                                           : QStringLiteral(" other");
        }
        tree.insert(QDir(folder).relativeFilePath(path), what);
    }
    return tree;
}

std::string describe(const QMap<QString, QString> &tree)
{
    std::string text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += "  " + it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text.empty() ? "  (nothing)\n" : text;
}

// Damage may leave read-only folders behind: they are made writable again, never through a link,
// so that they can be cleaned up.
void makeFoldersWritable(const QString &folder)
{
    QDirIterator folders(
        folder, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QByteArray path = QFile::encodeName(folders.next());
        struct stat entry
        { };
        if (::lstat(path.constData(), &entry) == 0 && S_ISDIR(entry.st_mode))
            ::chmod(path.constData(), (entry.st_mode & 07777) | S_IRWXU);
    }
}

// A lock folder of its own, as a user's runtime folder, and a folder outside it that damage may
// point at.
class LockFolder
{
public:
    LockFolder() = default;
    ~LockFolder()
    {
        makeFoldersWritable(m_folder.path());
        makeFoldersWritable(m_outside.path());
    }
    LockFolder(const LockFolder &) = delete;
    LockFolder &operator=(const LockFolder &) = delete;

    QString serverName() const { return m_folder.filePath(QStringLiteral("ZUVClassroom.instance")); }
    QString lockPath() const { return serverName() + QStringLiteral(".lock"); }
    // Where QLockFile, and earlier launches, take a lock to remove a stale lock file.
    QString sideLockPath() const { return lockPath() + QStringLiteral(".rmlock"); }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    QString folderPath() const { return m_folder.path(); }
    QString outsidePath(const QString &name = {}) const
    {
        return name.isEmpty() ? m_outside.path() : m_outside.filePath(name);
    }
    bool isValid() const { return m_folder.isValid() && m_outside.isValid(); }

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_outside; // somewhere outside the runtime folder
};

// The runtime folder as a launch over damage must leave it: the lock file its own and the socket
// beside it; what stood at the lock's path and was not a file moved aside whole, under one new name
// beside it; everything else as it was.
::testing::AssertionResult leftAsItWas(const LockFolder &folder, QMap<QString, QString> before)
{
    const QString lockName = QFileInfo(folder.lockPath()).fileName();
    const QString socketName = QFileInfo(folder.serverName()).fileName();
    const QString movedAside = lockName + QStringLiteral(".moved-aside.");
    QMap<QString, QString> after;
    QStringList moved;
    const QMap<QString, QString> now = treeOf(folder.folderPath());
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        QString name = it.key();
        if (name == lockName || name == socketName)
            continue;
        const QString top = name.section(u'/', 0, 0);
        if (top.startsWith(movedAside)) {
            if (!moved.contains(top))
                moved << top;
            name = lockName + name.mid(top.size());
        }
        after.insert(name, it.value());
    }
    // A lock file is taken over: removed, and this launch's own made in its place.
    if (before.value(lockName).contains(QStringLiteral(" file ")))
        before.remove(lockName);
    if (moved.size() != (before.contains(lockName) ? 1 : 0))
        return ::testing::AssertionFailure() << "moved aside: " << moved.join(u' ').toStdString();
    if (after != before) {
        return ::testing::AssertionFailure()
            << "before, besides the lock file:\n"
            << describe(before) << "after, what was moved aside under the lock's name:\n"
            << describe(after);
    }
    return ::testing::AssertionSuccess();
}

// Watches a claim for a hang. Nothing at the lock's paths may block a launch; one that opened a FIFO
// there would wait for its other end forever. After a generous bound the watch opens the other end
// of every FIFO in the runtime folder, over and over, so that the launch and the suite go on.
class HangWatch
{
public:
    explicit HangWatch(const LockFolder &folder, std::chrono::seconds bound = 20s)
        : m_folder(folder.folderPath())
        , m_thread([this, bound](std::stop_token stop) { watch(stop, bound); })
    { }

    // Ends the watch: true when the launch hung and had to be let go.
    bool end()
    {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
        return m_letGo;
    }

private:
    void watch(std::stop_token stop, std::chrono::seconds bound)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, stop, bound, [] { return false; });
        while (!stop.stop_requested()) {
            m_letGo = true;
            for (const QString &name : m_folder.entryList(QDir::System | QDir::Hidden))
                openTheOtherEnd(QFile::encodeName(m_folder.filePath(name)));
            m_wake.wait_for(lock, stop, 100ms, [] { return false; });
        }
    }

    static void openTheOtherEnd(const QByteArray &path)
    {
        struct stat entry
        { };
        if (::lstat(path.constData(), &entry) != 0 || !S_ISFIFO(entry.st_mode))
            return;
        for (const int direction : {O_WRONLY, O_RDONLY}) {
            const int fd = ::open(path.constData(), direction | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }

    const QDir m_folder;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::atomic_bool m_letGo = false;
    std::jthread m_thread; // last: starts once the rest is made
};

struct DamagedLock
{
    const char *name;
    // Leaves the damage at the lock's path; false when it could not.
    bool (*make)(const LockFolder &folder);
    // The console lines saying it was taken over or moved aside (a whole lock that names an ended
    // process, or another program, is what a crash leaves: it is taken over quietly).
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
    {"BackdatedGarbage", [](const LockFolder &f) { return writeBackdated(f.lockPath(), kGarbage); }},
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
    {"Fifo", [](const LockFolder &f) { return makeFifo(f.lockPath()); }},
    // A folder that cannot be emptied without making a folder in it writable: a read-only folder
    // holding a link to a read-only file outside the runtime folder.
    {"DirectoryWithAReadOnlyFolderLinkingOutside",
        [](const LockFolder &f) {
            const QString readOnly = f.lockPath() + QStringLiteral("/read-only");
            return writeFile(f.outsidePath(QStringLiteral("precious")), kGarbage)
                && setMode(f.outsidePath(QStringLiteral("precious")), 0444) && QDir().mkpath(readOnly)
                && QFile::link(f.outsidePath(QStringLiteral("precious")), readOnly + QStringLiteral("/link"))
                && setMode(readOnly, 0555);
        }},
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
    // Damage at the side lock's path, beside a lock that has to be taken over.
    {"FifoSideLock",
        [](const LockFolder &f) { return writeBackdated(f.lockPath(), kGarbage) && makeFifo(f.sideLockPath()); }},
    {"FifoSideLockBesideALockOfAnEndedProcess",
        [](const LockFolder &f) {
            const qint64 pid = endedProcessId();
            return pid > 0 && writeFile(f.lockPath(), lockContents(pid, thisProgramName()))
                && makeFifo(f.sideLockPath());
        },
        0},
    {"DirectorySideLock",
        [](const LockFolder &f) {
            return writeBackdated(f.lockPath(), kGarbage) && QDir().mkdir(f.sideLockPath())
                && writeFile(f.sideLockPath() + QStringLiteral("/leftover"), kGarbage);
        }},
    {"DanglingSymlinkSideLock",
        [](const LockFolder &f) {
            return writeBackdated(f.lockPath(), kGarbage)
                && QFile::link(f.path(QStringLiteral("nowhere")), f.sideLockPath());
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

    const QMap<QString, QString> before = treeOf(folder.folderPath());
    const QMap<QString, QString> outsideBefore = treeOf(folder.outsidePath());

    MessageRecorder console;
    ZUVSingleInstance instance(folder.serverName());
    HangWatch watch(folder);
    const ZUVSingleInstance::Role role = instance.claim();
    EXPECT_FALSE(watch.end()) << "the launch hung until a FIFO at one of the lock's paths was opened for it";
    EXPECT_EQ(role, ZUVSingleInstance::Role::First);
    EXPECT_TRUE(holdsTheLock(folder.lockPath()));

    EXPECT_EQ(console.lines().size(), damage.lines) << console.lines().join(u'\n').toStdString();
    for (const QString &line : console.lines())
        EXPECT_TRUE(line.contains(folder.lockPath())) << line.toStdString();
    if (damage.keeps) {
        QFile kept(folder.path(QString::fromLatin1(damage.keeps)));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "a symlink is removed, never what it points at";
        EXPECT_EQ(kept.readAll(), kGarbage);
    }
    EXPECT_TRUE(leftAsItWas(folder, before));
    EXPECT_EQ(describe(treeOf(folder.outsidePath())), describe(outsideBefore))
        << "nothing outside the runtime folder changes";
}

INSTANTIATE_TEST_SUITE_P(LeftBehind, DamagedLockTest, ::testing::ValuesIn(kDamagedLocks),
    [](const ::testing::TestParamInfo<DamagedLock> &info) { return std::string(info.param.name); });

// A process of the same user that swaps things in at the lock's path over and over while a launch
// claims the lock.
struct Swapper
{
    const char *name;
    // Readies the runtime folder and the folder outside; false when it could not.
    bool (*prepare)(const LockFolder &folder);
    // One swap, made over and over for as long as the launch claims.
    void (*swap)(const LockFolder &folder, int count);
};

void PrintTo(const Swapper &swapper, std::ostream *out)
{
    *out << swapper.name;
}

// Files under the same names inside the lock folder and outside.
bool writeNumberedFiles(const QString &folder)
{
    for (int i = 0; i < 100; ++i) {
        if (!writeFile(QStringLiteral("%1/file-%2").arg(folder).arg(i), kGarbage))
            return false;
    }
    return true;
}

constexpr int kSwappedFifos = 4;

const Swapper kSwappers[] = {
    // A few FIFOs, each also kept under a name of its own (so that a watch can always reach one a
    // launch may be stuck on), linked in at the lock's path one after another.
    {"FifosOneAfterAnother",
        [](const LockFolder &f) {
            for (int i = 0; i < kSwappedFifos; ++i) {
                if (!makeFifo(f.path(QStringLiteral("fifo-%1").arg(i))))
                    return false;
            }
            return true;
        },
        [](const LockFolder &f, int count) {
            const QByteArray fifo = QFile::encodeName(f.path(QStringLiteral("fifo-%1").arg(count % kSwappedFifos)));
            const QByteArray linkingIn = QFile::encodeName(f.path(QStringLiteral("linking-in")));
            if (::link(fifo.constData(), linkingIn.constData()) == 0
                && ::rename(linkingIn.constData(), QFile::encodeName(f.lockPath()).constData()) != 0)
                ::unlink(linkingIn.constData());
        }},
    // The folder at the lock's path and a link to a folder outside, in turn: a removal of the folder
    // that went on through the link would reach the files outside.
    {"AFolderAndALinkToAFolderOutsideInTurn",
        [](const LockFolder &f) {
            return QDir().mkdir(f.lockPath()) && writeNumberedFiles(f.lockPath())
                && writeNumberedFiles(f.outsidePath());
        },
        [](const LockFolder &f, int) {
            const QByteArray lock = QFile::encodeName(f.lockPath());
            const QByteArray away = QFile::encodeName(f.path(QStringLiteral("swapped-out")));
            if (isFolder(f.lockPath())) {
                if (::rename(lock.constData(), away.constData()) == 0)
                    ::symlink(QFile::encodeName(f.outsidePath()).constData(), lock.constData());
            } else if (isLink(f.lockPath()) && isFolder(f.path(QStringLiteral("swapped-out")))) {
                if (::unlink(lock.constData()) == 0)
                    ::rename(away.constData(), lock.constData());
            }
        }},
};

class SwappedLockTest : public ::testing::TestWithParam<Swapper>
{ };

// However the launches end (a swapper may keep them from starting), none hangs, and nothing
// outside the runtime folder changes.
TEST_P(SwappedLockTest, NeitherHangsALaunchNorReachesOutsideTheRuntimeFolder)
{
    const Swapper &swapper = GetParam();
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        LockFolder folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(swapper.prepare(folder));
        const QMap<QString, QString> outsideBefore = treeOf(folder.outsidePath());
        {
            std::jthread swapping([&folder, &swapper](std::stop_token stop) {
                for (int count = 0; !stop.stop_requested(); ++count)
                    swapper.swap(folder, count);
            });
            // Launches one after another, each ending (and letting go of a lock it took) before the next.
            for (int launch = 1; launch <= 10; ++launch) {
                ZUVSingleInstance instance(folder.serverName());
                HangWatch watch(folder);
                instance.claim(250ms);
                ASSERT_FALSE(watch.end())
                    << "launch " << launch << " hung until a FIFO at one of the lock's paths was opened for it";
            }
        }
        ASSERT_EQ(describe(treeOf(folder.outsidePath())), describe(outsideBefore))
            << "nothing outside the runtime folder changes";
    }
}

INSTANTIATE_TEST_SUITE_P(Swapped, SwappedLockTest, ::testing::ValuesIn(kSwappers),
    [](const ::testing::TestParamInfo<Swapper> &info) { return std::string(info.param.name); });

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

// Another process holding the kernel lock on the runtime folder, as a launch moving something aside
// does for a moment. It lets go when this object ends.
class FolderHold
{
public:
    explicit FolderHold(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    { }
    ~FolderHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    bool isHolding() const { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd;
};

// A launch that finds no client holding the lock, but cannot take over what stands in its place,
// says what it found and where; it does not give up as if a client did not answer. What stands
// there is left as it was, and the next launch takes it over.
TEST(BlockedLock, ALaunchThatCannotTakeItOverSaysWhatItFoundAndWhere)
{
    LockFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir().mkdir(folder.lockPath()));
    {
        FolderHold hold(folder.folderPath());
        ASSERT_TRUE(hold.isHolding());
        ZUVSingleInstance instance(folder.serverName());
        EXPECT_EQ(instance.claim(500ms), ZUVSingleInstance::Role::Blocked);
        EXPECT_TRUE(instance.obstacle().startsWith(QStringLiteral("a folder stands at ") + folder.lockPath()))
            << instance.obstacle().toStdString();
        EXPECT_TRUE(instance.obstacle().contains(folder.folderPath())) << instance.obstacle().toStdString();
        EXPECT_TRUE(isFolder(folder.lockPath())) << "left where it was";
    }
    ZUVSingleInstance next(folder.serverName());
    EXPECT_EQ(next.claim(), ZUVSingleInstance::Role::First);
    EXPECT_TRUE(holdsTheLock(folder.lockPath()));
}

} // namespace
