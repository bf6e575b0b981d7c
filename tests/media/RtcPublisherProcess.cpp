/*
 * Runs the publisher helper as a child process, driven by commands on its stdin and read back
 * through its stdout. Output is buffered as it arrives and split at newlines into a list that
 * waitForLine scans; callers pass a start index to skip lines printed before some step. The
 * destructor calls quit, so a running child is stopped when the object goes away.
 */
#include "RtcPublisherProcess.h"

#include <QTest>

RtcPublisherProcess::~RtcPublisherProcess()
{
    quit();
}

bool RtcPublisherProcess::start(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.start(QStringLiteral(ZUV_RTC_PUBLISHER_PATH), arguments);
    return m_process.waitForStarted(5000);
}

void RtcPublisherProcess::send(const QString &command)
{
    m_process.write((command + QLatin1Char('\n')).toUtf8());
}

void RtcPublisherProcess::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    send(QStringLiteral("quit"));
    // The child is asked to quit first, and killed only if it has not exited within 5 s.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void RtcPublisherProcess::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // A trailing partial line stays in m_pending until its newline arrives.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

int RtcPublisherProcess::waitForLine(const QRegularExpression &pattern, int timeoutMs, int from)
{
    // Stays -1 if no line from `from` onwards matches before the timeout; otherwise it holds the
    // index of the first match.
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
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
