#pragma once

#include <QHash>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

class ZUVRtcEngine;
class ZUVVideoSurface;

// Receives the other participants' pictures into surfaces nobody looks at, and reports every
// period how many new frames each one brought (only for those that brought any): a participant
// can tell from it whether it really gets someone's video.
class RemoteVideoWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReportPeriodMs = 2000;

    // `report` gets (uid, frames in the period, the latest frame's size).
    using Report = std::function<void(quint64 uid, int frames, const QSize &size)>;

    RemoteVideoWatch(ZUVRtcEngine *engine, Report report, QObject *parent = nullptr);
    ~RemoteVideoWatch() override;

    void watch(quint64 uid);
    void forget(quint64 uid);

private:
    struct Watched;

    void sample();
    void sendReports();

    ZUVRtcEngine *m_engine;
    Report m_report;
    QHash<quint64, std::shared_ptr<Watched>> m_watched;
    QTimer m_sampler; // frames are counted by looking often at the surfaces' latest frame
    QTimer m_reporter;
};
