#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a participant's key names: one person in one room, until a time.
struct SfuParticipantKey
{
    quint64 room = 0;
    quint64 uid = 0;
    qint64 expiresAt = 0; // seconds since the epoch
    qint64 issuedAtMs = 0; // milliseconds since the epoch: a ban refuses the keys issued before it
};

// The keys around the class's media server (a Janus VideoRoom SFU), all made from the one signing
// secret that the school server shares with Janus (its `token_auth_secret`):
// - signed tokens "<expiry>,<realm>,<data>:<Base64 HMAC-SHA1>" that Janus checks without state:
//   the API token (realm "janus", plugin "janus.plugin.videoroom") and the room token (realm
//   "janus.plugin.videoroom", "room=<id>"). Only the school's media gateway uses them; they never
//   leave the school server;
// - participant keys "<room>,<uid>,<expiry>,<issued ms>:<Base64 HMAC-SHA256>", signed under a key
//   derived from the secret: what join room hands out and the gateway checks. Janus refuses them;
// - keys derived as hex SHA-256 of "<secret>\n<label>": the VideoRoom admin key (creating rooms)
//   and each room's secret (editing, destroying, kicking). tools/sfu/local-school-net.sh derives
//   the admin key the same way for Janus's configuration, feeding the secret through a pipe.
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

    QString participantKey(const SfuParticipantKey &key) const;
    // The key's contents when it is well formed and signed by this school (its expiry unchecked).
    std::optional<SfuParticipantKey> readParticipantKey(const QString &text) const;
    // The channel key join room hands `uid` for `room`: compact JSON {"token", "room_token"} (the
    // shape the client reads), both holding the participant key, valid for kKeyLifetimeSeconds
    // from `nowMs` (milliseconds since the epoch).
    QString channelKey(quint64 room, quint64 uid, qint64 nowMs) const;

    QString adminKey() const;
    QString roomSecret(quint64 room) const;

private:
    QString derivedKey(const QString &label) const;
    QByteArray participantSignature(const QString &data) const;

    QByteArray m_secret;
};
