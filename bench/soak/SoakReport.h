#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace soak {

// What a process holds at one minute of the class or after one leave.
struct Figures
{
    int at = 0; // the minute or the round
    qint64 fileHandles = -1;
    qint64 threads = -1;
    qint64 udpSockets = -1;
    qint64 residentKiB = -1;
};

// The figures of one side's process, and the teacher's during that side's class.
struct SideFigures
{
    QString name;
    QMap<int, qint64> residentKiB; // by minute of the class
    QMap<int, qint64> teacherResidentKiB;
    QList<int> stillMinutes; // minutes in which the teacher's picture did not move
    QList<Figures> rounds;
    QString error; // why this side could not be measured to the end
};

// Prints the tables and, for each figure, its target and whether it is met.
void printReport(const QList<SideFigures> &sides, int minutes, int rounds);

} // namespace soak
