#pragma once

// What a process holds, read from /proc: resident memory, open file handles, threads (and those
// of the ICE agents) and UDP sockets, the processor time of a thread, and the processes it started.
// Each figure answers -1 when the process (or the figure) cannot be read.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMultiHash>
#include <QSet>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

namespace soak {

// Resident set size in KiB (VmRSS).
inline qint64 residentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline QByteArray procPath(pid_t pid, const char *what)
{
    return "/proc/" + QByteArray::number(pid) + '/' + what;
}

// Calls `entry` with the name of each entry of the folder `path` but "." and ".."; false when it
// cannot be read. `ownHandles`: the folder lists our own handles, and the one listing it is left out.
template<typename Entry>
bool forEachEntryOf(const QByteArray &path, Entry entry, bool ownHandles = false)
{
    DIR *dir = opendir(path.constData());
    if (!dir)
        return false;
    const QByteArray listingHandle = ownHandles ? QByteArray::number(dirfd(dir)) : QByteArray();
    while (const dirent *e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != ".." && name != listingHandle)
            entry(name);
    }
    closedir(dir);
    return true;
}

// The same for /proc/<pid>/<what>.
template<typename Entry>
bool forEachEntry(pid_t pid, const char *what, Entry entry)
{
    return forEachEntryOf(procPath(pid, what), entry, pid == getpid() && qstrcmp(what, "fd") == 0);
}

inline qint64 countEntries(pid_t pid, const char *what)
{
    qint64 count = 0;
    return forEachEntry(pid, what, [&](const QByteArray &) { ++count; }) ? count : -1;
}

inline qint64 fileHandles(pid_t pid)
{
    return countEntries(pid, "fd");
}

inline qint64 threads(pid_t pid)
{
    return countEntries(pid, "task");
}

// Threads of the ICE agents: each media connection's agent runs one named "<element>:ice".
inline qint64 iceThreads(pid_t pid)
{
    const QByteArray taskDir = procPath(pid, "task");
    qint64 count = 0;
    const bool read = forEachEntry(pid, "task", [&](const QByteArray &task) {
        QFile comm(QString::fromLatin1(taskDir + '/' + task + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().endsWith(":ice"))
            ++count;
    });
    return read ? count : -1;
}

// The process's handles that are sockets ("socket:[inode]") and are listed in its network
// namespace's UDP tables.
inline qint64 udpSockets(pid_t pid)
{
    const QByteArray fdDir = procPath(pid, "fd");
    QSet<QByteArray> inodes;
    const bool read = forEachEntry(pid, "fd", [&](const QByteArray &name) {
        char target[64] = {};
        const ssize_t length = readlink((fdDir + '/' + name).constData(), target, sizeof target - 1);
        const QByteArray link(target, length > 0 ? int(length) : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8, link.size() - 9));
    });
    if (!read)
        return -1;
    qint64 count = 0;
    for (const char *table : {"net/udp", "net/udp6"}) {
        QFile file(QString::fromLatin1(procPath(pid, table)));
        if (!file.open(QIODevice::ReadOnly))
            continue; // no IPv6 in the namespace: no udp6 table
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 9 && inodes.contains(fields.at(9)))
                ++count;
        }
    }
    return count;
}

// Processor time the thread `tid` of `pid` has used so far, in user and kernel mode together, in
// milliseconds: utime and stime, fields 14 and 15 of /proc/<pid>/task/<tid>/stat. A process's main
// thread is the one whose tid is its pid.
inline qint64 threadCpuMs(pid_t pid, pid_t tid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the name, in parentheses, start past the last ')' with field 3, the state.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (fields.size() < 13 || ticksPerSecond <= 0)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / ticksPerSecond;
}

// A process that `pid` started, and those they started, and so on, each with its parent.
struct Descendant
{
    pid_t pid;
    pid_t parent;
};

// Each process's parent is the fourth field of /proc/<pid>/stat. Processes that end meanwhile are
// left out.
inline QList<Descendant> descendants(pid_t pid)
{
    QMultiHash<pid_t, pid_t> children;
    forEachEntryOf("/proc", [&](const QByteArray &name) {
        bool isProcess = false;
        const pid_t process = pid_t(name.toInt(&isProcess));
        QFile stat(QString::fromLatin1(procPath(process, "stat")));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            return;
        // The name, in parentheses, may hold spaces and parentheses itself: the fields after it
        // start past the last ')', the state first, then the parent.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(pid_t(fields.at(1).toInt()), process);
    });
    QList<Descendant> found;
    for (const pid_t child : children.values(pid))
        found.append({child, pid});
    for (qsizetype i = 0; i < found.size(); ++i) {
        const pid_t parent = found.at(i).pid;
        for (const pid_t child : children.values(parent))
            found.append({child, parent});
    }
    return found;
}

// The arguments of a web engine process (QtWebEngineProcess); none for another or ended one.
inline QList<QByteArray> webEngineArguments(pid_t pid)
{
    QFile file(QString::fromLatin1(procPath(pid, "cmdline")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Chromium may rewrite a command line as one line with spaces.
    const QList<QByteArray> arguments = file.readAll().replace('\0', ' ').split(' ');
    return arguments.first().split('/').last() == "QtWebEngineProcess" ? arguments : QList<QByteArray>();
}

// Whether `process` is a running web engine renderer: its command line says --type=renderer, or the
// zygote forked it (the one without --no-zygote-sandbox, which forks the renderers). A renderer the
// zygote forked keeps the zygote's command line unless the engine renames it, and this one does not.
// One that has ended and waits to be reaped has no command line left, and does not count.
inline bool isWebRenderer(const Descendant &process)
{
    const QList<QByteArray> arguments = webEngineArguments(process.pid);
    if (arguments.isEmpty())
        return false;
    if (arguments.contains("--type=renderer"))
        return true;
    const QList<QByteArray> parent = webEngineArguments(process.parent);
    return parent.contains("--type=zygote") && !parent.contains("--no-zygote-sandbox");
}

} // namespace soak
