#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// The console of a command-line tool that others drive: report lines on standard output, each
// flushed at once, and commands read from standard input, one a line.
class ToolConsole : public QObject
{
    Q_OBJECT

public:
    explicit ToolConsole(QObject *parent = nullptr);

    static void say(const QString &line);

    // Starts reading standard input.
    void listen();

signals:
    void command(const QString &line); // trimmed, never empty
    void ended(); // standard input closed: whoever drives the tool went away

private:
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_pending;
};
