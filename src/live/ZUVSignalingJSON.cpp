/*
 * Turns signaling models into JSON text and back through ZUVJsonMapper, and assembles outgoing
 * messages from an operation, a sub-operation, a payload and a user id.
 */
#include "live/ZUVSignalingJSON.h"

#include "platform/json/ZUVJsonMapper.h"

QString ZUVSignalingJSON::JSONWithSignaling(const ZUVSignalingModel &signaling)
{
    // Gives the same text as signalingDataToMessage; the two names lead to one path.
    return signalingDataToMessage(signaling);
}

QString ZUVSignalingJSON::signalingDataToMessage(const ZUVSignalingModel &signaling)
{
    return ZUVJsonMapper::toJsonText(signaling);
}

std::optional<ZUVSignalingModel> ZUVSignalingJSON::signalingFromMessage(const QString &text)
{
    // The text is encoded as UTF-8 before parsing.
    return ZUVJsonMapper::fromJsonText<ZUVSignalingModel>(text.toUtf8());
}

QString ZUVSignalingHelper::signalingWithSource(
    const QVariant &source, const QString &type, const QString &subType, qint64 uid)
{
    // uid defaults to 0, the same value an unset uID holds.
    ZUVWinSubSignalingModel parameters;
    parameters.setOpType2(subType);
    parameters.setOpParam2(source);
    parameters.setUID(uid);
    ZUVSignalingModel signaling;
    signaling.setOpType1(type);
    signaling.setOpParam1(parameters);
    return ZUVSignalingJSON::signalingDataToMessage(signaling);
}
