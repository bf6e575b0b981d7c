#include "RtcPublisherSession.h"

#include "foundation/ZUVConstants.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr char kLowStreamParameters[] =
    R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})";

QByteArray formEncode(const QMap<QString, QString> &parameters)
{
    QByteArrayList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
    return pairs.join('&');
}

} // namespace

RtcPublisherSession::RtcPublisherSession(bool reportVolumes, const QString &logFile, QObject *parent)
    : QObject(parent)
    , m_reportVolumes(reportVolumes)
{
    m_engine = ZUVRtcEngine::sharedEngine(QString::fromLatin1(kZUVRtcAppId), this);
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
    ZUVRtcEngine::destroy();
}

void RtcPublisherSession::say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void RtcPublisherSession::join(const Channel &channel)
{
    const int result = m_engine->joinChannel(channel.key, channel.name, QString(), channel.uid,
        [this](const QString &, quint64 uid, int) { say(QStringLiteral("joined %1").arg(uid)); });
    if (result != ZUVRtcOk)
        say(QStringLiteral("error %1 the join was not started").arg(result));
}

void RtcPublisherSession::post(
    const QUrl &url, const QMap<QString, QString> &parameters, std::function<void(const QJsonObject &)> onSuccess)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_network.post(request, formEncode(parameters));
    connect(reply, &QNetworkReply::finished, this, [this, reply, onSuccess = std::move(onSuccess)] {
        reply->deleteLater();
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        if (envelope.value(QStringLiteral("state")).toInteger() != 1) {
            say(QStringLiteral("error school %1 %2")
                    .arg(reply->url().path(),
                        QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))));
            emit finished(2);
            return;
        }
        onSuccess(envelope.value(QStringLiteral("data")).toObject());
    });
}

void RtcPublisherSession::joinThroughSchool(const SchoolLogin &login)
{
    const QMap<QString, QString> fixed {{QStringLiteral("clientVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("role"), QStringLiteral("0")}, {QStringLiteral("platform"), QStringLiteral("2")}};
    QMap<QString, QString> signIn = fixed;
    signIn.insert(QStringLiteral("loginName"), login.account);
    signIn.insert(QStringLiteral("passWord"), QString::fromLatin1(login.password.toUtf8().toBase64()));
    post(login.server.resolved(QUrl(QStringLiteral("user/userLogin"))), signIn,
        [this, login, fixed](const QJsonObject &user) {
            QMap<QString, QString> joinRoom = fixed;
            joinRoom.insert(QStringLiteral("token"), user.value(QStringLiteral("token")).toString());
            joinRoom.insert(QStringLiteral("lessonId"), login.lessonId);
            joinRoom.insert(QStringLiteral("uid"), login.userk);
            post(login.server.resolved(QUrl(QStringLiteral("QJ/getToken"))), joinRoom, [this](const QJsonObject &room) {
                join({room.value(QStringLiteral("channel_key")).toString(),
                    room.value(QStringLiteral("channel_name")).toString(),
                    room.value(QStringLiteral("uid")).toString().toULongLong()});
            });
        });
}

void RtcPublisherSession::listenToStandardInput()
{
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            m_input->setEnabled(false);
            emit finished(0); // the controlling side went away
            return;
        }
        const QStringList commands = QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &command : commands)
            runCommand(command.trimmed());
    });
}

void RtcPublisherSession::runCommand(const QString &command)
{
    if (command == QLatin1String("silence") || command == QLatin1String("tone")) {
        const char *device = command == QLatin1String("tone") ? "zuv-test-tone" : "zuv-test-silence";
        m_engine->setDevice(ZUVRtcDeviceType::Recording, QString::fromLatin1(device));
    } else if (command == QLatin1String("mute") || command == QLatin1String("unmute")) {
        m_engine->muteLocalAudioStream(command == QLatin1String("mute"));
    } else if (command == QLatin1String("leave")) {
        m_engine->leaveChannel({});
    } else if (command == QLatin1String("quit")) {
        emit finished(0);
        return;
    } else {
        say(QStringLiteral("error unknown command ") + command);
        return;
    }
    say(QStringLiteral("ok ") + command);
}

void RtcPublisherSession::onRemoteUserJoined(quint64 uid, int)
{
    say(QStringLiteral("remote-joined %1").arg(uid));
}

void RtcPublisherSession::onRemoteUserOffline(quint64 uid, int)
{
    say(QStringLiteral("remote-offline %1").arg(uid));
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
