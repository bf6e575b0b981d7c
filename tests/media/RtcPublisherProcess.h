#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// tools/rtc-publisher as the other participant of a media test: started with its arguments, its
// report lines collected, commands written to it. Stops with this object.
class RtcPublisherProcess
{
public:
    RtcPublisherProcess() = default;
    ~RtcPublisherProcess();
    RtcPublisherProcess(const RtcPublisherProcess &) = delete;
    RtcPublisherProcess &operator=(const RtcPublisherProcess &) = delete;

    bool start(const QStringList &arguments);
    void send(const QString &command);
    // Quits and waits for the process to end.
    void quit();

    // Waits (processing events) until a line matching `pattern` arrives after line `from`; the
    // match's index, or -1 on time-out.
    int waitForLine(const QRegularExpression &pattern, int timeoutMs, int from = 0);
    QStringList lines() const { return m_lines; }
    qsizetype lineCount() const { return m_lines.size(); }

private:
    void readLines();

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};
