/*
 * Writes the daily log through one process-wide LogState whose mutex guards the current path and
 * the clock. Every entry point takes that mutex, so writers on different threads append whole
 * lines one after another, and the path set last applies to the next line.
 */
#include "foundation/ZUVWrite.h"

#include "foundation/ZUVDateHelpers.h"
#include "foundation/ZUVLogLine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
struct LogState
{
    QMutex mutex;
    QString path;
    ZUVWrite::Clock clock = [] { return QDateTime::currentDateTime(); };
};

LogState &state()
{
    static LogState log;
    return log;
}
} // namespace

void ZUVWrite::setupFilePath()
{
    // The clock is read under the lock, which is released before filePath() takes it again; QMutex
    // is not recursive, so holding it here would block.
    const QDateTime now = [] {
        QMutexLocker locker(&state().mutex);
        return state().clock();
    }();
    const QString fileName = ZUVDate::toString(now, QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    setupFilePath(QDir(documents).filePath(QCoreApplication::applicationName()), fileName);
}

void ZUVWrite::setupFilePath(const QString &folder, const QString &fileName)
{
    filePath(QDir(folder).filePath(fileName));
}

void ZUVWrite::filePath(const QString &path)
{
    QMutexLocker locker(&state().mutex);
    if (state().path == path)
        return;
    state().path = path;
    qDebug().noquote() << QStringLiteral("filePath: %1").arg(path);
}

QString ZUVWrite::filePath()
{
    QMutexLocker locker(&state().mutex);
    return state().path;
}

void ZUVWrite::writeLog(const QString &message)
{
    QMutexLocker locker(&state().mutex);
    const QString &path = state().path;
    if (path.isEmpty())
        return;
    const QByteArray line = (ZUVLogLine::bounded(ZUVDate::toString(state().clock()) + u' ' + message) + u'\n').toUtf8();

    // An existing file is appended to. A missing file is created along with its folder, and
    // QSaveFile puts it in place only when the whole line was written.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(line);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(line) == line.size())
        file.commit();
}

void ZUVWrite::setClock(Clock clock)
{
    QMutexLocker locker(&state().mutex);
    // A null clock restores the current local time.
    state().clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}
