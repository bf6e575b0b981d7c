/*
 * Runs one call channel on a media server: joinChannel opens a session, onSessionReady joins the
 * room as a publisher, onJoined starts publishing and subscribes to every other publisher, and
 * each subscription gets its own peer whose audio feeds one shared playback. Local camera, screen
 * and microphone captures are rebuilt by updateVideoCapture and updateAudioCapture from the
 * engine's flags whenever those flags change, and they are pointed at the publisher's inputs while
 * one exists. m_remoteUsers, keyed by uid, holds each subscription's stream ids, peer, meter and
 * quality. A lost session starts a rejoin loop that keeps that map so participants survive it.
 * Every event reaches the delegate through deliver, on a later turn of the event loop.
 */
#include "ZUVGstRtcEngine.h"

#include "platform/rtc/ZUVJanusClient.h"
#include "platform/rtc/ZUVRtcAudioProfile.h"
#include "platform/rtc/ZUVRtcCapture.h"
#include "platform/rtc/ZUVRtcChannelKey.h"
#include "platform/rtc/ZUVRtcDeviceList.h"
#include "platform/rtc/ZUVRtcGstSupport.h"
#include "platform/rtc/ZUVRtcLastmileProbe.h"
#include "platform/rtc/ZUVRtcPeer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include <cmath>

using namespace zuvrtc;

