/*
 * Provides the console: say writes a line and flushes it at once. listen watches standard input
 * and reads at most 1024 bytes each time it is readable. It keeps partial lines in m_pending and
 * emits each complete, non-blank line trimmed.
 */
#include "ToolConsole.h"

#include <cstdio>
#include <unistd.h>

ToolConsole::ToolConsole(QObject *parent)
    : QObject(parent)
{ }

void ToolConsole::say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void ToolConsole::listen()
{
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input (0) and a read error (-1) both disable the notifier, so ended is emitted
        // once.
        if (n <= 0) {
            m_input->setEnabled(false);
            emit ended();
            return;
        }
        m_pending.append(buffer, n);
        qsizetype end;
        // Reads "to" then "ne\nmute\n" yield "tone" then "mute".
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                emit command(line);
        }
    });
}
