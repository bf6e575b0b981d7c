#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The daily log: one UTF-8 text file per day of process start, one line per message,
// "yyyy-MM-dd HH:mm:ss message\n", cut at ZUVLogLine's bound. Each line opens, appends and
// closes the file, so a file deleted while the client runs comes back with the next line.
class ZUVWrite
{
public:
    using Clock = std::function<QDateTime()>;

    ZUVWrite() = delete;

    // Fixes the log path from today's date: <Documents>/<application name>/yyyy-MM-dd.txt.
    // main() calls it once, before anything can log.
    static void setupFilePath();
    static void setupFilePath(const QString &folder, const QString &fileName);
    // Holds `path` as the log file; an equal path changes nothing.
    static void filePath(const QString &path);
    static QString filePath();

    // Appends one line; file-system errors lose the message silently.
    static void writeLog(const QString &message);

    // The clock of the file name and the line stamps; tests inject a fixed one.
    static void setClock(Clock clock);
};
