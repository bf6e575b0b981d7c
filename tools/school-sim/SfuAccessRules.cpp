/*
 * Decides, for each plugin message a participant sends, whether the VideoRoom request may go on to
 * Janus and in what form. pluginRequest sorts requests by name: joins go to join, which ties the
 * request to the key's room and uid and puts the school's room token in place of the client's key,
 * while the listed own-stream requests pass unchanged unless they carry a forbidden field. Every
 * other request name is refused. A refusal comes back as a Decision with an empty body and a
 * reason; an allowed request comes back with the body to forward and an empty reason.
 */
#include "SfuAccessRules.h"

#include <QSet>

namespace SfuAccessRules {

namespace {

// Fields that would record, rename or reach past the participant's own streams.
const QSet<QString> &forbiddenFields()
{
    static const QSet<QString> fields {QStringLiteral("record"), QStringLiteral("filename"), QStringLiteral("display"),
        QStringLiteral("secret"), QStringLiteral("admin_key")};
    return fields;
}

// Requests on the participant's own handle once it has joined: its own streams only.
const QSet<QString> &ownStreamRequests()
{
    static const QSet<QString> requests {QStringLiteral("configure"), QStringLiteral("publish"),
        QStringLiteral("unpublish"), QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("switch"),
        QStringLiteral("leave")};
    return requests;
}

// Every caller passes a non-empty reason, since an empty refusal would read as allowed.
Decision refuse(const QString &why)
{
    return {{}, why};
}

// Returns the first forbidden key met, so the refusal names one field even when several are
// present.
std::optional<QString> forbiddenFieldIn(const QJsonObject &body)
{
    for (auto it = body.constBegin(); it != body.constEnd(); ++it) {
        if (forbiddenFields().contains(it.key()))
            return it.key();
    }
    return std::nullopt;
}

Decision join(
    QJsonObject body, const QString &keyText, const SfuParticipantKey &key, const QString &display, const SfuKeys &keys)
{
    // The join's token must be exactly the key text the outer request carried, so a join cannot
    // name some other key.
    if (body.value(QLatin1String("token")).toString() != keyText)
        return refuse(QStringLiteral("a join carries the key of its connection"));
    const QJsonValue room = body.value(QLatin1String("room"));
    // The room must be a JSON number equal to the key's room; a string holding the same digits is
    // refused.
    if (!room.isDouble() || room.toInteger() != qint64(key.room))
        return refuse(QStringLiteral("this key is for room %1 only").arg(key.room));
    const QString ptype = body.value(QLatin1String("ptype")).toString();
    const bool publisher = ptype == QLatin1String("publisher");
    if (!publisher && ptype != QLatin1String("subscriber"))
        return refuse(QStringLiteral("join as publisher or subscriber"));
    if (publisher) {
        const QJsonValue id = body.value(QLatin1String("id"));
        // A publisher may leave out id, and the key's uid is filled in below; a given id must be a
        // number equal to that uid.
        if (!id.isUndefined() && (!id.isDouble() || id.toInteger() != qint64(key.uid)))
            return refuse(QStringLiteral("this key publishes as %1 only").arg(key.uid));
        // The client's display is dropped before the forbidden-field scan, since "display" is in
        // that set, and is replaced by the school's name for the uid.
        body.remove(QStringLiteral("display"));
        if (const auto field = forbiddenFieldIn(body))
            return refuse(QStringLiteral("\"%1\" is not the participant's to set").arg(*field));
        body.insert(QStringLiteral("id"), qint64(key.uid));
        body.insert(QStringLiteral("display"), display);
    } else if (const auto field = forbiddenFieldIn(body)) {
        return refuse(QStringLiteral("\"%1\" is not the participant's to set").arg(*field));
    }
    // The room's signed token stays inside the school: the gateway adds it.
    body.insert(QStringLiteral("token"), keys.roomToken(key.room, key.expiresAt));
    return {body, {}};
}

} // namespace

Decision pluginRequest(const QJsonObject &body, const QString &keyText, const SfuParticipantKey &key,
    const QString &display, const SfuKeys &keys)
{
    const QString request = body.value(QLatin1String("request")).toString();
    // joinandconfigure gets the same checks as join, and its other fields go through the same
    // forbidden-field scan.
    if (request == QLatin1String("join") || request == QLatin1String("joinandconfigure"))
        return join(body, keyText, key, display, keys);
    // The request name is cut to 64 characters in the refusal to keep the message short.
    if (!ownStreamRequests().contains(request))
        return refuse(request.isEmpty()
                ? QStringLiteral("the request names nothing")
                : QStringLiteral("\"%1\" is not a participant's request").arg(request.left(64)));
    if (const auto field = forbiddenFieldIn(body))
        return refuse(QStringLiteral("\"%1\" is not the participant's to set").arg(*field));
    return {body, {}};
}

} // namespace SfuAccessRules
