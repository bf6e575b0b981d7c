#pragma once

#include <QList>

// Turns audio levels into report volumes on the engine's 0..255 scale and smooths them over the
// last few reports.
class ZUVRtcVolumeMeter
{
public:
    // Linear in decibels: -60 dBFS RMS and below (and silence) is 0, 0 dBFS is 255.
    static int volumeFromDecibels(double rmsDb);

    // `smooth` is how many reports to average over (at least 1).
    explicit ZUVRtcVolumeMeter(int smooth = 1);
    void setSmooth(int smooth);

    // Remembers the loudest level seen since the last report.
    void addLevel(double rmsDb);
    // The smoothed volume for this report; a report without any level counts as silence.
    int takeReport();

private:
    int m_smooth = 1;
    double m_loudest = -1e9;
    bool m_heard = false;
    QList<int> m_recent;
};
