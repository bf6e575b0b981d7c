#pragma once

#include "platform/rtc/ZUVRtcEngine.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QSocketNotifier>
#include <QUrl>

// Joins a lesson's channel with the engine's test devices (moving test pattern, test tone) and
// publishes them until told to quit. Reports what happens as lines on standard output:
//   joined <uid>, remote-joined <uid>, remote-offline <uid>, remote-audio-muted <uid> <1|0>,
//   rejoined <uid>, volume <uid>=<v> ..., banned, error <code> <text>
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
    struct SchoolLogin
    {
        QUrl server;
        QString account;
        QString password;
        QString userk;
        QString lessonId;
    };

    RtcPublisherSession(bool reportVolumes, const QString &logFile, QObject *parent = nullptr);
    ~RtcPublisherSession() override;

    void join(const Channel &channel);
    // Signs in at the school server and joins the lesson's room there for the channel key.
    void joinThroughSchool(const SchoolLogin &login);
    void listenToStandardInput();

    void onRemoteUserJoined(quint64 uid, int elapsedMs) override;
    void onRemoteUserOffline(quint64 uid, int reason) override;
    void onRemoteAudioMuted(bool muted, quint64 uid) override;
    void onRejoinedChannel(const QString &channel, quint64 uid, int elapsedMs) override;
    void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume) override;
    void onConnectionBanned() override;
    void onError(ZUVRtcError error, const QString &message) override;

signals:
    void finished(int exitCode);

private:
    void post(const QUrl &url, const QMap<QString, QString> &parameters,
        std::function<void(const QJsonObject &data)> onSuccess);
    void runCommand(const QString &command);
    void say(const QString &line);

    ZUVRtcEngine *m_engine = nullptr;
    bool m_reportVolumes = false;
    QNetworkAccessManager m_network;
    std::unique_ptr<QSocketNotifier> m_input;
};
