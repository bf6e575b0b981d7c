#pragma once

#include "RemoteVideoWatch.h"
#include "SchoolJoin.h"
#include "ToolConsole.h"
#include "platform/rtc/ZUVRtcEngine.h"

#include <QObject>
#include <QUrl>

// Joins a lesson's channel with the engine's test devices (moving test pattern, test tone) and
// publishes them until told to quit. Reports what happens as lines on standard output:
//   joined <uid>, remote-joined <uid>, remote-offline <uid>, remote-audio-muted <uid> <1|0>,
//   rejoined <uid>, volume <uid>=<v> ..., banned, error <code> <text>
// and, when it watches the others' video, every two seconds for each participant whose picture moved:
//   remote-frames <uid> <new frames> <width>x<height>
// and takes commands on standard input, one a line:
//   silence | tone        switch the test microphone to silence or back to the tone
//   mute | unmute         mute or unmute the published audio (the room learns of it)
//   leave | quit          leave the channel (quit also ends the program)
class RtcPublisherSession : public QObject, public ZUVRtcEngineDelegate
{
    Q_OBJECT

public:
    struct Channel
    {
        QString key;
        QString name;
        quint64 uid = 0;
    };
    using SchoolLogin = SchoolJoin::Login;

    RtcPublisherSession(bool reportVolumes, const QString &logFile, QObject *parent = nullptr);
    ~RtcPublisherSession() override;

    void join(const Channel &channel);
    // Signs in at the school server and joins the lesson's room there for the channel key.
    void joinThroughSchool(const SchoolLogin &login);
    void listenToStandardInput();
    // Receives the video of everyone who joins and reports its frames.
    void watchRemoteVideo();
    // One command of those above; false for an unknown one.
    bool runCommand(const QString &command);

    void onRemoteUserJoined(quint64 uid, int elapsedMs) override;
    void onRemoteUserOffline(quint64 uid, int reason) override;
    void onRemoteAudioMuted(bool muted, quint64 uid) override;
    void onRejoinedChannel(const QString &channel, quint64 uid, int elapsedMs) override;
    void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume) override;
    void onConnectionBanned() override;
    void onError(ZUVRtcError error, const QString &message) override;

signals:
    void finished(int exitCode);
    void remoteJoined(quint64 uid);

private:
    void say(const QString &line);

    ZUVRtcEngine *m_engine = nullptr;
    bool m_reportVolumes = false;
    std::unique_ptr<ToolConsole> m_console;
    std::unique_ptr<RemoteVideoWatch> m_videoWatch;
};
