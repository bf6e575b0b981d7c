#pragma once

#include "SoakStudent.h"

#include <QJsonObject>

#include <memory>

class ZUVJanusClient;

namespace soak {

class BarePublisher;
class BareTeacherView;

// The student through bare GStreamer, the baseline of the engine: one webrtcbin pipeline
// publishing a test pattern and a test tone encoded as the engine encodes them (a full and a low
// video stream), one receiving the teacher's stream the engine receives (the low one) and decoding
// it, each over its own handle of one Janus session. Leaving takes both pipelines down to nothing
// and ends the session.
class BareStudent : public Student
{
public:
    BareStudent(Grant grant, quint64 teacherUid);
    ~BareStudent() override;

    void enter() override;
    bool seesTeacher() const override;
    qint64 teacherPictureMark() const override;
    void leave(std::function<void()> done) override;
    QString failure() const override { return m_failure; }

private:
    void onSessionReady();
    // Subscribes to the teacher once the teacher is among the room's publishers.
    void lookForTeacher(const QJsonObject &roomAnswer);
    void fail(const QString &reason);
    void close();

    Grant m_grant;
    QString m_apiToken;
    QString m_roomToken;
    quint64 m_teacherUid;
    std::unique_ptr<ZUVJanusClient> m_janus;
    std::unique_ptr<BarePublisher> m_publisher;
    std::unique_ptr<BareTeacherView> m_teacher;
    qint64 m_privateId = 0;
    bool m_subscribing = false;
    QString m_failure;
};

} // namespace soak
