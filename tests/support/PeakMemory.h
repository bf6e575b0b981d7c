#pragma once

#include <QByteArray>
#include <QFile>

// The resident memory of this test process, read from Linux's /proc: the current size and the
// peak since the last reset, in KiB.
namespace PeakMemory {

inline qint64 statusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak at the current size; false where the kernel does not allow it.
inline bool reset()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

inline qint64 currentKiB()
{
    return statusField("VmRSS");
}

inline qint64 peakKiB()
{
    return statusField("VmHWM");
}

} // namespace PeakMemory
