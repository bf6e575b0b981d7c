#pragma once

#include "SfuKeys.h"

#include <QJsonObject>
#include <QString>

// What a participant may ask of the VideoRoom plugin through the school's media gateway: join its
// own room as a publisher under its own uid (with the name the school gives it) or as a
// subscriber, and the requests of a participant's own streams. Everything that reads or changes
// other rooms or other people (list, exists, create, destroy, edit, kick, moderate, recording,
// forwarding) is refused.
namespace SfuAccessRules {

struct Decision
{
    QJsonObject body; // the request to pass on (only when allowed)
    QString refusal; // why it is refused; empty when allowed

    bool allowed() const { return refusal.isEmpty(); }
};

// `body` is the client's plugin request; `keyText` the key its request carried (a join must carry
// the same one as its room token); `display` the name the school shows for the key's uid.
Decision pluginRequest(const QJsonObject &body, const QString &keyText, const SfuParticipantKey &key,
    const QString &display, const SfuKeys &keys);

} // namespace SfuAccessRules
