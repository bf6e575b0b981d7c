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

    // The two lines class control arrives on; each writes a user's account in its own form.
    enum class Line {
        Signaling, // the id as a signed 32-bit number
        Chat, // the full 64-bit id
    };

    // The account as a user id: decimal digits with an optional sign, blanks around allowed.
    // Anything else names no user.
    static std::optional<qint64> userIdOfAccount(const QString &account);
    // Whether the account, as written on that line, is the user's.
    static bool isAccountOf(const QString &account, qint64 uid, Line line);
    // Whether a signaling message comes from this client's own account (other connections of the
    // same account hear our channel text too).
    static bool isOwnAccount(const QString &account, qint64 ownUid);
    // Students' own pages relay their page turns ("ppt" "goPage") and strokes ("whiteBoard"
    // "draw") to the whole class, so those are taken from any member; everything else only from
    // the room's teacher.
    static bool isObeyed(
        const QString &operation, const QString &subOperation, const QString &account, qint64 teacherUid, Line line);

    // The signaling log-in account: the id as a signed 32-bit decimal, as the signaling service
    // knows its users.
    static QString signalingAccount(qint64 uid);
    // The chat log-in account: the full 64-bit id in decimal.
    static QString chatAccount(qint64 uid);

    // The raw value under "opParam1" / "opParam2" of a request text, or nothing when the text is
    // not a JSON object or its "opParam1" is not one (an absent "opParam2" gives an invalid value).
    static std::optional<QVariant> requestParameter(const QString &text);
};
