/*
 * Turns the figures of a soak run into a plain-text report on standard output. It prints a table
 * of resident memory per minute of the class (with main-thread processor time where measured) and
 * a table of handle, thread, UDP and memory counts after each leave. Summary lines follow, each
 * ending in PASS or FAIL. Memory growth is judged by the least-squares slope of resident memory in
 * MiB from a settled minute or round to the last. Counts are judged either by their slope staying
 * within a target or by never rising above the first reading.
 */
#include "SoakReport.h"

#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace soak {

namespace {

// Least-squares slope of y against x; no value for fewer than two points.
std::optional<double> slope(const QList<QPointF> &points)
{
    // Fewer than two points give no slope; points that all share one x make sxx zero and also give
    // none.
    if (points.size() < 2)
        return std::nullopt;
    double sx = 0, sy = 0;
    for (const QPointF &p : points) {
        sx += p.x();
        sy += p.y();
    }
    const double mx = sx / double(points.size());
    const double my = sy / double(points.size());
    // For (0,10), (1,12), (2,14) the means are 1 and 12, sxy = 2 + 0 + 2 = 4 and sxx = 2, so the
    // slope is 2.
    double sxy = 0, sxx = 0;
    for (const QPointF &p : points) {
        sxy += (p.x() - mx) * (p.y() - my);
        sxx += (p.x() - mx) * (p.x() - mx);
    }
    return sxx > 0 ? std::optional(sxy / sxx) : std::nullopt;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

} // namespace

void out(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

QString mib(qint64 kib)
{
    // A negative KiB figure marks one that could not be read and prints as "-"; 2048 KiB prints as
    // "2.0".
    return kib < 0 ? QStringLiteral("-") : QString::number(double(kib) / 1024.0, 'f', 1);
}

QString cell(const QString &text, int width)
{
    // Pads on the left to the width; text already longer is kept whole, so a column can grow past
    // its width.
    return text.rightJustified(width);
}

std::optional<double> growthFrom(const QMap<int, qint64> &residentKiB, int first, int last)
{
    QList<QPointF> points;
    // Only keys from first to last with a read value count, each turned into MiB, so the slope is
    // MiB per unit of key: per minute or per round.
    for (auto it = residentKiB.cbegin(); it != residentKiB.cend(); ++it) {
        if (it.key() >= first && it.key() <= last && it.value() >= 0)
            points.append({double(it.key()), double(it.value()) / 1024.0});
    }
    return slope(points);
}

QString levelLine(
    const QString &who, const QString &what, const QList<Figures> &taken, const QString &each, int first, int last)
{
    // Only readings taken from first to last enter the trends, and at least two are needed for a
    // slope.
    QList<const Figures *> counted;
    for (const Figures &r : taken) {
        if (r.at >= first && r.at <= last)
            counted.append(&r);
    }
    if (counted.size() < 2)
        return QStringLiteral("%1: %2: n/a (needs 2 %3s from %3 %4)").arg(who, what, each).arg(first);
    bool met = true;
    QStringList parts;
    // Fits the field against the time each reading was taken; a missing slope counts as 0, and a
    // slope above kCountTrendTarget fails the line. Example: fds of 40, 40 and 41 at rounds 3, 4
    // and 5 give a slope of 0.5 per round, printed with the range 40-41.
    const auto trend = [&](const char *name, qint64 Figures::*field) {
        QList<QPointF> points;
        qint64 lowest = std::numeric_limits<qint64>::max(), highest = std::numeric_limits<qint64>::min();
        for (const Figures *r : std::as_const(counted)) {
            points.append({double(r->at), double(r->*field)});
            lowest = std::min(lowest, r->*field);
            highest = std::max(highest, r->*field);
        }
        const double perEach = slope(points).value_or(0);
        met = met && perEach <= kCountTrendTarget;
        parts.append(QStringLiteral("%1 %2/%3 (%4-%5)")
                         .arg(QLatin1String(name), QString::number(perEach, 'f', 2), each)
                         .arg(lowest)
                         .arg(highest));
    };
    trend("fds", &Figures::fileHandles);
    trend("threads", &Figures::threads);
    // UDP sockets and ICE threads are judged over every reading in taken, not only the counted
    // ones: their highest value must not exceed the first reading's.
    const Figures &start = taken.first();
    qint64 udp = 0, ice = 0;
    for (const Figures &r : taken) {
        udp = std::max(udp, r.udpSockets);
        ice = std::max(ice, r.iceThreads);
    }
    met = met && udp <= start.udpSockets && ice <= start.iceThreads;
    return QStringLiteral("%1: %2: %3 (target ≤ %4 each); UDP sockets at most %5, ICE threads at most %6 (target: "
                          "at most %7 %8's, %9 and %10): %11")
        .arg(who, what, parts.join(QStringLiteral(", ")), QString::number(kCountTrendTarget))
        .arg(udp)
        .arg(ice)
        .arg(each)
        .arg(start.at)
        .arg(start.udpSockets)
        .arg(start.iceThreads)
        .arg(verdict(met));
}

QString growthLine(const QString &who, const QString &what, std::optional<double> growth, const QString &unit,
    double target, const QString &needs)
{
    if (!growth)
        return QStringLiteral("%1: %2: n/a (needs %3)").arg(who, what, needs);
    return QStringLiteral("%1: %2: %3 %4 (target ≤ %5): %6")
        .arg(who, what, QString::number(*growth, 'f', 2), unit, QString::number(target), verdict(*growth <= target));
}

void printClassTable(const QList<SideFigures> &sides, int minutes)
{
    // Only sides that measured main-thread processor time get a column, and only then is the
    // second header line added.
    QList<const SideFigures *> withCpu;
    for (const SideFigures &side : sides) {
        if (!side.mainThreadCpuPercent.isEmpty())
            withCpu.append(&side);
    }
    out(QStringLiteral("RSS in each minute of the class (MiB; * the teacher's picture stood still that minute)%1")
            .arg(withCpu.isEmpty() ? QString()
                                   : QStringLiteral(";\nmain thread: its processor time over the minute, in % of "
                                                    "one core")));
    QStringList header {cell(QStringLiteral("minute"), 6)};
    for (const SideFigures &side : sides)
        header.append(cell(side.name, 9));
    for (const SideFigures &side : sides)
        header.append(cell(QStringLiteral("teacher (%1's class)").arg(side.name), 24));
    for (const SideFigures *side : std::as_const(withCpu))
        header.append(cell(QStringLiteral("%1 main thread %").arg(side->name), 24));
    out(header.join(QStringLiteral("  ")));
    // Rows run from minute 0 to minutes inclusive; a minute with no reading shows "-", and a star
    // marks a minute listed in stillMinutes.
    for (int minute = 0; minute <= minutes; ++minute) {
        QStringList row {cell(QString::number(minute), 6)};
        for (const SideFigures &side : sides) {
            const QString still = side.stillMinutes.contains(minute) ? QStringLiteral("*") : QStringLiteral(" ");
            row.append(cell(mib(side.residentKiB.value(minute, -1)) + still, 9));
        }
        for (const SideFigures &side : sides)
            row.append(cell(mib(side.teacherResidentKiB.value(minute, -1)), 24));
        for (const SideFigures *side : std::as_const(withCpu)) {
            const auto cpu = side->mainThreadCpuPercent.constFind(minute);
            row.append(cell(
                cpu == side->mainThreadCpuPercent.cend() ? QStringLiteral("-") : QString::number(*cpu, 'f', 1), 24));
        }
        out(row.join(QStringLiteral("  ")));
    }
}

namespace {

void printRoundTable(const QList<SideFigures> &sides, int rounds)
{
    out(QStringLiteral("After each leave, once threads stopped ending"));
    const auto figures = [](const QString &fds, const QString &threads, const QString &udp, const QString &rss) {
        return cell(fds, 5) + cell(threads, 9) + cell(udp, 5) + cell(rss, 9);
    };
    // A side's width is that of four empty cells, 5 + 9 + 5 + 9 = 28, so each side's name lines up
    // over its four figures.
    const int sideWidth = int(figures({}, {}, {}, {}).size());
    QStringList names {cell(QString(), 5)};
    QStringList header {cell(QStringLiteral("round"), 5)};
    for (const SideFigures &side : sides) {
        names.append(cell(side.name, sideWidth));
        header.append(figures(
            QStringLiteral("fds"), QStringLiteral("threads"), QStringLiteral("udp"), QStringLiteral("RSS MiB")));
    }
    out(names.join(QStringLiteral("   ")));
    out(header.join(QStringLiteral("   ")));
    const auto number = [](qint64 n) { return n < 0 ? QStringLiteral("-") : QString::number(n); };
    for (int round = 1; round <= rounds; ++round) {
        QStringList row {cell(QString::number(round), 5)};
        for (const SideFigures &side : sides) {
            // If a round has several readings, the last one wins; if it has none, r keeps its
            // default-built values.
            Figures r;
            for (const Figures &taken : side.rounds) {
                if (taken.at == round)
                    r = taken;
            }
            row.append(figures(number(r.fileHandles), number(r.threads), number(r.udpSockets), mib(r.residentKiB)));
        }
        out(row.join(QStringLiteral("   ")));
    }
}

} // namespace

QString flatLine(const QString &who, const QString &what, const QList<Figures> &taken, const QString &each)
{
    if (taken.size() < 2)
        return QStringLiteral("%1: %2: n/a (needs 2 %3s)").arg(who, what, each);
    const Figures &first = taken.first();
    // ICE threads are compared only when the first reading has them, since -1 means they could not
    // be read.
    const bool withIce = first.iceThreads >= 0;
    QStringList above;
    // Each reading is checked against the first one rather than the previous one, so a count that
    // rises and stays up is reported at every later reading. For example, 42 fds against 40 in
    // round 4 gives "round 4: fds 42 vs 40".
    for (const Figures &r : taken) {
        QStringList figures;
        const auto compare = [&](const char *name, qint64 now, qint64 then) {
            if (now > then)
                figures.append(QStringLiteral("%1 %2 vs %3").arg(QLatin1String(name)).arg(now).arg(then));
        };
        compare("fds", r.fileHandles, first.fileHandles);
        compare("threads", r.threads, first.threads);
        compare("UDP", r.udpSockets, first.udpSockets);
        if (withIce)
            compare("ICE threads", r.iceThreads, first.iceThreads);
        if (!figures.isEmpty())
            above.append(QStringLiteral("%1 %2: %3").arg(each).arg(r.at).arg(figures.join(QStringLiteral(", "))));
    }
    // With nothing above the first reading, the line passes and shows the first reading's counts
    // as the level held throughout.
    if (above.isEmpty())
        return QStringLiteral("%1: %2: yes (fds %3, threads %4, UDP %5%6): PASS")
            .arg(who, what)
            .arg(first.fileHandles)
            .arg(first.threads)
            .arg(first.udpSockets)
            .arg(withIce ? QStringLiteral(", ICE threads %1").arg(first.iceThreads) : QString());
    return QStringLiteral("%1: %2: no (%3): FAIL").arg(who, what, above.join(QStringLiteral("; ")));
}

void printReport(const QList<SideFigures> &sides, int minutes, int rounds)
{
    // Blank lines separate the class table, the round table and the summary.
    out();
    printClassTable(sides, minutes);
    out();
    printRoundTable(sides, rounds);
    out();
    out(QStringLiteral("Summary (growth: the least-squares slope of RSS from minute %1 of the class, or from round "
                       "%2, to the last)")
            .arg(kClassSettledMinute)
            .arg(kSettledRound));
    const QString minuteGrowth = QStringLiteral("RSS growth after minute %1").arg(kClassSettledMinute);
    // A slope from minute kClassSettledMinute needs at least one more minute after it, hence the
    // +1 in the note.
    const QString minutesNeeded = QStringLiteral("a class of %1 minutes or more").arg(kClassSettledMinute + 1);
    for (const SideFigures &side : sides)
        out(growthLine(side.name, minuteGrowth, growthFrom(side.residentKiB, kClassSettledMinute),
            QStringLiteral("MiB/min"), kMinuteGrowthTargetMiB, minutesNeeded));
    for (const SideFigures &side : sides)
        out(growthLine(QStringLiteral("teacher (%1's class)").arg(side.name), minuteGrowth,
            growthFrom(side.teacherResidentKiB, kClassSettledMinute), QStringLiteral("MiB/min"), kMinuteGrowthTargetMiB,
            minutesNeeded));
    for (const SideFigures &side : sides)
        out(flatLine(side.name,
            QStringLiteral("file handles, threads and UDP sockets back to round 1's in every round"), side.rounds,
            QStringLiteral("round")));
    for (const SideFigures &side : sides) {
        // Readings are keyed by round so the same slope code gives MiB per round; a round read
        // twice keeps its later reading.
        QMap<int, qint64> byRound;
        for (const Figures &r : side.rounds)
            byRound.insert(r.at, r.residentKiB);
        out(growthLine(side.name, QStringLiteral("RSS growth per round after round %1").arg(kSettledRound),
            growthFrom(byRound, kSettledRound), QStringLiteral("MiB/round"), kRoundGrowthTargetMiB,
            QStringLiteral("%1 rounds or more").arg(kSettledRound + 1)));
    }
    // A side's error is printed after the summary lines, which still show whatever was measured
    // before it.
    for (const SideFigures &side : sides) {
        if (!side.error.isEmpty())
            out(QStringLiteral("%1: not measured to the end: %2").arg(side.name, side.error));
    }
    // Flushes stdout so the whole report is written before the function returns.
    std::fflush(stdout);
}

} // namespace soak
