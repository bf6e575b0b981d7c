#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <limits>
#include <optional>

namespace soak {

// What a process holds at one minute of the class or after one leave.
struct Figures
{
    int at = 0; // the minute or the round
    qint64 fileHandles = -1;
    qint64 threads = -1;
    qint64 udpSockets = -1;
    qint64 residentKiB = -1;
    qint64 iceThreads = -1; // threads of the ICE agents ("<element>:ice"); -1: not taken
    // The processes it started count too (the client's web engine runs its pages in renderers of
    // their own); -1: not taken.
    qint64 webRenderers = -1;
    qint64 residentWithDescendantsKiB = -1; // its RSS and that of all the processes it started
};

// The figures of one side's process, and the teacher's during that side's class.
struct SideFigures
{
    QString name;
    QMap<int, qint64> residentKiB; // by minute of the class
    QMap<int, qint64> teacherResidentKiB;
    QList<int> stillMinutes; // minutes in which the teacher's picture did not move
    // The main thread's processor time over each minute of the class, in % of one core (by the
    // minute it ended); empty when not taken.
    QMap<int, double> mainThreadCpuPercent;
    QList<Figures> rounds;
    QString error; // why this side could not be measured to the end
};

// The targets, the same for the client and for the media engine.
inline constexpr double kMinuteGrowthTargetMiB = 1.0;
inline constexpr double kRoundGrowthTargetMiB = 2.0;
// Growth counts from here on: the first minutes and rounds still fill caches and pools.
inline constexpr int kClassSettledMinute = 2;
inline constexpr int kSettledRound = 3;
// File handles and threads of a whole client after each leave: the slope they may have a round.
// Pools (Qt's, the web engine's) start and retire idle threads, so single rounds differ by a few;
// one left behind by every class makes the slope 1.
inline constexpr double kCountTrendTarget = 0.25;

// Prints the tables and, for each figure, its target and whether it is met.
void printReport(const QList<SideFigures> &sides, int minutes, int rounds);

// The pieces of the report, for reports of other runs.
void out(const QString &line = {});
QString mib(qint64 kib); // "-" when not taken
QString cell(const QString &text, int width); // right-aligned
// The least-squares slope of RSS in MiB against its key (minute or round), over the keys from
// `first` to `last`; none for fewer than two.
std::optional<double> growthFrom(
    const QMap<int, qint64> &residentKiB, int first, int last = std::numeric_limits<int>::max());
// "<who>: <what>: <growth> <unit> (target ≤ <target>): PASS or FAIL"; n/a (needs `needs`) without a growth.
QString growthLine(const QString &who, const QString &what, std::optional<double> growth, const QString &unit,
    double target, const QString &needs);
// RSS each minute of the class, of each side and of the teacher in its class, and the main
// thread's processor time of the sides that took it.
void printClassTable(const QList<SideFigures> &sides, int minutes);
// Whether file handles, threads and UDP sockets (and ICE threads, where taken) of each of `taken`
// are at most those of the first: "<who>: <what>: yes (...): PASS" or "no (<each> <n>: ...): FAIL".
QString flatLine(const QString &who, const QString &what, const QList<Figures> &taken, const QString &each);
// Whether file handles and threads of `taken` keep level from `first` to `last` (least-squares
// slopes at most kCountTrendTarget each) and UDP sockets and ICE threads are never above the
// first's: "<who>: <what>: fds <slope>/<each> (<lowest>-<highest>), threads ... : PASS or FAIL".
QString levelLine(const QString &who, const QString &what, const QList<Figures> &taken, const QString &each, int first,
    int last = std::numeric_limits<int>::max());

} // namespace soak
