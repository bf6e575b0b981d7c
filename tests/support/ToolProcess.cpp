/*
 * Runs a command-line tool as a child process and talks to it by lines. start connects standard
 * output to readLines, which cuts what arrives into complete UTF-8 lines kept in arrival order.
 * waitForLine looks through those lines while the event loop runs, which is also what delivers new
 * output. quit writes "quit", kills the tool if it outlasts the time-out, then reads what it wrote
 * last; the destructor calls quit, so the tool ends with this object.
 */
#include "ToolProcess.h"

#include <QTest>

ToolProcess::~ToolProcess()
{
    quit();
}

bool ToolProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // Only standard output is read for lines; the tool's error output goes straight to this
    // process's own error output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setProcessEnvironment(environment);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.start(program, arguments);
    return m_process.waitForStarted(5000);
}

void ToolProcess::send(const QString &command)
{
    m_process.write((command + QLatin1Char('\n')).toUtf8());
}

void ToolProcess::quit(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    send(QStringLiteral("quit"));
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // The last output may arrive with no event loop left to report it, so it is read here
    // directly.
    readLines();
}

void ToolProcess::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // A tail without '\n' stays in m_pending until its newline comes: "ok\npar" adds "ok" and
    // keeps "par".
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

int ToolProcess::waitForLine(const QRegularExpression &pattern, int timeoutMs, int from)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            // Each poll scans again from `from`, so the first matching line wins, even one that
            // was already there before the call.
            for (int i = from; i < m_lines.size(); ++i) {
                if (pattern.match(m_lines.at(i)).hasMatch()) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}
