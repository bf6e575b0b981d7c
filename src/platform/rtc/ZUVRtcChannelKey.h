#pragma once

#include <QString>

#include <optional>

// What a channel key carries: the SFU's signed API token (sent on every request) and the room's
// signed token (sent when joining the room). Both are opaque here; the SFU checks them.
struct ZUVRtcChannelKey
{
    QString apiToken;
    QString roomToken;

    // From the compact JSON text {"token": "...", "room_token": "..."}; no value when it is not that.
    static std::optional<ZUVRtcChannelKey> parse(const QString &text);
};

// A channel name is the SFU room's number as decimal text; no value for anything else.
std::optional<quint64> roomFromChannelName(const QString &channelName);
