/*
 * Drives one student through the media engine, with itself as the engine's delegate. enter obtains
 * the shared engine, sets video, the test devices, dual streams and volume reports, starts the
 * preview and joins the grant's channel. The engine's callbacks then bind a tile to each remote
 * user and note when the teacher's first picture is decoded. leave detaches local video and leaves
 * the channel, and the tiles are freed only in the leave callback, just before done is called.
 * Failures are kept as text, and a later one replaces an earlier one.
 */
#include "EngineStudent.h"

#include "foundation/ZUVConstants.h"
#include "platform/rtc/ZUVRtcDeviceList.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"
#include "platform/rtc/ZUVVideoSurface.h"

namespace soak {

namespace {

// As the class sets them (ZUVLiveVideoManager).
constexpr char kLowStreamParameters[] =
    R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})";
constexpr int kVolumeReportIntervalMs = 200;
constexpr int kVolumeReportSmoothing = 3;

} // namespace

EngineStudent::EngineStudent(Grant grant, quint64 teacherUid)
    : m_grant(std::move(grant))
    , m_teacherUid(teacherUid)
{ }

EngineStudent::~EngineStudent()
{
    // The member is cleared before destroy so it never points at an engine that is gone; the
    // shared engine is destroyed only here, never in leave.
    m_engine = nullptr;
    ZUVRtcEngine::destroy();
}

void EngineStudent::enter()
{
    // A new class starts with the teacher unseen, since m_seesTeacher is set again only by the
    // teacher's first decoded picture.
    m_seesTeacher = false;
    m_engine = ZUVRtcEngine::sharedEngine(QString::fromLatin1(kZUVRtcAppId), this);
    if (!m_engine) {
        m_failure = QStringLiteral("the engine could not be made");
        return;
    }
    m_ownTile = std::make_unique<ZUVVideoSurface>();
    m_engine->setVideoProfile(kZUVRtcDefaultVideoProfile, false);
    m_engine->enableVideo();
    m_engine->setDevice(ZUVRtcDeviceType::Capture, QString::fromLatin1(ZUVRtcDeviceList::kTestCameraId));
    m_engine->setDevice(ZUVRtcDeviceType::Recording, QString::fromLatin1(ZUVRtcDeviceList::kTestToneId));
    m_engine->enableDualStreamMode(true);
    m_engine->setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType::Low);
    m_engine->setParameters(QString::fromLatin1(kLowStreamParameters));
    m_engine->setChannelProfile(1);
    m_engine->setClientRole(1);
    m_engine->setupLocalVideo(ZUVRtcVideoCanvas {0, m_ownTile.get(), ZUVRtcRenderMode::Fit});
    m_engine->setLocalRenderMode(ZUVRtcRenderMode::Fit);
    m_engine->enableAudioVolumeIndication(kVolumeReportIntervalMs, kVolumeReportSmoothing);
    m_engine->startPreview();
    const int result = m_engine->joinChannel(m_grant.channelKey, m_grant.channel, QString(), m_grant.uid, {});
    if (result != ZUVRtcOk)
        m_failure = QStringLiteral("the join was refused (%1)").arg(result);
}

qint64 EngineStudent::teacherPictureMark() const
{
    const auto tile = m_remoteTiles.find(m_teacherUid);
    // Returns 0 until the teacher has a tile; after that it returns the cache key of the tile's
    // current frame, which differs when the tile holds a different frame.
    return tile == m_remoteTiles.end() ? 0 : tile->second->currentFrame().cacheKey();
}

void EngineStudent::leave(std::function<void()> done)
{
    if (!m_engine) {
        done();
        return;
    }
    // The class's own order on leaving.
    m_engine->setupLocalVideo(std::nullopt);
    // The tiles outlive the leave request and are freed in its callback, so done is called only
    // after they are gone.
    m_engine->leaveChannel([this, done = std::move(done)] {
        m_remoteTiles.clear();
        m_ownTile.reset();
        done();
    });
    m_engine->stopPreview();
}

void EngineStudent::onRemoteUserJoined(quint64 uid, int)
{
    // operator[] adds an empty entry for a new uid; a uid that joins again keeps its existing tile
    // and is bound to it once more.
    auto &tile = m_remoteTiles[uid];
    if (!tile)
        tile = std::make_unique<ZUVVideoSurface>();
    m_engine->setupRemoteVideo({uid, tile.get(), ZUVRtcRenderMode::Fit});
}

void EngineStudent::onFirstRemoteVideoDecoded(quint64 uid, const QSize &, int)
{
    // Only the teacher's first decoded picture counts; other participants' pictures are ignored.
    if (uid == m_teacherUid)
        m_seesTeacher = true;
}

void EngineStudent::onConnectionBanned()
{
    m_failure = QStringLiteral("the media server removed the student from the room");
}

void EngineStudent::onError(ZUVRtcError error, const QString &message)
{
    m_failure = QStringLiteral("engine error %1: %2").arg(int(error)).arg(message);
}

} // namespace soak
