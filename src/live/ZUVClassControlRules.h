#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The rules that decide which class-control messages are taken and how accounts are written.
// Plain functions, safe on any thread.
class ZUVClassControlRules
{
public:
    ZUVClassControlRules() = delete;

    // The account as a user id: decimal digits with an optional sign, blanks around allowed.
    // Anything else names no user.
    static std::optional<qint64> userIdOfAccount(const QString &account);
    // Whether a signaling message comes from this client's own account (other connections of the
    // same account hear our channel text too).
    static bool isOwnAccount(const QString &account, qint64 ownUid);
    // Students' own pages relay "ppt" and "whiteBoard" to the whole class, so those two are taken
    // from any member; every other operation only from the room's teacher.
    static bool isObeyed(const QString &operation, const QString &account, qint64 teacherUid);

    // The signaling log-in account: the id as a signed 32-bit decimal, as the signaling service
    // knows its users.
    static QString signalingAccount(qint64 uid);
    // The chat log-in account: the full 64-bit id in decimal.
    static QString chatAccount(qint64 uid);

    // The raw value under "opParam1" / "opParam2" of a request text, or nothing when the text is
    // not a JSON object or its "opParam1" is not one (an absent "opParam2" gives an invalid value).
    static std::optional<QVariant> requestParameter(const QString &text);
};
