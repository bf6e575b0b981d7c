#pragma once

#include "live/ZUVSignalingModel.h"

#include <optional>

// Writes class-control messages as pretty-printed UTF-8 JSON and reads them back.
class ZUVSignalingJSON
{
public:
    ZUVSignalingJSON() = delete;

    static QString JSONWithSignaling(const ZUVSignalingModel &signaling);
    // The message text.
    static QString signalingDataToMessage(const ZUVSignalingModel &signaling);
    // The message of `text`, or nothing when the text is not a JSON object.
    static std::optional<ZUVSignalingModel> signalingFromMessage(const QString &text);
};

// Builds the messages the client sends.
class ZUVSignalingHelper
{
public:
    ZUVSignalingHelper() = delete;

    static QString signalingWithSource(
        const QVariant &source, const QString &type, const QString &subType, qint64 uid = 0);
};