namespace {

// measureNetwork runs at this period, so each quality report uses the statistics that the peers
// answered during the previous 2 s.
constexpr int kNetworkIntervalMs = 2000;
// After the connection to the media server is lost, the engine tries to rejoin for this long, the
// attempts spaced out from half a second to four.
constexpr int kRejoinWindowMs = 60000;
// onSessionLost doubles this per attempt: 500, 1000, 2000, then 4000 ms for every later attempt.
constexpr int kFirstRejoinDelayMs = 500;
// Caps the doubling: the fifth attempt would be 500 << 4 = 8000 ms and is cut to 4000.
constexpr int kLongestRejoinDelayMs = 4000;
// The server still holds our previous participant: it goes once the server sees the old
// connection closed.
constexpr int kJanusIdTaken = 436;
// What each published stream is, as the room's participants read it.
constexpr char kLowDescription[] = "low";
// readStreams takes any video stream not described as low for the high one, so only
// kLowDescription has to match exactly.
constexpr char kHighDescription[] = "high";
// publisherAudioMuted compares a remote audio stream's description with this value; any other
// value counts as live.
constexpr char kAudioMutedDescription[] = "muted";
constexpr char kAudioLiveDescription[] = "live";
// Below this a shared screen is unreadable; such a request takes the profile's bit rate.
constexpr int kMinimumShareKbps = 100;

// Serialises a JSON object on one line, for log entries.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// The ZUV_SFU_URL environment variable, trimmed, chooses the server; when it is unset or blank a
// local address is used. The lastmile probe measures against the same URL.
QUrl ZUVGstRtcEngine::serverUrl()
{
    const QString configured = qEnvironmentVariable("ZUV_SFU_URL").trimmed();
    return QUrl(configured.isEmpty() ? QStringLiteral("ws://127.0.0.1:8188/") : configured);
}

// The default profile's format is dereferenced without a check, so kZUVRtcDefaultVideoProfile must
// be one that videoFormatForProfile accepts.
ZUVGstRtcEngine::ZUVGstRtcEngine(QString appId, QObject *parent)
    : QObject(parent)
    , m_devices(std::make_unique<ZUVRtcDeviceList>())
    , m_format(*videoFormatForProfile(kZUVRtcDefaultVideoProfile))
    , m_lowFormat(defaultLowStreamFormat())
    , m_localSink(ZUVRtcFrameSink::create())
{
    Q_UNUSED(appId) // the media server knows participants by their channel key, not by application
    ensureGstInitialised();
    // Device changes are forwarded only while monitorDeviceChange has turned monitoring on in the
    // device list.
    connect(m_devices.get(), &ZUVRtcDeviceList::deviceChanged, this,
        [this](const QString &id, ZUVRtcDeviceType type, ZUVRtcDeviceState state) {
            // Already on the GUI thread's loop: this is the one hop.
            deliver([id, type, state](ZUVRtcEngineDelegate *d) { d->onDeviceStateChanged(id, type, state); });
        });
    connect(&m_volumeTimer, &QTimer::timeout, this, &ZUVGstRtcEngine::reportVolumes);
    connect(&m_recordingTestTimer, &QTimer::timeout, this, &ZUVGstRtcEngine::reportRecordingTest);
    connect(&m_networkTimer, &QTimer::timeout, this, &ZUVGstRtcEngine::measureNetwork);
    // Both rejoin timers are single-shot: onSessionLost restarts m_rejoinTimer after every failed
    // attempt, while m_rejoinDeadline is started once per loss and stopped by onJoined or
    // closeChannel.
    m_rejoinTimer.setSingleShot(true);
    connect(&m_rejoinTimer, &QTimer::timeout, this, &ZUVGstRtcEngine::openSession);
    m_rejoinDeadline.setSingleShot(true);
    connect(&m_rejoinDeadline, &QTimer::timeout, this,
        [this] { giveUpRejoining(QStringLiteral("could not rejoin the channel in time")); });
}

// The teardown order matters.
ZUVGstRtcEngine::~ZUVGstRtcEngine()
{
    // Set first: later() drops every queued callback from here on, and closeChannel skips
    // rebuilding the captures it would otherwise reopen.
    m_destroying = true;
    m_delegate = nullptr;
    m_volumeTimer.stop();
    m_recordingTestTimer.stop();
    m_networkTimer.stop();
    // The probe goes before the channel so that no measurement is queued while the rest is torn
    // down.
    m_lastmileProbe.reset();
    // closeChannel detaches both captures from the publisher before it destroys the publisher and
    // the session; the captures and the playback are freed only after that.
    closeChannel();
    m_videoCapture.reset();
    m_audioCapture.reset();
    m_playback.reset();
    m_devices.reset();
}

// Every asynchronous step of the engine, delegate callbacks included, goes through here. Callbacks
// run on the thread of the application object, in the order they were queued.
void ZUVGstRtcEngine::later(std::function<void()> fn)
{
    // Posted to the application rather than to the engine, so that what runs may destroy the
    // engine without the event loop still holding on to it.
    QPointer<ZUVGstRtcEngine> engine(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [engine, fn = std::move(fn)] {
            // The QPointer clears when the engine is deleted, and m_destroying covers the time
            // spent inside its destructor. In either case the queued work is dropped unseen.
            if (engine && !engine->m_destroying)
                fn();
        },
        Qt::QueuedConnection);
}

// The delegate is read when the callback runs, not when it is queued, so events queued before
// setDelegate(nullptr) or before the destructor are never delivered. Capturing this is covered by
// the engine check in later().
template<typename Fn>
void ZUVGstRtcEngine::deliver(Fn fn)
{
    later([this, fn = std::move(fn)] {
        if (m_delegate)
            fn(m_delegate);
    });
}

// The file is opened and closed again for each line, so it can be moved or removed between lines.
// An empty path turns logging off, and a failed open loses only that line.
void ZUVGstRtcEngine::log(const QString &line) const
{
    if (m_logFile.isEmpty())
        return;
    QFile file(m_logFile);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(
            (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line + '\n').toUtf8());
}

int ZUVGstRtcEngine::elapsedSinceJoin() const
{
    // Measured from joinChannel; a rejoin does not restart the clock, so times reported after a
    // rejoin count from the first join. Before any join this is 0.
    return m_joinClock.isValid() ? int(m_joinClock.elapsed()) : 0;
}

void ZUVGstRtcEngine::setDelegate(ZUVRtcEngineDelegate *delegate)
{
    // The delegate is not owned. It must outlive the engine or be cleared with
    // setDelegate(nullptr) first.
    m_delegate = delegate;
}

// --- Settings ---

int ZUVGstRtcEngine::setVideoProfile(int profile, bool swapWidthAndHeight)
{
    // An unknown profile returns InvalidArgument with no change, and the current format returns Ok
    // with no change.
    const auto format = videoFormatForProfile(profile, swapWidthAndHeight);
    if (!format)
        return ZUVRtcInvalidArgument;
    if (*format == m_format)
        return ZUVRtcOk;
    m_format = *format;
    // While publishing, only the caps on the publisher's video input and the target bit rate
    // change; the connection is not renegotiated.
    if (publishing()) {
        // The encoder follows the new size in-band; only the publisher's input changes.
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
            m_format.width, "height", G_TYPE_INT, m_format.height, "framerate", GST_TYPE_FRACTION, m_format.frameRate,
            1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(m_publisher->videoInput(), "caps", caps, nullptr);
        gst_caps_unref(caps);
        m_publisher->setVideoBitRate(m_format.bitRateKbps);
    }
    m_videoCaptureKey.clear(); // rebuilt at the new size
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::enableVideo()
{
    // Video capture runs when this flag is set and there is a preview or a publisher, or whenever
    // a capture device test is open, whatever this flag says.
    m_videoEnabled = true;
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::disableVideo()
{
    m_videoEnabled = false;
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::monitorDeviceChange(bool enabled)
{
    // Device-change events reach the delegate only while this is on.
    m_devices->setMonitoring(enabled);
    return ZUVRtcOk;
}

// startPublishing is the only reader of m_dualStream, so a change made while publishing shows only
// after the next join or rejoin.
int ZUVGstRtcEngine::enableDualStreamMode(bool enabled)
{
    // Takes effect at the next publish: the streams are part of the negotiated connection.
    m_dualStream = enabled;
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType type)
{
    // Used by wantedVideoMid for each uid without its own setRemoteVideoStream choice. It shapes
    // subscriptions made later and does not switch those already running.
    m_remoteDefaultStream = type;
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setParameters(const QString &json)
{
    // The new low format is read on top of the current one; a parse failure leaves m_lowFormat
    // unchanged and returns InvalidArgument.
    const auto low = lowStreamFormatFromParameters(json, m_lowFormat);
    if (!low)
        return ZUVRtcInvalidArgument;
    m_lowFormat = *low;
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setLogFile(const QString &filePath)
{
    // An empty path turns logging off. Otherwise the first line is written at once, so a path that
    // cannot be written shows up early as a missing file.
    m_logFile = filePath;
    log(QStringLiteral("engine log opened"));
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setChannelProfile(int profile)
{
    // Only 0 to 2 are accepted. onJoined publishes on joining when the profile is 0, whatever the
    // role.
    if (profile < 0 || profile > 2)
        return ZUVRtcInvalidArgument;
    m_channelProfile = profile;
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setClientRole(int role)
{
    // Role 1 publishes on joining (see onJoined); role 2 only receives, unless the channel profile
    // is 0.
    if (role != 1 && role != 2)
        return ZUVRtcInvalidArgument;
    m_clientRole = role;
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setAudioProfile(int profile, int scenario)
{
    // An invalid pair returns InvalidArgument; a valid pair that leaves voice processing as it is
    // changes nothing.
    if (!isValidAudioProfile(profile, scenario))
        return ZUVRtcInvalidArgument;
    // One Opus voice encoding serves every profile; what changes is the voice processing.
    const bool processing = voiceProcessingForAudioProfile(profile, scenario);
    if (processing == m_voiceProcessing)
        return ZUVRtcOk;
    m_voiceProcessing = processing;
    log(QStringLiteral("voice processing ") + (processing ? QStringLiteral("on") : QStringLiteral("off")));
    // A running playback is given a new speaker built with the new processing setting. Without
    // one, playback() applies the flag when it is next created.
    if (m_playback)
        m_playback->setOutput(createSpeaker(), m_voiceProcessing);
    // The capture key holds the echo probe name only while processing is on, so switching
    // processing rebuilds the microphone capture.
    updateAudioCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::adjustPlaybackSignalVolume(int volume)
{
    // For example 500 becomes 400 and -10 becomes 0. Running subscriptions are changed here, and
    // subscribe() passes the stored value to later ones.
    m_playbackVolume = std::clamp(volume, 0, 400);
    for (auto &[uid, user] : m_remoteUsers) {
        if (user.peer)
            user.peer->setPlaybackVolumePercent(m_playbackVolume);
    }
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::adjustRecordingSignalVolume(int volume)
{
    // Clamped to 0–400 like the playback volume. updateAudioCapture applies the stored gain to
    // each microphone capture it creates.
    m_recordingVolume = std::clamp(volume, 0, 400);
    if (m_audioCapture)
        m_audioCapture->setGainPercent(m_recordingVolume);
    return ZUVRtcOk;
}

// --- Views ---

int ZUVGstRtcEngine::setupLocalVideo(const std::optional<ZUVRtcVideoCanvas> &canvas)
{
    // No canvas, or a canvas without a view, detaches the surface. The sink itself stays, and each
    // new video capture is given it again as a preview.
    m_localSink->setSurface(canvas ? canvas->view.data() : nullptr);
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setLocalRenderMode(ZUVRtcRenderMode mode)
{
    Q_UNUSED(mode) // the surface always fits the whole picture
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::setupRemoteVideo(const ZUVRtcVideoCanvas &canvas)
{
    // The sink is created on demand, so a view may be set before the uid has joined; subscribe()
    // hands the same sink to the uid's peer.
    remoteSink(canvas.uid)->setSurface(canvas.view.data());
    return ZUVRtcOk;
}

std::shared_ptr<ZUVRtcFrameSink> ZUVGstRtcEngine::remoteSink(quint64 uid)
{
    // The first request for a uid creates its sink; later requests return that same sink.
    auto &sink = m_remoteSinks[uid];
    if (!sink)
        sink = ZUVRtcFrameSink::create();
    return sink;
}

int ZUVGstRtcEngine::startPreview()
{
    // Preview only opens the camera while video is enabled (see updateVideoCapture).
    m_previewing = true;
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::stopPreview()
{
    m_previewing = false;
    // The next preview reports its first frame to the delegate again.
    m_firstLocalFrameReported = false;
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::enableAudioVolumeIndication(int intervalMs, int smooth)
{
    // The smoothing is at least 1 for meters created later in addPublishers; the meters changed
    // here are given the value passed in.
    m_volumeSmooth = std::max(1, smooth);
    m_volumeIntervalMs = std::max(0, intervalMs);
    m_ownMeter.setSmooth(smooth);
    m_mixMeter.setSmooth(smooth);
    for (auto &[uid, user] : m_remoteUsers)
        user.meter.setSmooth(smooth);
    // An interval of zero or less turns the reports off but keeps the smoothing.
    if (intervalMs <= 0) {
        m_volumeTimer.stop();
        return ZUVRtcOk;
    }
    // Shorter intervals than the level measurements add nothing.
    m_volumeTimer.setInterval(std::max(intervalMs, 50));
    // Before a join the timer waits: onJoined starts it when an interval is set.
    if (m_joined)
        m_volumeTimer.start();
    return ZUVRtcOk;
}

// --- Devices ---

QList<ZUVRtcDeviceInfo> ZUVGstRtcEngine::enumerateDevices(ZUVRtcDeviceType type)
{
    return m_devices->devices(type);
}

QString ZUVGstRtcEngine::chosenDevice(ZUVRtcDeviceType type)
{
    // The explicit choice wins; otherwise the first device listed, or an empty string when there
    // is none.
    const auto chosen = m_chosenDevices.find(type);
    if (chosen != m_chosenDevices.end())
        return chosen->second;
    const QList<ZUVRtcDeviceInfo> list = m_devices->devices(type);
    return list.isEmpty() ? QString() : list.first().deviceId;
}

QString ZUVGstRtcEngine::deviceId(ZUVRtcDeviceType type)
{
    return chosenDevice(type);
}

int ZUVGstRtcEngine::setDevice(ZUVRtcDeviceType type, const QString &deviceId)
{
    // Only devices the list currently reports are accepted; an empty or unknown id returns
    // InvalidArgument and keeps the earlier choice.
    if (deviceId.isEmpty() || !m_devices->contains(type, deviceId))
        return ZUVRtcInvalidArgument;
    m_chosenDevices[type] = deviceId;
    // The camera's id is part of the video capture key, so updateVideoCapture reopens the capture
    // on the new device.
    if (type == ZUVRtcDeviceType::Capture)
        updateVideoCapture();
    else if (type == ZUVRtcDeviceType::Recording)
        updateAudioCapture();
    else if (type == ZUVRtcDeviceType::Playout && m_playback) {
        m_playback->setOutput(createSpeaker(), m_voiceProcessing);
        updateAudioCapture(); // the processing follows the new echo probe
    }
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::startRecordingDeviceTest(int intervalMs)
{
    // The meter is reset with smoothing 1 so the test shows raw levels, and the microphone opens
    // even outside a channel.
    m_recordingTest = true;
    m_recordingTestMeter = ZUVRtcVolumeMeter(1);
    updateAudioCapture();
    // No microphone element means the test cannot run; the test flag stays set until
    // stopRecordingDeviceTest.
    if (!m_audioCapture)
        return ZUVRtcFailed;
    // Intervals below 50 ms are raised to 50, the same floor as the volume reports.
    m_recordingTestTimer.start(std::max(intervalMs, 50));
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::stopRecordingDeviceTest()
{
    // The microphone closes unless a publisher still needs it.
    m_recordingTest = false;
    m_recordingTestTimer.stop();
    updateAudioCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::startCaptureDeviceTest(ZUVVideoSurface *view)
{
    // A null view returns InvalidArgument and opens nothing.
    if (!view)
        return ZUVRtcInvalidArgument;
    if (!m_testSink)
        m_testSink = ZUVRtcFrameSink::create();
    m_testSink->setSurface(view);
    m_videoCaptureKey.clear(); // the test sees its own capture from the start
    updateVideoCapture();
    // Failed when no video source could be created for the current camera or screen key.
    return m_videoCapture ? ZUVRtcOk : ZUVRtcFailed;
}

int ZUVGstRtcEngine::stopCaptureDeviceTest()
{
    // Stopping with no test running returns Ok with no change.
    if (!m_testSink)
        return ZUVRtcOk;
    // The sink is removed first so the capture stops drawing into the surface that is detached
    // next.
    if (m_videoCapture)
        m_videoCapture->removePreviewSink(m_testSink);
    m_testSink->setSurface(nullptr);
    m_testSink.reset();
    // The camera closes unless preview or publishing still wants it.
    updateVideoCapture();
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::enableLastmileTest()
{
    // A second call keeps the running probe, so results do not arrive twice.
    if (m_lastmileProbe)
        return ZUVRtcOk;
    // The probe's results go to the delegate until disableLastmileTest destroys it.
    m_lastmileProbe = std::make_unique<ZUVRtcLastmileProbe>(serverUrl());
    connect(m_lastmileProbe.get(), &ZUVRtcLastmileProbe::measured, this, [this](ZUVRtcQuality quality) {
        deliver([quality](ZUVRtcEngineDelegate *d) { d->onLastmileQuality(quality); });
    });
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::disableLastmileTest()
{
    m_lastmileProbe.reset();
    return ZUVRtcOk;
}

// --- Capture ---

GstElement *ZUVGstRtcEngine::createVideoSource()
{
    // The camera is used unless a screen share is set and publishing, so a share set outside a
    // channel leaves the camera preview in place.
    if (!m_screen || !publishing())
        return m_devices->createElement(ZUVRtcDeviceType::Capture, chosenDevice(ZUVRtcDeviceType::Capture));
    QString description = QStringLiteral("ximagesrc use-damage=false show-pointer=true");
    // A window id of 0 captures the whole screen.
    if (m_screen->windowId != 0)
        description += QStringLiteral(" xid=%1").arg(m_screen->windowId);
    const QRect &r = m_screen->rect;
    // The crop corners are inclusive: a rect at (10, 20) of 100×50 gives startx=10 starty=20
    // endx=109 endy=69.
    if (r.isValid() && !r.isEmpty())
        description += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                           .arg(r.left())
                           .arg(r.top())
                           .arg(r.right())
                           .arg(r.bottom());
    // The requested rate is kept to 1–60 frames per second, so 0 becomes 1 and 120 becomes 60.
    description += QStringLiteral(" ! video/x-raw,framerate=%1/1").arg(std::clamp(m_screen->frameRate, 1, 60));
    // A parse failure returns null, which updateVideoCapture logs as a missing source.
    return gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, nullptr);
}

// Capture is wanted for a device test, or when video is enabled and there is a preview or a
// publisher; otherwise the camera closes and the key is cleared.
void ZUVGstRtcEngine::updateVideoCapture()
{
    const bool wanted = m_testSink || (m_videoEnabled && (m_previewing || publishing()));
    if (!wanted) {
        m_videoCapture.reset();
        m_videoCaptureKey.clear();
        return;
    }
    // The key names the source: "screen:<window id>:<rate>" while sharing and publishing,
    // otherwise "camera:" with the chosen device id. The crop rectangle is not part of it, so
    // callers that change the share clear m_videoCaptureKey to force a rebuild.
    const QString key = m_screen && publishing()
        ? QStringLiteral("screen:%1:%2").arg(m_screen->windowId).arg(m_screen->frameRate)
        : QStringLiteral("camera:") + chosenDevice(ZUVRtcDeviceType::Capture);
    // Same source: only the media target follows the publisher, which lets the capture survive
    // publishing starting and stopping.
    if (m_videoCapture && key == m_videoCaptureKey) {
        m_videoCapture->setMediaTarget(publishing() ? m_publisher->videoInput() : nullptr);
        return;
    }
    m_videoCapture.reset(); // a camera opens once: close before opening again
    m_videoCaptureKey = key;
    GstElement *source = createVideoSource();
    if (!source) {
        log(QStringLiteral("no video source for ") + key);
        return;
    }
    m_videoCapture = std::make_unique<ZUVRtcCapture>(ZUVRtcCapture::Kind::Video, source, m_format);
    m_videoCapture->addPreviewSink(m_localSink);
    // The test sink is attached only here, to a newly built capture; startCaptureDeviceTest clears
    // the key so one is built.
    if (m_testSink)
        m_videoCapture->addPreviewSink(m_testSink);
    m_videoCapture->setMediaTarget(publishing() ? m_publisher->videoInput() : nullptr);
    connect(m_videoCapture.get(), &ZUVRtcCapture::firstFrame, this, [this](const QSize &size) {
        // One report until stopPreview or leaveChannel resets the flag, even when the capture is
        // rebuilt in between.
        if (std::exchange(m_firstLocalFrameReported, true))
            return;
        const int elapsed = elapsedSinceJoin();
        deliver([size, elapsed](ZUVRtcEngineDelegate *d) { d->onFirstLocalVideoFrame(size, elapsed); });
    });
    connect(m_videoCapture.get(), &ZUVRtcCapture::failed, this, [this](const QString &reason) {
        log(QStringLiteral("video capture failed: ") + reason);
        deliver([reason](ZUVRtcEngineDelegate *d) { d->onError(ZUVRtcError::DeviceFailed, reason); });
    });
    // A capture that fails to start is kept, so the next call with the same key does not try it
    // again until the key changes.
    if (!m_videoCapture->start())
        log(QStringLiteral("video capture did not start: ") + key);
}

void ZUVGstRtcEngine::updateAudioCapture()
{
    // The microphone runs only for the recording test or a publisher. Dropping it may also free
    // the playback when nobody is received.
    if (!m_recordingTest && !publishing()) {
        m_audioCapture.reset();
        m_audioCaptureKey.clear();
        releasePlaybackWhenIdle();
        return;
    }
    const QString device = chosenDevice(ZUVRtcDeviceType::Recording);
    // The processing cancels the echo of what the playback plays: the probe exists first.
    const QString probe = m_voiceProcessing ? playback().echoProbeName() : QString();
    // The key is device plus echo probe, e.g. "mic1/" with processing off; a change to either
    // reopens the microphone.
    const QString key = device + QLatin1Char('/') + probe;
    if (!m_audioCapture || key != m_audioCaptureKey) {
        m_audioCapture.reset();
        m_audioCaptureKey = key;
        GstElement *source = m_devices->createElement(ZUVRtcDeviceType::Recording, device);
        // Without a source the key is still stored and m_audioCapture stays null, so a later call
        // with the same key tries again.
        if (!source) {
            log(QStringLiteral("no microphone"));
            return;
        }
        m_audioCapture = std::make_unique<ZUVRtcCapture>(ZUVRtcCapture::Kind::Audio, source, m_format, probe);
        m_audioCapture->setGainPercent(m_recordingVolume);
        connect(m_audioCapture.get(), &ZUVRtcCapture::levelMeasured, this, [this](double db) {
            m_recordingTestMeter.addLevel(db);
            // While muted the own meter reads -1000 dB, far below any real level, so the own
            // report shows silence; the recording test meter still sees the true level.
            m_ownMeter.addLevel(m_audioMuted ? -1000.0 : db);
        });
        connect(m_audioCapture.get(), &ZUVRtcCapture::failed, this, [this](const QString &reason) {
            log(QStringLiteral("microphone failed: ") + reason);
            deliver([reason](ZUVRtcEngineDelegate *d) { d->onError(ZUVRtcError::DeviceFailed, reason); });
        });
        if (!m_audioCapture->start())
            log(QStringLiteral("microphone did not start"));
    }
    // Both a reused and a newly built microphone are pointed at the publisher's audio input, or
    // detached when there is none.
    m_audioCapture->setMediaTarget(publishing() ? m_publisher->audioInput() : nullptr);
}

// --- Channel ---

int ZUVGstRtcEngine::joinChannel(
    const QString &token, const QString &channelName, const QString &info, quint64 uid, ZUVRtcJoinSuccess joinSuccess)
{
    // One channel at a time: a live session or a rejoin in progress refuses the call without
    // touching any state.
    Q_UNUSED(info)
    if (m_janus || m_rejoining)
        return ZUVRtcRefused; // one channel at a time
    // The token holds both the server's API token and the room's token; the channel name must map
    // to a room number.
    const auto key = ZUVRtcChannelKey::parse(token);
    const auto room = roomFromChannelName(channelName);
    if (!key || !room) {
        log(QStringLiteral("join refused: malformed channel key or name"));
        // The failure is also reported asynchronously, after the call has already returned
        // InvalidArgument.
        deliver([](ZUVRtcEngineDelegate *d) {
            d->onError(ZUVRtcError::InvalidChannelKey, QStringLiteral("the channel key or name is not valid"));
        });
        return ZUVRtcInvalidArgument;
    }
    m_channel = channelName;
    m_room = *room;
    m_apiToken = key->apiToken;
    m_roomToken = key->roomToken;
    // Zero lets the server pick the participant id; onSessionReady sends an id only when this is
    // non-zero.
    m_requestedUid = uid;
    m_joinSuccess = std::move(joinSuccess);
    m_joinClock.start();
    log(QStringLiteral("joining room %1 as %2").arg(m_room).arg(uid));
    // Ok means the join has started. Success arrives through joinSuccess, failure through onError.
    openSession();
    return ZUVRtcOk;
}

void ZUVGstRtcEngine::openSession()
{
    // Each attempt, first join or rejoin, gets a new client; dropSession disposes of the previous
    // one.
    m_janus = std::make_unique<ZUVJanusClient>(serverUrl(), m_apiToken);
    connect(m_janus.get(), &ZUVJanusClient::ready, this, &ZUVGstRtcEngine::onSessionReady);
    connect(m_janus.get(), &ZUVJanusClient::failed, this, &ZUVGstRtcEngine::onSessionLost);
    connect(m_janus.get(), &ZUVJanusClient::pluginEvent, this, &ZUVGstRtcEngine::onPluginEvent);
    connect(m_janus.get(), &ZUVJanusClient::remoteCandidate, this,
        [this](qint64 handle, int mLineIndex, const QString &candidate) {
            // Candidates are routed by handle: the own handle feeds the publisher, any other
            // handle the subscriber that owns it.
            if (handle == m_ownHandle && m_publisher)
                m_publisher->addRemoteCandidate(mLineIndex, candidate);
            for (auto &[uid, user] : m_remoteUsers) {
                if (user.handle == handle && user.peer)
                    user.peer->addRemoteCandidate(mLineIndex, candidate);
            }
        });
    m_janus->open();
}

void ZUVGstRtcEngine::onSessionLost(const QString &reason)
{
    // A loss before the first join has completed ends the join with JoinRefused; nothing is
    // retried.
    if (!m_joined && !m_rejoining) {
        failChannel(ZUVRtcError::JoinRefused, reason);
        return;
    }
    log(QStringLiteral("connection to the media server lost: ") + reason);
    // Only the first loss of a series sets up the rejoin; later failures, including id-taken
    // answers from onJoined, only schedule another attempt under the same deadline.
    if (!m_rejoining) {
        // Same channel, same key, same uid: the others keep their place and their pictures.
        m_rejoining = true;
        m_rejoinAttempts = 0;
        // The rejoin asks for the uid the server gave, so the room sees the same participant
        // return.
        m_requestedUid = m_uid;
        m_rejoinDeadline.start(kRejoinWindowMs);
        suspendChannel();
    }
    dropSession();
    // m_rejoinAttempts counts up after being read: attempts 0, 1, 2, 3, 4, 5 wait 500, 1000, 2000,
    // 4000, 4000 and 4000 ms.
    const int delay = std::min(kFirstRejoinDelayMs << std::min(m_rejoinAttempts++, 4), kLongestRejoinDelayMs);
    m_rejoinTimer.start(delay);
}

// The uid list is taken before failChannel, since closeChannel clears m_remoteUsers. Reason 1 is
// the one onPluginEvent uses for a kicked participant.
void ZUVGstRtcEngine::giveUpRejoining(const QString &reason)
{
    // We receive nobody any more.
    QList<quint64> remote;
    for (const auto &[uid, user] : m_remoteUsers)
        remote.append(uid);
    deliver([remote](ZUVRtcEngineDelegate *d) {
        for (const quint64 uid : remote)
            d->onRemoteUserOffline(uid, 1);
    });
    failChannel(ZUVRtcError::ConnectionLost, reason);
}

void ZUVGstRtcEngine::suspendChannel()
{
    // The remote users stay in the map with their stream ids and mute state. Only their peers,
    // playback inputs and handles go, and resubscribe makes addPublishers subscribe them again
    // after the rejoin.
    m_joined = false;
    m_volumeTimer.stop();
    m_networkTimer.stop();
    m_publisher.reset();
    m_ownHandle = 0;
    m_ownAudioMid.clear();
    m_publisherQuality = ZUVRtcQuality::Unknown;
    for (auto &[uid, user] : m_remoteUsers) {
        user.peer.reset();
        user.playbackInput.reset();
        user.handle = 0;
        user.resubscribe = true;
        user.videoSubMid.clear();
        user.quality = ZUVRtcQuality::Unknown;
    }
    // The captures are updated so they stop feeding the publisher that was just destroyed.
    updateVideoCapture();
    updateAudioCapture();
}

void ZUVGstRtcEngine::dropSession()
{
    if (!m_janus)
        return;
    // Disconnected before close so no signal from the closing client reaches the engine again.
    m_janus->disconnect(this);
    m_janus->close();
    // Deleted later: this may run inside one of its own signals.
    m_janus.release()->deleteLater();
}

void ZUVGstRtcEngine::onSessionReady()
{
    // Handle 0 means the server would not attach the room plugin.
    m_janus->attachVideoRoom([this](qint64 handle) {
        if (handle == 0) {
            failChannel(ZUVRtcError::JoinRefused, QStringLiteral("the media server refused the room plugin"));
            return;
        }
        m_ownHandle = handle;
        QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("publisher")}, {QStringLiteral("room"), qint64(m_room)},
            {QStringLiteral("token"), m_roomToken}};
        // The id is left out on a first join with uid 0 so the server picks one; a rejoin always
        // asks for the earlier uid.
        if (m_requestedUid != 0)
            join.insert(QStringLiteral("id"), qint64(m_requestedUid));
        m_janus->message(handle, join, {}, [this](const QJsonObject &answer) { onJoined(answer); });
    });
}

void ZUVGstRtcEngine::onJoined(const QJsonObject &answer)
{
    // On failure the outcome depends on the phase: a first join fails the channel; during a
    // rejoin, kJanusIdTaken retries through onSessionLost and any other error gives up.
    if (ZUVJanusClient::isError(answer) || answer.value(QStringLiteral("videoroom")).toString() != "joined") {
        const QString reason = answer.value(QStringLiteral("error")).toString();
        if (!m_rejoining)
            failChannel(ZUVRtcError::JoinRefused, reason);
        else if (answer.value(QStringLiteral("error_code")).toInt() == kJanusIdTaken)
            onSessionLost(reason); // try again shortly
        else
            giveUpRejoining(reason);
        return;
    }
    // std::exchange both reads and clears the flag, so the rejoined branches below run once per
    // rejoin.
    const bool rejoined = std::exchange(m_rejoining, false);
    m_rejoinDeadline.stop();
    m_joined = true;
    // The server's id is the one kept, even when it differs from the requested uid.
    m_uid = quint64(answer.value(QStringLiteral("id")).toInteger());
    // The private id links the subscriptions made later to this participant.
    m_privateId = answer.value(QStringLiteral("private_id")).toInteger();
    log(QStringLiteral("joined room %1 as %2").arg(m_room).arg(m_uid));
    const QString channel = m_channel;
    const quint64 uid = m_uid;
    const int elapsed = elapsedSinceJoin();
    if (rejoined) {
        deliver([channel, uid, elapsed](ZUVRtcEngineDelegate *d) { d->onRejoinedChannel(channel, uid, elapsed); });
    } else if (m_joinSuccess) {
        // The success callback is taken out of the member so it runs at most once, and only for
        // the first join; a rejoin reports through onRejoinedChannel.
        later(
            [callback = std::exchange(m_joinSuccess, {}), channel, uid, elapsed] { callback(channel, uid, elapsed); });
    }
    // Role 2 in a profile other than 0 joins without publishing.
    if (m_channelProfile == 0 || m_clientRole == 1)
        startPublishing();
    if (m_volumeIntervalMs > 0)
        m_volumeTimer.start();
    m_networkTimer.start(kNetworkIntervalMs);
    const QJsonArray publishers = answer.value(QStringLiteral("publishers")).toArray();
    if (rejoined) {
        // Those who left meanwhile are offline; those still here are received again.
        QSet<quint64> present;
        // Participants missing from the publisher list left while the engine was away and go
        // offline with reason 1. Those still present keep their entry, and addPublishers
        // resubscribes them.
        for (const QJsonValue &p : publishers)
            present.insert(quint64(p.toObject().value(QStringLiteral("id")).toInteger()));
        QList<quint64> gone;
        for (const auto &[remoteUid, user] : m_remoteUsers) {
            if (!present.contains(remoteUid))
                gone.append(remoteUid);
        }
        for (const quint64 goneUid : gone)
            removeRemoteUser(goneUid, 1);
    }
    addPublishers(publishers);
}

// A new publisher peer is built on each join. Its offer is sent with stream descriptions, and the
// server's answer completes the connection.
void ZUVGstRtcEngine::startPublishing()
{
    m_publisher = std::make_unique<ZUVRtcPeer>();
    ZUVRtcPeer *publisher = m_publisher.get();
    connect(publisher, &ZUVRtcPeer::localCandidate, this,
        [this](int mLineIndex, const QString &candidate) { m_janus->trickle(m_ownHandle, mLineIndex, candidate); });
    connect(publisher, &ZUVRtcPeer::failed, this,
        [this](const QString &reason) { log(QStringLiteral("publisher: ") + reason); });
    connect(publisher, &ZUVRtcPeer::iceStateChanged, this,
        [this](const QString &state) { log(QStringLiteral("publisher ICE ") + state); });
    connect(publisher, &ZUVRtcPeer::statsMeasured, this,
        [this](const ZUVRtcLinkStats &stats) { m_publisherQuality = qualityForLink(stats); });
    connect(publisher, &ZUVRtcPeer::localDescription, this, [this](const QString &type, const QString &sdp) {
        QJsonArray descriptions;
        int video = 0;
        for (const auto &[kind, mid] : ZUVRtcPeer::mediaSections(sdp)) {
            // Only the first audio section is described. The mid stays recorded for
            // announceAudioMuted and is cleared on suspend or close, so the next publish records
            // it again.
            if (kind == QLatin1String("audio") && m_ownAudioMid.isEmpty()) {
                m_ownAudioMid = mid;
                descriptions.append(audioDescription());
            }
            if (kind == QLatin1String("video"))
                descriptions.append(QJsonObject {{QStringLiteral("mid"), mid},
                    {QStringLiteral("description"), video++ == 0 ? kHighDescription : kLowDescription}});
        }
        const QJsonObject body {
            {QStringLiteral("request"), QStringLiteral("publish")}, {QStringLiteral("descriptions"), descriptions}};
        m_janus->message(m_ownHandle, body, {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}},
            [this](const QJsonObject &answer) {
                const QJsonObject jsep = answer.value(QStringLiteral("jsep")).toObject();
                // The publisher may have gone while the request was in flight, for example after a
                // session loss; the answer is then dropped.
                if (ZUVJanusClient::isError(answer) || jsep.isEmpty() || !m_publisher) {
                    log(QStringLiteral("publish refused: ") + compact(answer));
                    return;
                }
                m_publisher->setRemoteAnswer(jsep.value(QStringLiteral("sdp")).toString());
            });
    });
    ZUVRtcPeer::PublisherOptions options;
    options.high = m_format;
    // The low stream exists only when dual stream mode is on at this moment.
    if (m_dualStream)
        options.low = m_lowFormat;
    // A publisher that fails to start is dropped; the channel stays joined without sending.
    if (!publisher->startPublisher(options)) {
        log(QStringLiteral("the publisher did not start"));
        m_publisher.reset();
        return;
    }
    publisher->setAudioMuted(m_audioMuted);
    publisher->setVideoMuted(m_videoMuted);
    // A share's bit rate below kMinimumShareKbps leaves the profile's rate in place.
    if (m_screen && m_screen->bitRateKbps >= kMinimumShareKbps)
        publisher->setVideoBitRate(m_screen->bitRateKbps);
    // The captures now see a publisher and are pointed at its inputs; a screen share set earlier
    // replaces the camera here.
    updateVideoCapture();
    updateAudioCapture();
}

void ZUVGstRtcEngine::onPluginEvent(qint64 handle, const QJsonObject &data)
{
    QJsonObject logged = data;
    logged.remove(QStringLiteral("jsep")); // session descriptions hold the ICE credentials
    // Each event is logged cut to 400 characters.
    log(QStringLiteral("event on %1: %2").arg(handle).arg(compact(logged).left(400)));
    // Only events on the own publisher handle describe the room; events on subscriber handles are
    // just logged.
    if (handle != m_ownHandle)
        return;
    if (data.contains(QStringLiteral("publishers")))
        addPublishers(data.value(QStringLiteral("publishers")).toArray());
    const QJsonValue leaving = data.value(QStringLiteral("leaving"));
    const QJsonValue unpublished = data.value(QStringLiteral("unpublished"));
    const QJsonValue kicked = data.value(QStringLiteral("kicked"));
    const bool kickedReason = data.value(QStringLiteral("reason")).toString() == QLatin1String("kicked");
    // Our own removal shows as leaving "ok", or as leaving or kicked naming our uid; it counts as
    // a removal only with a kick reason or a kicked field, or when the event itself is "kicked".
    const bool aboutUs = leaving.toString() == QLatin1String("ok") || kicked.toInteger() == qint64(m_uid)
        || leaving.toInteger() == qint64(m_uid);
    if ((aboutUs && (kickedReason || !kicked.isUndefined())) || data.value(QStringLiteral("videoroom")) == "kicked") {
        log(QStringLiteral("removed from the room by the media server"));
        closeChannel();
        deliver([](ZUVRtcEngineDelegate *d) { d->onConnectionBanned(); });
        return;
    }
    // Otherwise each numeric id among leaving, unpublished and kicked is removed. For example
    // {"leaving": 42} removes 42 with reason 0, and a kicked id uses reason 1. A "leaving": "ok"
    // string removes nobody.
    for (const QJsonValue &gone : {leaving, unpublished, kicked}) {
        if (gone.isDouble())
            removeRemoteUser(quint64(gone.toInteger()), kicked.isDouble() || kickedReason ? 1 : 0);
    }
}

void ZUVGstRtcEngine::addPublishers(const QJsonArray &publishers)
{
    for (const QJsonValue &value : publishers) {
        const QJsonObject publisher = value.toObject();
        const quint64 uid = quint64(publisher.value(QStringLiteral("id")).toInteger());
        // Zero and our own uid are skipped, since the server also lists the own publisher.
        if (uid == 0 || uid == m_uid)
            continue;
        const bool audioMuted = publisherAudioMuted(publisher);
        if (const auto known = m_remoteUsers.find(uid); known != m_remoteUsers.end()) {
            // The server announces a publisher again when its streams' descriptions change.
            if (std::exchange(known->second.audioMuted, audioMuted) != audioMuted)
                deliver([audioMuted, uid](ZUVRtcEngineDelegate *d) { d->onRemoteAudioMuted(audioMuted, uid); });
            // Without the resubscribe flag a known publisher's streams are not read again; only
            // its mute state is updated.
            if (std::exchange(known->second.resubscribe, false)) { // known from before a rejoin
                readStreams(known->second, publisher);
                subscribe(uid);
            }
            continue;
        }
        // A new participant is announced before its subscription exists; pictures and sound follow
        // when subscribe completes.
        RemoteUser &user = m_remoteUsers[uid];
        user.meter.setSmooth(m_volumeSmooth);
        user.audioMuted = audioMuted;
        readStreams(user, publisher);
        log(QStringLiteral("participant %1 joined").arg(uid));
        const int elapsed = elapsedSinceJoin();
        deliver([uid, elapsed](ZUVRtcEngineDelegate *d) { d->onRemoteUserJoined(uid, elapsed); });
        if (audioMuted)
            deliver([uid](ZUVRtcEngineDelegate *d) { d->onRemoteAudioMuted(true, uid); });
        subscribe(uid);
    }
}

// Disabled streams are skipped and only the first audio stream counts. A video stream described as
// low becomes the low stream, and the first other one becomes the high stream.
void ZUVGstRtcEngine::readStreams(RemoteUser &user, const QJsonObject &publisher)
{
    user.audioMid.clear();
    user.highMid.clear();
    user.lowMid.clear();
    for (const QJsonValue &s : publisher.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QStringLiteral("disabled")).toBool())
            continue;
        const QString type = stream.value(QStringLiteral("type")).toString();
        const QString mid = stream.value(QStringLiteral("mid")).toString();
        if (type == QLatin1String("audio") && user.audioMid.isEmpty())
            user.audioMid = mid;
        else if (type == QLatin1String("video")) {
            if (stream.value(QStringLiteral("description")).toString() == QLatin1String(kLowDescription))
                user.lowMid = mid;
            else if (user.highMid.isEmpty())
                user.highMid = mid;
        }
    }
    // A publisher with only a low stream has it taken as high, leaving lowMid empty, so
    // wantedVideoMid still finds a video.
    if (user.highMid.isEmpty())
        user.highMid = std::exchange(user.lowMid, QString());
}

// Muted when any audio stream, disabled ones included, is described as muted.
bool ZUVGstRtcEngine::publisherAudioMuted(const QJsonObject &publisher)
{
    const QJsonArray streams = publisher.value(QStringLiteral("streams")).toArray();
    return std::any_of(streams.begin(), streams.end(), [](const QJsonValue &s) {
        const QJsonObject stream = s.toObject();
        return stream.value(QStringLiteral("type")).toString() == QLatin1String("audio")
            && stream.value(QStringLiteral("description")).toString() == QLatin1String(kAudioMutedDescription);
    });
}

QString ZUVGstRtcEngine::wantedVideoMid(quint64 uid) const
{
    const auto it = m_remoteUsers.find(uid);
    if (it == m_remoteUsers.end())
        return {};
    const RemoteUser &user = it->second;
    // The per-uid choice wins over the default. Low is used only when the publisher sends a low
    // stream; otherwise the high one.
    const ZUVRtcVideoStreamType type = m_remoteStreamTypes.value(uid, m_remoteDefaultStream);
    return type == ZUVRtcVideoStreamType::Low && !user.lowMid.isEmpty() ? user.lowMid : user.highMid;
}

void ZUVGstRtcEngine::subscribe(quint64 uid)
{
    // at() needs the uid already in the map; addPublishers inserts it before calling.
    RemoteUser &user = m_remoteUsers.at(uid);
    QJsonArray streams;
    if (!user.audioMid.isEmpty())
        streams.append(QJsonObject {{QStringLiteral("feed"), qint64(uid)}, {QStringLiteral("mid"), user.audioMid}});
    user.videoSourceMid = wantedVideoMid(uid);
    if (!user.videoSourceMid.isEmpty())
        streams.append(
            QJsonObject {{QStringLiteral("feed"), qint64(uid)}, {QStringLiteral("mid"), user.videoSourceMid}});
    // A publisher with no audio and no video gets no subscription, and therefore no handle.
    if (streams.isEmpty())
        return;
    m_janus->attachVideoRoom([this, uid, streams](qint64 handle) {
        const auto it = m_remoteUsers.find(uid);
        // The user may have left while the handle was being attached; the stray handle is detached
        // on the server.
        if (handle == 0 || it == m_remoteUsers.end()) {
            if (handle != 0)
                m_janus->detach(handle);
            return;
        }
        it->second.handle = handle;
        const QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("subscriber")}, {QStringLiteral("room"), qint64(m_room)},
            {QStringLiteral("token"), m_roomToken}, {QStringLiteral("private_id"), m_privateId},
            {QStringLiteral("streams"), streams}};
        m_janus->message(handle, join, {}, [this, uid, handle](const QJsonObject &answer) {
            const auto it = m_remoteUsers.find(uid);
            const QJsonObject jsep = answer.value(QStringLiteral("jsep")).toObject();
            // A user that left, or that was subscribed again on a new handle after a rejoin, makes
            // this answer stale; it is dropped.
            if (it == m_remoteUsers.end() || it->second.handle != handle)
                return;
            if (ZUVJanusClient::isError(answer) || jsep.isEmpty()) {
                log(QStringLiteral("subscription to %1 refused: %2").arg(uid).arg(compact(answer)));
                return;
            }
            RemoteUser &user = it->second;
            for (const QJsonValue &s : answer.value(QStringLiteral("streams")).toArray()) {
                const QJsonObject stream = s.toObject();
                if (stream.value(QStringLiteral("type")).toString() == QLatin1String("video"))
                    user.videoSubMid = stream.value(QStringLiteral("mid")).toString();
            }
            user.peer = std::make_unique<ZUVRtcPeer>();
            ZUVRtcPeer *peer = user.peer.get();
            connect(peer, &ZUVRtcPeer::localCandidate, this,
                [this, handle](int mLineIndex, const QString &c) { m_janus->trickle(handle, mLineIndex, c); });
            // The server sends the offer and the peer's answer goes back with a "start" request.
            connect(peer, &ZUVRtcPeer::localDescription, this, [this, handle](const QString &type, const QString &sdp) {
                m_janus->message(handle, {{QStringLiteral("request"), QStringLiteral("start")}},
                    {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}}, {});
            });
            connect(peer, &ZUVRtcPeer::remoteLevelMeasured, this, [this, uid](double db) {
                const auto it = m_remoteUsers.find(uid);
                if (it != m_remoteUsers.end())
                    it->second.meter.addLevel(db);
            });
            connect(peer, &ZUVRtcPeer::statsMeasured, this, [this, uid](const ZUVRtcLinkStats &stats) {
                const auto it = m_remoteUsers.find(uid);
                if (it != m_remoteUsers.end())
                    it->second.quality = qualityForLink(stats);
            });
            connect(peer, &ZUVRtcPeer::firstRemoteVideoFrame, this, [this, uid](const QSize &size) {
                const int elapsed = elapsedSinceJoin();
                deliver([uid, size, elapsed](
                            ZUVRtcEngineDelegate *d) { d->onFirstRemoteVideoDecoded(uid, size, elapsed); });
            });
            connect(peer, &ZUVRtcPeer::iceStateChanged, this, [this, uid](const QString &state) {
                log(QStringLiteral("subscription %1 ICE %2").arg(uid).arg(state));
            });
            connect(peer, &ZUVRtcPeer::failed, this, [this, uid](const QString &reason) {
                log(QStringLiteral("subscription %1: %2").arg(uid).arg(reason));
            });
            ZUVRtcPeer::SubscriberOptions options;
            options.frames = remoteSink(uid);
            options.playbackVolumePercent = m_playbackVolume;
            // Each subscription adds its own input to the shared playback; the input lives in the
            // user's entry and goes with it.
            user.playbackInput = playback().addInput();
            options.playbackInput = user.playbackInput->element();
            // A subscriber that fails to start is logged and kept; its entry still counts as
            // subscribed.
            if (!peer->startSubscriber(jsep.value(QStringLiteral("sdp")).toString(), options))
                log(QStringLiteral("subscription %1 did not start").arg(uid));
            // A stream type asked for while the subscription was being set up.
            if (wantedVideoMid(uid) != user.videoSourceMid)
                setRemoteVideoStream(uid, m_remoteStreamTypes.value(uid, m_remoteDefaultStream));
        });
    });
}

// The chosen playout device wins. With the test devices on, nothing chosen gives a null speaker.
GstElement *ZUVGstRtcEngine::createSpeaker()
{
    const auto chosen = m_chosenDevices.find(ZUVRtcDeviceType::Playout);
    if (chosen != m_chosenDevices.end())
        return m_devices->createElement(ZUVRtcDeviceType::Playout, chosen->second);
    // Nothing chosen: the system's default output, or with the test devices the null speaker.
    return ZUVRtcDeviceList::testDevicesEnabled() ? nullptr : gst_element_factory_make("autoaudiosink", nullptr);
}

ZUVRtcPlayback &ZUVGstRtcEngine::playback()
{
    // Created lazily on first need, by a subscription or by the echo probe when voice processing
    // is on.
    if (!m_playback) {
        m_playback = std::make_unique<ZUVRtcPlayback>(createSpeaker(), m_voiceProcessing);
        connect(m_playback.get(), &ZUVRtcPlayback::levelMeasured, this, [this](double db) { m_mixMeter.addLevel(db); });
        connect(m_playback.get(), &ZUVRtcPlayback::failed, this,
            [this](const QString &reason) { log(QStringLiteral("playback: ") + reason); });
        if (!m_playback->start())
            log(QStringLiteral("the playback did not start"));
    }
    return *m_playback;
}

// The playback is freed only when nobody is received and no microphone runs, since a processing
// microphone cancels echo against the playback's probe.
void ZUVGstRtcEngine::releasePlaybackWhenIdle()
{
    if (m_remoteUsers.empty() && !m_audioCapture)
        m_playback.reset();
}

void ZUVGstRtcEngine::removeRemoteUser(quint64 uid, int reason)
{
    // An unknown uid is ignored, so a second departure of the same uid reports nothing.
    const auto it = m_remoteUsers.find(uid);
    if (it == m_remoteUsers.end())
        return;
    // The handle is detached only while a session exists; after a loss it is gone already.
    if (it->second.handle != 0 && m_janus)
        m_janus->detach(it->second.handle);
    m_remoteUsers.erase(it); // stops its pipeline
    releasePlaybackWhenIdle();
    log(QStringLiteral("participant %1 left").arg(uid));
    // reason follows onPluginEvent: 1 for a kicked participant, 0 otherwise.
    deliver([uid, reason](ZUVRtcEngineDelegate *d) { d->onRemoteUserOffline(uid, reason); });
}

int ZUVGstRtcEngine::setRemoteVideoStream(quint64 uid, ZUVRtcVideoStreamType type)
{
    // The choice is kept per uid and used by every later subscription to that uid.
    m_remoteStreamTypes.insert(uid, type);
    const auto it = m_remoteUsers.find(uid);
    // Without a running subscription that has video the choice only waits in m_remoteStreamTypes;
    // subscribe() checks it again once its answer arrives.
    if (it == m_remoteUsers.end() || !it->second.peer || it->second.videoSubMid.isEmpty())
        return ZUVRtcOk; // applies when the subscription is made
    RemoteUser &user = it->second;
    const QString mid = wantedVideoMid(uid);
    // Asking for the stream already received sends nothing, e.g. Low for a publisher with no low
    // stream.
    if (mid == user.videoSourceMid)
        return ZUVRtcOk;
    user.videoSourceMid = mid;
    // Same codec on both streams: the server switches the source without renegotiating.
    const QJsonObject body {{QStringLiteral("request"), QStringLiteral("switch")},
        {QStringLiteral("streams"),
            QJsonArray {QJsonObject {{QStringLiteral("feed"), qint64(uid)}, {QStringLiteral("mid"), mid},
                {QStringLiteral("sub_mid"), user.videoSubMid}}}}};
    m_janus->message(user.handle, body, {}, [this, uid](const QJsonObject &answer) {
        if (ZUVJanusClient::isError(answer))
            log(QStringLiteral("stream switch for %1 refused: %2").arg(uid).arg(compact(answer)));
    });
    return ZUVRtcOk;
}

// The mute state is stored first so audioDescription and the own meter use it.
int ZUVGstRtcEngine::muteLocalAudioStream(bool muted)
{
    m_audioMuted = muted;
    if (m_publisher)
        m_publisher->setAudioMuted(muted);
    announceAudioMuted();
    return ZUVRtcOk;
}

QJsonObject ZUVGstRtcEngine::audioDescription() const
{
    return {{QStringLiteral("mid"), m_ownAudioMid},
        {QStringLiteral("description"), QLatin1String(m_audioMuted ? kAudioMutedDescription : kAudioLiveDescription)}};
}

// Nothing is sent before the first publish answer has recorded the audio mid; the publish itself
// carries the current state.
void ZUVGstRtcEngine::announceAudioMuted()
{
    if (!m_janus || m_ownHandle == 0 || m_ownAudioMid.isEmpty())
        return;
    // A new description makes the server announce our streams to the room again.
    const QJsonObject body {{QStringLiteral("request"), QStringLiteral("configure")},
        {QStringLiteral("descriptions"), QJsonArray {audioDescription()}}};
    m_janus->message(m_ownHandle, body, {}, [this](const QJsonObject &answer) {
        if (ZUVJanusClient::isError(answer))
            log(QStringLiteral("the microphone's state was not announced: ") + compact(answer));
    });
}

// Video mute is applied to the publisher only; the room gets no description change.
int ZUVGstRtcEngine::muteLocalVideoStream(bool muted)
{
    m_videoMuted = muted;
    if (m_publisher)
        m_publisher->setVideoMuted(muted);
    return ZUVRtcOk;
}

int ZUVGstRtcEngine::startScreenCapture(quint64 windowId, int captureFreq, int bitRate, const QRect &rect)
{
    // Without an X display nothing is stored and the share stays off.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return ZUVRtcNotSupported; // window capture reads the X server
    // A window of this application has an X window id only on the X11 platform (under Wayland its
    // id names a Wayland surface, which the X server would not know or would take for another).
    if (windowId != 0 && QGuiApplication::platformName() != QLatin1String("xcb"))
        return ZUVRtcNotSupported;
    // A rate of 0 or less means 15 frames per second; the bit rate is stored as given.
    m_screen = ScreenShare {windowId, captureFreq > 0 ? captureFreq : 15, bitRate, rect};
    // Cleared because the rect is not part of the capture key; the share takes effect now only
    // while publishing.
    m_videoCaptureKey.clear();
    updateVideoCapture();
    if (m_publisher)
        m_publisher->setVideoBitRate(bitRate >= kMinimumShareKbps ? bitRate : m_format.bitRateKbps);
    // Failed only when publishing and no capture could be built; outside a channel the share is
    // stored for startPublishing.
    return !publishing() || m_videoCapture ? ZUVRtcOk : ZUVRtcFailed;
}

// Stopping without a share returns Ok with no change.
int ZUVGstRtcEngine::stopScreenCapture()
{
    if (!m_screen)
        return ZUVRtcOk;
    m_screen.reset();
    m_videoCaptureKey.clear();
    updateVideoCapture();
    // The publisher goes back to the profile's bit rate, and the camera replaces the share through
    // updateVideoCapture.
    if (m_publisher)
        m_publisher->setVideoBitRate(m_format.bitRateKbps);
    return ZUVRtcOk;
}

void ZUVGstRtcEngine::failChannel(ZUVRtcError error, const QString &reason)
{
    log(QStringLiteral("channel failed: ") + reason);
    // The error is delivered after the channel is closed, so the delegate sees the engine ready
    // for a new join.
    closeChannel();
    deliver([error, reason](ZUVRtcEngineDelegate *d) { d->onError(error, reason); });
}

void ZUVGstRtcEngine::closeChannel()
{
    m_volumeTimer.stop();
    m_networkTimer.stop();
    // The captures are detached before the publisher they feed is destroyed.
    if (m_videoCapture)
        m_videoCapture->setMediaTarget(nullptr);
    if (m_audioCapture)
        m_audioCapture->setMediaTarget(nullptr);
    m_rejoinTimer.stop();
    m_rejoinDeadline.stop();
    m_rejoining = false;
    // Remote users go without offline events; callers that want them, such as giveUpRejoining,
    // send them first.
    m_remoteUsers.clear();
    m_publisher.reset();
    dropSession();
    m_joined = false;
    m_uid = 0;
    m_ownHandle = 0;
    m_ownAudioMid.clear();
    m_privateId = 0;
    m_joinSuccess = {};
    m_publisherQuality = ZUVRtcQuality::Unknown;
    // In the destructor the captures are not rebuilt, since it frees them next.
    if (!m_destroying) {
        updateVideoCapture();
        updateAudioCapture();
    }
}

int ZUVGstRtcEngine::leaveChannel(ZUVRtcLeaveDone leaveDone)
{
    // The channel counts as open while a session exists or a rejoin waits for its next attempt.
    const bool wasInChannel = m_janus != nullptr || m_rejoining;
    log(QStringLiteral("leaving the channel"));
    closeChannel();
    m_firstLocalFrameReported = false;
    // leaveDone runs on a later turn of the event loop, even when there was no channel.
    if (leaveDone)
        later(leaveDone);
    // NotReady only tells that nothing was open; the cleanup ran either way.
    return wasInChannel ? ZUVRtcOk : ZUVRtcNotReady;
}

// --- Reports ---

void ZUVGstRtcEngine::reportVolumes()
{
    // Uid 0 stands for the local speaker while publishing. The total is the loudest of the own
    // level, the played mix and each remote level: own 30, mix 80 and one remote at 50 give 80.
    QList<ZUVRtcSpeakerVolume> speakers;
    int total = 0;
    if (publishing()) {
        const int own = m_ownMeter.takeReport();
        speakers.append({0, own});
        total = own;
    }
    // The others as the speaker plays them, all mixed.
    if (m_playback)
        total = std::max(total, m_mixMeter.takeReport());
    for (auto &[uid, user] : m_remoteUsers) {
        const int volume = user.meter.takeReport();
        speakers.append({uid, volume});
        total = std::max(total, volume);
    }
    deliver([speakers, total](ZUVRtcEngineDelegate *d) { d->onAudioVolumeReport(speakers, total); });
}

void ZUVGstRtcEngine::reportRecordingTest()
{
    // The test meter's report is sent for uid 0 and as the total.
    const int volume = m_recordingTestMeter.takeReport();
    deliver([volume](ZUVRtcEngineDelegate *d) { d->onAudioVolumeReport({{0, volume}}, volume); });
}

void ZUVGstRtcEngine::measureNetwork()
{
    // Answers arrive within the interval; each report uses the previous round's measurements.
    reportNetwork();
    // Statistics are requested after the report, and their answers set the qualities used by the
    // next round.
    if (m_publisher)
        m_publisher->requestStats();
    for (auto &[uid, user] : m_remoteUsers) {
        if (user.peer)
            user.peer->requestStats();
    }
}

void ZUVGstRtcEngine::reportNetwork()
{
    // No reports while not joined, which includes a rejoin in progress.
    if (!m_joined)
        return;
    // Receiving quality is the worst over all remote users, folded from Unknown.
    ZUVRtcQuality receiving = ZUVRtcQuality::Unknown;
    for (const auto &[uid, user] : m_remoteUsers)
        receiving = worseQuality(receiving, user.quality);
    // The first entry is uid 0 with our sending and aggregate receiving quality; each remote
    // follows with its link quality and an Unknown receiving side.
    QList<std::tuple<quint64, ZUVRtcQuality, ZUVRtcQuality>> reports {{0, m_publisherQuality, receiving}};
    for (const auto &[uid, user] : m_remoteUsers)
        reports.append({uid, user.quality, ZUVRtcQuality::Unknown});
    deliver([reports](ZUVRtcEngineDelegate *d) {
        for (const auto &[uid, tx, rx] : reports)
            d->onNetworkQuality(uid, tx, rx);
    });
}
