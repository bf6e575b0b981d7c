#pragma once

#include "platform/rtc/ZUVRtcTypes.h"

#include <QSize>

// Receives the engine's events. Every call arrives on the GUI thread, and none arrives once the
// engine's destruction has begun. Each event has an empty default, so a receiver overrides only
// what it handles.
class ZUVRtcEngineDelegate
{
public:
    virtual ~ZUVRtcEngineDelegate() = default;

    // The own camera's first frame was captured (preview or published).
    virtual void onFirstLocalVideoFrame(const QSize &size, int elapsedMs)
    {
        Q_UNUSED(size)
        Q_UNUSED(elapsedMs)
    }
    // The first frame of a remote user's video was decoded.
    virtual void onFirstRemoteVideoDecoded(quint64 uid, const QSize &size, int elapsedMs)
    {
        Q_UNUSED(uid)
        Q_UNUSED(size)
        Q_UNUSED(elapsedMs)
    }
    // A remote user started publishing in the channel (or was already there when we joined).
    virtual void onRemoteUserJoined(quint64 uid, int elapsedMs)
    {
        Q_UNUSED(uid)
        Q_UNUSED(elapsedMs)
    }
    // A remote user left or stopped publishing; reason 0 left, 1 dropped.
    virtual void onRemoteUserOffline(quint64 uid, int reason)
    {
        Q_UNUSED(uid)
        Q_UNUSED(reason)
    }
    // The own user is back in the channel after the connection to the media server was lost.
    virtual void onRejoinedChannel(const QString &channel, quint64 uid, int elapsedMs)
    {
        Q_UNUSED(channel)
        Q_UNUSED(uid)
        Q_UNUSED(elapsedMs)
    }
    virtual void onRemoteAudioMuted(bool muted, quint64 uid)
    {
        Q_UNUSED(muted)
        Q_UNUSED(uid)
    }
    // Speakers' volumes (uid 0 the own user) and the total mixed volume, each 0..255.
    virtual void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int totalVolume)
    {
        Q_UNUSED(speakers)
        Q_UNUSED(totalVolume)
    }
    virtual void onLastmileQuality(ZUVRtcQuality quality) { Q_UNUSED(quality) }
    // Uid 0 is the own user's uplink.
    virtual void onNetworkQuality(quint64 uid, ZUVRtcQuality txQuality, ZUVRtcQuality rxQuality)
    {
        Q_UNUSED(uid)
        Q_UNUSED(txQuality)
        Q_UNUSED(rxQuality)
    }
    virtual void onDeviceStateChanged(const QString &deviceId, ZUVRtcDeviceType type, ZUVRtcDeviceState state)
    {
        Q_UNUSED(deviceId)
        Q_UNUSED(type)
        Q_UNUSED(state)
    }
    // The media server removed the own user from the channel.
    virtual void onConnectionBanned() { }
    // A failure the caller could not see from a result code (a refused join, a lost server).
    virtual void onError(ZUVRtcError error, const QString &message)
    {
        Q_UNUSED(error)
        Q_UNUSED(message)
    }
};
