#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

// A command-line tool as a participant of a test (tools/rtc-publisher, tools/school-teacher):
// started with its arguments, its report lines collected, commands written to its standard
// input, one a line. It is told to quit, and stopped, with this object.
class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess();
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    void send(const QString &command);
    // Sends "quit" and waits for the process to end (killing it after `timeoutMs`).
    void quit(int timeoutMs = 5000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // Waits (processing events) until a line matching `pattern` arrives at or after line `from`;
    // the match's index, or -1 on time-out.
    int waitForLine(const QRegularExpression &pattern, int timeoutMs, int from = 0);
    QStringList lines() const { return m_lines; }
    qsizetype lineCount() const { return m_lines.size(); }

private:
    void readLines();

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};
