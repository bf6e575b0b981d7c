#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>

namespace soak {

// A participant's place in the lesson's room, from the school's join-room answer.
struct Grant
{
    QString channelKey;
    QString channel;
    quint64 uid = 0;
};

// The student of the soak's class, in the side process whose figures are measured.
class Student
{
public:
    virtual ~Student() = default;

    // Enters the lesson's room: publishes the own camera and microphone, receives the teacher.
    virtual void enter() = 0;
    // Since the last enter(): whether a picture of the teacher has been decoded.
    virtual bool seesTeacher() const = 0;
    // A value that keeps changing while the teacher's picture keeps coming.
    virtual qint64 teacherPictureMark() const = 0;
    // Leaves the room; `done` runs once the room is let go of.
    virtual void leave(std::function<void()> done) = 0;
    // Why entering or staying went wrong; empty while all is well.
    virtual QString failure() const = 0;
};

// Runs the event loop until `done` holds, looking every 50 ms; false after `timeoutMs`.
inline bool runUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(50);
    loop.exec();
    return done();
}

// Runs the event loop for `ms` milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace soak
