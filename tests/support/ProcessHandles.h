#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <ostream>

// What a process holds of the system, read from Linux's /proc: open file handles, threads and
// UDP sockets. A class that ends must hand all of them back.
struct ProcessHandles
{
    int fileHandles = 0;
    int threads = 0;
    int udpSockets = 0;

    // The current figures of the process `pid` ("self" for this one); -1 where /proc cannot tell.
    static ProcessHandles of(const QString &pid = QStringLiteral("self"))
    {
        const QString root = QStringLiteral("/proc/") + pid;
        ProcessHandles handles;
        const QDir fds(root + QStringLiteral("/fd"));
        const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        handles.fileHandles = fds.exists() ? int(entries.size()) : -1;
        const QDir tasks(root + QStringLiteral("/task"));
        handles.threads = tasks.exists() ? int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) : -1;
        const QSet<QByteArray> udp = udpSocketInodes(root);
        for (const QString &entry : entries) {
            const QString target = QFile::symLinkTarget(fds.filePath(entry));
            // "socket:[12345]"; symLinkTarget makes it absolute: take the inode from the end.
            const qsizetype open = target.lastIndexOf(QLatin1String("socket:["));
            if (open >= 0 && udp.contains(target.mid(open + 8).chopped(1).toLatin1()))
                ++handles.udpSockets;
        }
        return handles;
    }

    // The names of this process's threads.
    static QStringList threadNames()
    {
        QStringList names;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                names.append(QString::fromUtf8(comm.readAll().trimmed()));
        }
        return names;
    }

    // No figure above `other`'s.
    bool withinThoseOf(const ProcessHandles &other) const
    {
        return fileHandles <= other.fileHandles && threads <= other.threads && udpSockets <= other.udpSockets;
    }

    friend std::ostream &operator<<(std::ostream &out, const ProcessHandles &h)
    {
        return out << h.fileHandles << " file handles, " << h.threads << " threads, " << h.udpSockets << " UDP sockets";
    }

private:
    // The inodes of the UDP sockets in the process's network namespace (IPv4 and IPv6).
    static QSet<QByteArray> udpSocketInodes(const QString &root)
    {
        QSet<QByteArray> inodes;
        for (const char *table : {"/net/udp", "/net/udp6"}) {
            QFile file(root + QLatin1String(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = file.readAll().split('\n');
            // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
                if (fields.size() > 9)
                    inodes.insert(fields.at(9));
            }
        }
        return inodes;
    }
};
