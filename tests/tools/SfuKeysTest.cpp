/*
 * Tests `SfuKeys`, which turns one shared secret into the SFU's API and room tokens, its admin
 * key, room secrets, and signed participant keys for the school's join room. It also tests how
 * lesson ids become room numbers and how the secret is read from a file. The last two tests put
 * the keys into `SchoolApi`, first in process to check the key that join room hands out, then in a
 * running simulator pointed at an SFU that refuses or never answers. `kSecret` signs everything
 * except where another secret is named.
 */
#include "SfuKeys.h"
#include "SchoolApi.h"
#include "SfuRooms.h"
#include "support/SchoolSimProcess.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kSecret = "test-secret";

// Janus checks these byte for byte; the expected texts were made with Python's hmac and hashlib
// modules (the SFU start script derives the admin key with `sha256sum` the same way).
TEST(SfuKeysTest, SignsAndDerivesExactlyAsJanusAndTheStartScriptDo)
{
    const SfuKeys keys(kSecret);
    // A token is its expiry in seconds, the issuer and plugin fields, then a signature after the
    // colon; the room token names the room instead of a plugin list.
    EXPECT_EQ(keys.apiToken(1700000000),
        QStringLiteral("1700000000,janus,janus.plugin.videoroom:MptMvz9gwOaYHV0f/co3MI2vya4="));
    EXPECT_EQ(keys.roomToken(1001, 1700000000),
        QStringLiteral("1700000000,janus.plugin.videoroom,room=1001:PjdVeNm3JdvdymSbVE/UWxw30Vk="));
    // The admin key and room secrets are 64 hex characters, and they change with the room and with
    // the secret.
    EXPECT_EQ(keys.adminKey(), QStringLiteral("5a9ebd72a2aa6f120684d2855cd936de12db0eca24380b4e2cfd08a533a394f0"));
    EXPECT_EQ(
        keys.roomSecret(1001), QStringLiteral("3caca019a7bcb547b45dd4385117b32df7833947a920ef0157f0264a67f717dc"));
    EXPECT_NE(keys.roomSecret(1002), keys.roomSecret(1001));
    EXPECT_NE(SfuKeys("other-secret").adminKey(), keys.adminKey());
}

// The key join room hands out names the room and the person for four hours, in the shape the
// client reads; only this school's signature over exactly that content is read back.
TEST(SfuKeysTest, ChannelKeyNamesRoomAndPersonAndOnlyTheSchoolsSignatureCounts)
{
    const SfuKeys keys(kSecret);
    const qint64 nowMs = 1700000000123;
    // The issue time is in milliseconds: 1700000000123 ms is 1700000000 s, and adding the
    // four-hour lifetime of 14400 s gives the expiry 1700014400.
    const QString text = keys.channelKey(1001, 10001, nowMs);
    EXPECT_FALSE(text.contains(QLatin1Char(' '))) << "compact JSON";
    const QJsonObject key = QJsonDocument::fromJson(text.toUtf8()).object();
    // `keys()` comes back sorted, so this also checks that there are exactly two fields.
    EXPECT_EQ(key.keys(), (QStringList {QStringLiteral("room_token"), QStringLiteral("token")}));
    const QString participant = key.value(QLatin1String("token")).toString();
    EXPECT_EQ(key.value(QLatin1String("room_token")).toString(), participant);
    // The participant key reads room, uid, expiry in seconds and issue time in milliseconds, then
    // the signature after the colon.
    EXPECT_TRUE(participant.startsWith(QStringLiteral("1001,10001,1700014400,1700000000123:")))
        << qPrintable(participant);

    const std::optional<SfuParticipantKey> read = keys.readParticipantKey(participant);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->room, 1001u);
    EXPECT_EQ(read->uid, 10001u);
    EXPECT_EQ(read->expiresAt, 1700014400);
    EXPECT_EQ(read->issuedAtMs, nowMs);

    // Swapping only the uid keeps the old signature, which no longer matches the content, so it
    // must be refused.
    QString otherUid = participant;
    otherUid.replace(QStringLiteral(",10001,"), QStringLiteral(",20001,"));
    // Janus's tokens are signed with the same secret, but their content has another shape, so they
    // must not pass as participant keys.
    const struct
    {
        const char *what;
        QString text;
    } refused[] = {
        {"another uid under the same signature", otherUid},
        {"another school's key", SfuKeys("other-secret").participantKey({1001, 10001, 1700014400, nowMs})},
        {"Janus's API token", keys.apiToken(1700014400)},
        {"Janus's room token", keys.roomToken(1001, 1700014400)},
        {"no signature", participant.left(participant.indexOf(QLatin1Char(':')))},
        {"empty", QString()},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(keys.readParticipantKey(c.text)) << c.what;
}

