/*
 * Runs one publishing session. The constructor sets up the shared engine with the test camera,
 * video, dual stream and volume reports. The session joins either with a given key or through
 * SchoolJoin, which supplies the key from the school server. Commands arrive through ToolConsole
 * and go to runCommand, and engine callbacks are printed as report lines. The finished signal
 * carries the exit code.
 */
#include "RtcPublisherSession.h"

#include "foundation/ZUVConstants.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QJsonObject>

namespace {

// Settings for the low stream that dual-stream mode adds: 320x180 at 20 frames a second, bit rate
// 140.
constexpr char kLowStreamParameters[] =
    R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})";

} // namespace

RtcPublisherSession::RtcPublisherSession(bool reportVolumes, const QString &logFile, QObject *parent)
    : QObject(parent)
    , m_reportVolumes(reportVolumes)
{
    // The session itself is passed in; it implements ZUVRtcEngineDelegate, which the on...
    // overrides below belong to.
    m_engine = ZUVRtcEngine::sharedEngine(QString::fromLatin1(kZUVRtcAppId), this);
    // With an empty logFile, setLogFile is not called.
    if (!logFile.isEmpty())
        m_engine->setLogFile(logFile);
    m_engine->setVideoProfile(kZUVRtcDefaultVideoProfile, false);
    m_engine->enableVideo();
    m_engine->enableDualStreamMode(true);
    m_engine->setParameters(QString::fromLatin1(kLowStreamParameters));
    m_engine->setChannelProfile(1);
    m_engine->setClientRole(1);
    m_engine->enableAudioVolumeIndication(200, 3);
    m_engine->setDevice(ZUVRtcDeviceType::Capture, QStringLiteral("zuv-test-camera"));
}

RtcPublisherSession::~RtcPublisherSession()
{
    // The reset has to come before destroy, because ~RemoteVideoWatch still calls into m_engine.
    m_videoWatch.reset(); // it unbinds its surfaces from the engine
    ZUVRtcEngine::destroy();
}

void RtcPublisherSession::say(const QString &line)
{
    ToolConsole::say(line);
}

void RtcPublisherSession::join(const Channel &channel)
{
    // The lambda prints the uid the join completes with. A result other than ZUVRtcOk is only
    // printed and emits no finished signal, so the tool keeps running.
    const int result = m_engine->joinChannel(channel.key, channel.name, QString(), channel.uid,
        [this](const QString &, quint64 uid, int) { say(QStringLiteral("joined %1").arg(uid)); });
    if (result != ZUVRtcOk)
        say(QStringLiteral("error %1 the join was not started").arg(result));
}

void RtcPublisherSession::joinThroughSchool(const SchoolLogin &login)
{
    // The session is the parent. Whichever of joined or failed arrives schedules the deletion.
    auto *school = new SchoolJoin(this);
    connect(school, &SchoolJoin::joined, this, [this, school](const QJsonObject &, const QJsonObject &room) {
        school->deleteLater();
        // The room's uid comes as text; toULongLong yields 0 when it is not a number.
        join({room.value(QStringLiteral("channel_key")).toString(),
            room.value(QStringLiteral("channel_name")).toString(),
            room.value(QStringLiteral("uid")).toString().toULongLong()});
    });
    connect(school, &SchoolJoin::failed, this, [this, school](const QString &reason) {
        school->deleteLater();
        say(QStringLiteral("error ") + reason);
        // Exit code 2, the same one main uses for a bad secret or missing options.
        emit finished(2);
    });
    school->start(login);
}

void RtcPublisherSession::listenToStandardInput()
{
    // Calling this again replaces the console and destroys the earlier one.
    m_console = std::make_unique<ToolConsole>();
    connect(m_console.get(), &ToolConsole::command, this, [this](const QString &command) {
        if (!runCommand(command))
            say(QStringLiteral("error unknown command ") + command);
    });
    // The controlling side went away.
    connect(m_console.get(), &ToolConsole::ended, this, [this] { emit finished(0); });
    m_console->listen();
}

void RtcPublisherSession::watchRemoteVideo()
{
    // Only users who join after this call are watched, because onRemoteUserJoined checks
    // m_videoWatch. For example, uid 7 with 48 frames at 640x360 prints "remote-frames 7 48
    // 640x360".
    m_videoWatch = std::make_unique<RemoteVideoWatch>(m_engine, [this](quint64 uid, int frames, const QSize &size) {
        say(QStringLiteral("remote-frames %1 %2 %3x%4").arg(uid).arg(frames).arg(size.width()).arg(size.height()));
    });
}

bool RtcPublisherSession::runCommand(const QString &command)
{
    // Switches the recording device; the capture camera stays unchanged.
    if (command == QLatin1String("silence") || command == QLatin1String("tone")) {
        const char *device = command == QLatin1String("tone") ? "zuv-test-tone" : "zuv-test-silence";
        m_engine->setDevice(ZUVRtcDeviceType::Recording, QString::fromLatin1(device));
    } else if (command == QLatin1String("mute") || command == QLatin1String("unmute")) {
        m_engine->muteLocalAudioStream(command == QLatin1String("mute"));
    } else if (command == QLatin1String("leave")) {
        m_engine->leaveChannel({});
    } else if (command == QLatin1String("quit")) {
        // Returns before the "ok" line, so quit gets no acknowledgement.
        emit finished(0);
        return true;
    } else {
        // The listener then prints "error unknown command".
        return false;
    }
    say(QStringLiteral("ok ") + command);
    return true;
}

void RtcPublisherSession::onRemoteUserJoined(quint64 uid, int)
{
    say(QStringLiteral("remote-joined %1").arg(uid));
    // Without watchRemoteVideo, joins and departures are only printed.
    if (m_videoWatch)
        m_videoWatch->watch(uid);
    emit remoteJoined(uid);
}

void RtcPublisherSession::onRemoteUserOffline(quint64 uid, int)
{
    say(QStringLiteral("remote-offline %1").arg(uid));
    if (m_videoWatch)
        m_videoWatch->forget(uid);
}

void RtcPublisherSession::onRemoteAudioMuted(bool muted, quint64 uid)
{
    say(QStringLiteral("remote-audio-muted %1 %2").arg(uid).arg(muted ? 1 : 0));
}

void RtcPublisherSession::onRejoinedChannel(const QString &, quint64 uid, int)
{
    say(QStringLiteral("rejoined %1").arg(uid));
}

void RtcPublisherSession::onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int)
{
    if (!m_reportVolumes)
        return;
    QStringList entries;
    for (const ZUVRtcSpeakerVolume &s : speakers)
        entries.append(QStringLiteral("%1=%2").arg(s.uid).arg(s.volume));
    // Speakers 5 at 30 and 9 at 0 give "volume 5=30 9=0". An empty list gives "volume " with
    // nothing after it.
    say(QStringLiteral("volume ") + entries.join(QLatin1Char(' ')));
}

void RtcPublisherSession::onConnectionBanned()
{
    say(QStringLiteral("banned"));
}

void RtcPublisherSession::onError(ZUVRtcError error, const QString &message)
{
    say(QStringLiteral("error %1 %2").arg(int(error)).arg(message));
}
