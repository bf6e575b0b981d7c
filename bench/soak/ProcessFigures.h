#pragma once

// What a process holds, read from /proc: resident memory, open file handles, threads (and those
// of the ICE agents) and UDP sockets. Each answers -1 when the process (or the figure) cannot be read.

#include <QByteArray>
#include <QFile>
#include <QList>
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

// Calls `entry` with the name of each entry of /proc/<pid>/<what> but "." and ".."; false when it
// cannot be read. Listing our own handles opens one more, which is left out.
template<typename Entry>
bool forEachEntry(pid_t pid, const char *what, Entry entry)
{
    DIR *dir = opendir(procPath(pid, what).constData());
    if (!dir)
        return false;
    const bool ownHandles = pid == getpid() && qstrcmp(what, "fd") == 0;
    const QByteArray listingHandle = ownHandles ? QByteArray::number(dirfd(dir)) : QByteArray();
    while (const dirent *e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != ".." && name != listingHandle)
            entry(name);
    }
    closedir(dir);
    return true;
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

} // namespace soak
