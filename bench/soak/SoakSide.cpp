#include "SoakSide.h"

#include "ProcessFigures.h"

#include <cstdio>
#include <memory>

namespace soak {

namespace {

constexpr int kMinuteMs = 60000;
constexpr int kEnterTimeoutMs = 60000;
constexpr int kLeaveTimeoutMs = 30000;
// A round's stay in the room between entering and leaving.
constexpr int kStayMs = 20000;
// After a leave, threads end in their own time (thread pools and the ICE agents' threads a
// moment after the pipelines). Settled once none has ended for a while, at the most after this.
constexpr int kSettleMs = 10000;
constexpr int kSettledAfterMs = 2000;
constexpr int kSettleLookMs = 250;

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// File handles, threads, UDP sockets and RSS in KiB of this process.
QString figures()
{
    const pid_t self = getpid();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(fileHandles(self))
        .arg(threads(self))
        .arg(udpSockets(self))
        .arg(residentKiB(self));
}

int failed(const QString &why)
{
    say(QStringLiteral("error ") + why);
    return 1;
}

// Enters and waits for the teacher's picture; the reason when that did not happen.
QString enter(Student &student)
{
    student.enter();
    runUntil([&] { return student.seesTeacher() || !student.failure().isEmpty(); }, kEnterTimeoutMs);
    if (!student.failure().isEmpty())
        return student.failure();
    if (!student.seesTeacher())
        return QStringLiteral("no picture of the teacher within %1 s of entering").arg(kEnterTimeoutMs / 1000);
    return {};
}

void settle()
{
    const pid_t self = getpid();
    qint64 fewest = threads(self);
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    while (total.elapsed() < kSettleMs && still.elapsed() < kSettledAfterMs) {
        runFor(kSettleLookMs);
        if (const qint64 now = threads(self); now < fewest) {
            fewest = now;
            still.restart();
        }
    }
}

} // namespace

int runSide(Student &student, int minutes, int rounds)
{
    if (const QString why = enter(student); !why.isEmpty())
        return failed(why);
    say(QStringLiteral("minute 0 ") + figures());
    qint64 mark = student.teacherPictureMark();
    for (int minute = 1; minute <= minutes; ++minute) {
        runFor(kMinuteMs);
        if (!student.failure().isEmpty())
            return failed(student.failure());
        const qint64 now = student.teacherPictureMark();
        say(QStringLiteral("minute %1 %2%3")
                .arg(minute)
                .arg(figures(), now == mark ? QStringLiteral(" still") : QString()));
        mark = now;
    }
    for (int round = 1; round <= rounds; ++round) {
        const auto left = std::make_shared<bool>(false);
        student.leave([left] { *left = true; });
        if (!runUntil([&] { return *left; }, kLeaveTimeoutMs))
            return failed(QStringLiteral("the leave of round %1 did not complete").arg(round));
        settle();
        say(QStringLiteral("round %1 %2").arg(round).arg(figures()));
        if (round == rounds)
            break;
        if (const QString why = enter(student); !why.isEmpty())
            return failed(QStringLiteral("round %1: %2").arg(round + 1).arg(why));
        runFor(kStayMs);
        if (!student.failure().isEmpty())
            return failed(QStringLiteral("round %1: %2").arg(round + 1).arg(student.failure()));
    }
    return 0;
}

} // namespace soak
