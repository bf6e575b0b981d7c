#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

// Lets at most `perSecond` units (events, or bytes) through in each one-second window; the rest
// are refused.
class ZUVRateLimit
{
public:
    explicit ZUVRateLimit(qint64 perSecond);

    // Whether `amount` more fits into the current window.
    bool fits(qint64 amount = 1);
    // Whether `amount` more fits into the current window; counts it when it does.
    bool tryTake(qint64 amount = 1);

private:
    qint64 m_perSecond;
    qint64 m_taken = 0;
    QElapsedTimer m_window;
};

// A console warning about something refused again and again (posts from a page, say): the first
// refusal is written at once, later ones at most one line a second, each line with the number of
// refusals it stands for, so a page cannot flood the log.
class ZUVRefusalLog
{
public:
    // `line` makes the text from the number of refusals since the last line written.
    using LineMaker = std::function<QString(qint64 refusals)>;

    void refused(const LineMaker &line);

private:
    ZUVRateLimit m_lines {1};
    qint64 m_unwritten = 0;
};