TEST(SfuKeysTest, LessonIdsBecomeRoomNumbersExactInJson)
{
    // 2^53 − 1 is 9007199254740991, the largest integer a JSON number keeps exact; one more falls
    // outside and gets a made-up number.
    constexpr quint64 largest = (quint64(1) << 53) - 1;
    struct Case
    {
        const char *lessonId;
        quint64 room; // 0: a made-up number
    };
    const Case cases[] = {
        {"1001", 1001},
        {"1", 1},
        {"9007199254740991", largest},
        {"9007199254740992", 0},
        {"0", 0},
        {"-5", 0},
        {"+5", 0},
        {"lesson-α", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        const quint64 room = SfuKeys::roomForLesson(QString::fromUtf8(c.lessonId));
        if (c.room != 0) {
            EXPECT_EQ(room, c.room) << c.lessonId;
            continue;
        }
        // A made-up room lies between 1 and the JSON limit and is the same on each call, so a
        // lesson keeps its room.
        EXPECT_GE(room, 1u) << c.lessonId;
        EXPECT_LE(room, largest) << c.lessonId;
        EXPECT_EQ(room, SfuKeys::roomForLesson(QString::fromUtf8(c.lessonId))) << "stable for " << c.lessonId;
    }
    EXPECT_NE(SfuKeys::roomForLesson(QStringLiteral("a")), SfuKeys::roomForLesson(QStringLiteral("b")));
}

TEST(SfuKeysTest, ReadsTheSecretFileAndRefusesAMissingOrEmptyOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // `write` returns the file's path even if opening failed; the open is checked with `EXPECT`,
    // so the test goes on to report more.
    const auto write = [&dir](const QString &name, const QByteArray &content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    QString error;
    // Spaces and the newline around the secret are trimmed, so the keys equal those built from
    // `kSecret` itself.
    const std::optional<SfuKeys> keys = SfuKeys::fromSecretFile(write(QStringLiteral("ok"), "  test-secret\n"), &error);
    ASSERT_TRUE(keys) << qPrintable(error);
    EXPECT_EQ(keys->apiToken(5), SfuKeys(kSecret).apiToken(5)) << "white space around the secret is no part of it";

    for (const QString &path : {write(QStringLiteral("blank"), " \n"), dir.filePath(QStringLiteral("missing"))}) {
        error.clear();
        EXPECT_FALSE(SfuKeys::fromSecretFile(path, &error)) << qPrintable(path);
        // For both a blank file and a missing one, the error names the path, so the console tells
        // which file to fix.
        EXPECT_TRUE(error.contains(path)) << qPrintable(error);
    }
}

// join room in-process: with keys the lesson's SFU room and a key for exactly it.
TEST(SfuKeysTest, JoinRoomHandsOutTheLessonsRoomAndItsKeyOnlyWithKeys)
{
    QString error;
    std::optional<SchoolData> data = SchoolData::load(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"), &error);
    ASSERT_TRUE(data) << qPrintable(error);
    SchoolApi api(std::move(*data));
    const auto call = [&api](const QString &path, SchoolApi::Parameters parameters) {
        parameters.insert(SchoolSimProcess::fixedParameters());
        return api.handle(path, parameters).envelope.value(QLatin1String("data")).toObject();
    };
    const QString token = call(QStringLiteral("user/userLogin"), {{"loginName", "student1"}, {"passWord", "MTIzNDU2"}})
                              .value(QLatin1String("token"))
                              .toString();
    const auto join = [&](const char *lessonId) {
        return call(QStringLiteral("QJ/getToken"), {{"token", token}, {"lessonId", lessonId}, {"uid", "stu10001"}});
    };

    // Without keys, the channel is named after the lesson; with keys it becomes the bare lesson id
    // and the uid the numeric one.
    EXPECT_EQ(join("1001").value(QLatin1String("channel_name")).toString(), QStringLiteral("lesson1001"));

    api.setSfuKeys(SfuKeys(kSecret));
    // The current time is taken before the joins, so the expiry must fall between that time plus
    // the lifetime and the time after the join plus the lifetime.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (const char *lessonId : {"1001", "1002"}) {
        const QJsonObject room = join(lessonId);
        EXPECT_EQ(room.value(QLatin1String("channel_name")).toString(), QLatin1String(lessonId));
        EXPECT_EQ(room.value(QLatin1String("uid")).toString(), QStringLiteral("10001"));
        const QJsonObject key =
            QJsonDocument::fromJson(room.value(QLatin1String("channel_key")).toString().toUtf8()).object();
        const std::optional<SfuParticipantKey> participant =
            SfuKeys(kSecret).readParticipantKey(key.value(QLatin1String("token")).toString());
        ASSERT_TRUE(participant) << lessonId;
        // Both lesson ids are plain numbers within the JSON limit, so each room is the lesson
        // number itself.
        EXPECT_EQ(participant->room, QByteArray(lessonId).toULongLong());
        EXPECT_EQ(participant->uid, 10001u) << "the signed-in student";
        const qint64 expiry = participant->expiresAt;
        EXPECT_GE(expiry, before + SfuKeys::kKeyLifetimeSeconds);
        EXPECT_LE(expiry, QDateTime::currentSecsSinceEpoch() + SfuKeys::kKeyLifetimeSeconds);
    }
}

// The class must not hang on the media server: with none answering, join room still answers (at
// once when the SFU refuses the connection, after the time-out when it never answers), and the
// school server says on its console that class media will fail.
TEST(SfuKeysTest, JoinRoomAnswersWhenTheSfuIsDownOrSilent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(kSecret);
    secret.close();
    QTcpServer silent; // takes connections (the kernel does) and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTcpServer closed; // a port that surely refuses: taken, then given back
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is kept before closing, so the URL points at a port that was just free and refuses
    // connections.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const struct
    {
        const char *what;
        quint16 port;
        qint64 minMs;
        qint64 maxMs;
    } cases[] = {
        {"refusing", closedPort, 0, SfuRooms::kTimeoutMs - 1000},
        {"silent", silent.serverPort(), SfuRooms::kTimeoutMs / 2, SfuRooms::kTimeoutMs + 3000},
    };
    for (const auto &c : cases) {
        // A fresh simulator per case is pointed at that case's port and reads the secret from the
        // file written above.
        SchoolSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--sfu-secret-file"), secret.fileName(), QStringLiteral("--janus-url"),
            QStringLiteral("ws://127.0.0.1:%1/").arg(c.port)}));
        SchoolApi::Parameters login = SchoolSimProcess::fixedParameters();
        login.insert({{"loginName", "student1"}, {"passWord", "MTIzNDU2"}});
        const QString token = sim.post(QStringLiteral("user/userLogin"), login)
                                  .envelope()
                                  .value(QLatin1String("data"))
                                  .toObject()
                                  .value(QLatin1String("token"))
                                  .toString();
        SchoolApi::Parameters joinRoom = SchoolSimProcess::fixedParameters(token);
        joinRoom.insert({{"lessonId", "1001"}, {"uid", "stu10001"}});

        QElapsedTimer clock;
        clock.start();
        // The client waits 15 s, so it does not give up before the server's own SFU wait ends.
        const QJsonObject envelope = sim.post(QStringLiteral("QJ/getToken"), joinRoom, 15000).envelope();
        EXPECT_GE(clock.elapsed(), c.minMs) << c.what;
        EXPECT_LE(clock.elapsed(), c.maxMs) << c.what;
        // Join room still succeeds with the lesson's channel, even though the SFU room could not
        // be prepared.
        EXPECT_EQ(envelope.value(QLatin1String("state")).toInteger(), 1) << c.what;
        EXPECT_EQ(envelope.value(QLatin1String("data")).toObject().value(QLatin1String("channel_name")).toString(),
            QStringLiteral("1001"))
            << c.what;

        // The warning is read from the simulator's error log, which the test also checks for the
        // secret.
        QFile log(sim.errorLogPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString console = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(console.contains(QStringLiteral("the SFU room 1001 is not ready, class media will fail")))
            << c.what << ": " << qPrintable(console);
        EXPECT_FALSE(console.contains(QString::fromLatin1(kSecret))) << "the secret stays off the console";
    }
}

} // namespace
