#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings and critical messages the code under test writes to the console while
// the recorder lives. One recorder at a time; GUI thread only.
class MessageRecorder
{
public:
    MessageRecorder() { s_previous = qInstallMessageHandler(&MessageRecorder::record); }
    ~MessageRecorder()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList lines() const { return s_lines; }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};
