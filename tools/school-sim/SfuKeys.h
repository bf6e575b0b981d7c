#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The keys that give access to the class's media server (a Janus VideoRoom SFU), all made from the
// one signing secret that the school server shares with Janus (its `token_auth_secret`):
// - signed tokens "<expiry>,<realm>,<data>:<Base64 HMAC-SHA1>" that Janus checks without state:
//   the API token (realm "janus", plugin "janus.plugin.videoroom") and the room token (realm
//   "janus.plugin.videoroom", "room=<id>");
// - keys derived as hex HMAC-SHA256 of a label: the VideoRoom admin key (creating rooms) and each
//   room's secret (editing, destroying, kicking). tools/sfu/local-school-net.sh derives the admin
//   key the same way for Janus's configuration.
class SfuKeys
{
public:
    static constexpr const char *kPlugin = "janus.plugin.videoroom";
    static constexpr qint64 kKeyLifetimeSeconds = 4 * 60 * 60;

    explicit SfuKeys(QByteArray secret);

    // Reads the secret from a file (surrounding white space ignored); nothing when the file cannot
    // be read or holds no secret, with the reason in `error`.
    static std::optional<SfuKeys> fromSecretFile(const QString &path, QString *error);

    // The VideoRoom room of a lesson: its id when that is a decimal number from 1 to 2^53 - 1
    // (exact in any JSON reader), else a number made from the id's text in that range.
    static quint64 roomForLesson(const QString &lessonId);

    QString sign(const QString &data) const;
    QString apiToken(qint64 expiresAt) const;
    QString roomToken(quint64 room, qint64 expiresAt) const;
    // The channel key a participant of `room` is given: compact JSON {"token", "room_token"},
    // valid for kKeyLifetimeSeconds from `now` (seconds since the epoch).
    QString channelKey(quint64 room, qint64 now) const;

    QString adminKey() const;
    QString roomSecret(quint64 room) const;

private:
    QString derivedKey(const QString &label) const;

    QByteArray m_secret;
};
