#pragma once

#include "SoakStudent.h"

#include "platform/rtc/ZUVRtcEngine.h"

#include <map>
#include <memory>

class ZUVVideoSurface;

namespace soak {

// The student through the media engine, set up and taken through a class as the client's class
// does (ZUVLiveVideoManager): own camera and microphone published (test devices), every remote
// participant's picture shown in a tile of its own, volume reports on. Unlike the client, the
// engine is kept between classes: what a leave hands back is what is measured.
class EngineStudent : public Student, public ZUVRtcEngineDelegate
{
public:
    EngineStudent(Grant grant, quint64 teacherUid);
    ~EngineStudent() override;

    void enter() override;
    bool seesTeacher() const override { return m_seesTeacher; }
    qint64 teacherPictureMark() const override;
    void leave(std::function<void()> done) override;
    QString failure() const override { return m_failure; }

    void onRemoteUserJoined(quint64 uid, int elapsedMs) override;
    void onFirstRemoteVideoDecoded(quint64 uid, const QSize &size, int elapsedMs) override;
    void onConnectionBanned() override;
    void onError(ZUVRtcError error, const QString &message) override;

private:
    Grant m_grant;
    quint64 m_teacherUid;
    ZUVRtcEngine *m_engine = nullptr;
    // The tiles of one class: made on entering and gone after leaving, as the class room's are.
    std::unique_ptr<ZUVVideoSurface> m_ownTile;
    std::map<quint64, std::unique_ptr<ZUVVideoSurface>> m_remoteTiles;
    bool m_seesTeacher = false;
    QString m_failure;
};

} // namespace soak
