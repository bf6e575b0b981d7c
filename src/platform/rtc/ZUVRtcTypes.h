#pragma once

#include "platform/rtc/ZUVVideoSurface.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// Value types exchanged with the audio/video engine.

// The engine's device kinds (2, the video renderer, is not used by the client).
enum class ZUVRtcDeviceType { Recording = 0, Playout = 1, Capture = 3 };

enum class ZUVRtcDeviceState { Added = 1, Removed = 2 };

// 0 the full-quality stream, 1 the low-quality stream that dual-stream mode sends beside it.
enum class ZUVRtcVideoStreamType { High = 0, Low = 1 };

// 1 hidden (cropped to fill), 2 fit (the whole picture inside the view).
enum class ZUVRtcRenderMode { Hidden = 1, Fit = 2 };

// Network and last-mile quality on the engine's scale.
enum class ZUVRtcQuality { Unknown = 0, Excellent = 1, Good = 2, Poor = 3, Bad = 4, VeryBad = 5, Down = 6 };

// Result codes of engine operations (0 success, negative failure).
enum ZUVRtcResult {
    ZUVRtcOk = 0,
    ZUVRtcFailed = -1,
    ZUVRtcInvalidArgument = -2,
    ZUVRtcNotReady = -3,
    ZUVRtcNotSupported = -4,
    ZUVRtcRefused = -5,
};

// Error codes of the error event.
enum class ZUVRtcError {
    JoinRefused = 17, // the media server refused the channel key or the channel
    ConnectionLost = 18, // the media server stopped answering
    InvalidChannelKey = 109,
    DeviceFailed = 1501,
};

// One audio or video device as the engine lists it. The id is stable across runs for the same device.
struct ZUVRtcDeviceInfo
{
    int index = 0;
    ZUVRtcDeviceType type = ZUVRtcDeviceType::Recording;
    QString deviceId;
    QString deviceName;

    bool operator==(const ZUVRtcDeviceInfo &) const = default;
};

// Where the engine draws one user's video: the user, the view and how the picture fits it.
// A user id of 0 in a local target means the own user.
struct ZUVRtcVideoCanvas
{
    quint64 uid = 0;
    QPointer<ZUVVideoSurface> view;
    ZUVRtcRenderMode renderMode = ZUVRtcRenderMode::Fit;

    bool operator==(const ZUVRtcVideoCanvas &other) const
    {
        return uid == other.uid && view == other.view && renderMode == other.renderMode;
    }
};

// One entry of a volume report; uid 0 is the own user. Volume 0 (silence) .. 255 (loudest).
struct ZUVRtcSpeakerVolume
{
    quint64 uid = 0;
    int volume = 0;

    bool operator==(const ZUVRtcSpeakerVolume &) const = default;
};

// Called once the channel is joined: the channel, the own uid, milliseconds since the join request.
using ZUVRtcJoinSuccess = std::function<void(const QString &channel, quint64 uid, int elapsedMs)>;
using ZUVRtcLeaveDone = std::function<void()>;
