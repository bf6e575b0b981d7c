#include "JanusTestClient.h"
#include "SfuKeys.h"
#include "support/SchoolSimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kVideoRoomUnauthorized = 433;
// Lessons of their own, so that other media tests running at the same time in the same SFU never
// meet these participants in a room.
constexpr const char *kLessonId = "7101";
constexpr const char *kOtherLessonId = "7102";
constexpr qint64 kRoom = 7101;

// The school server of this run grants access to the SFU started beside it
// (tools/sfu/local-school-net.sh): Janus checks every key the school hands out.
class SfuAccessTest : public ::testing::Test
{
protected:
    struct ChannelKey
    {
        QString room;
        QString apiToken;
        QString roomToken;
    };

    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return;
        QString error;
        s_keys = SfuKeys::fromSecretFile(qEnvironmentVariable("ZUV_SFU_SECRET_FILE"), &error);
        ASSERT_TRUE(s_keys) << qPrintable(error);
        // The default school with its two lessons renumbered.
        QFile defaults(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(defaults.readAll()).object();
        QJsonArray lessons = data.value(QLatin1String("lessons")).toArray();
        ASSERT_EQ(lessons.size(), 2);
        const char *ids[] = {kLessonId, kOtherLessonId};
        for (int i = 0; i < 2; ++i) {
            QJsonObject lesson = lessons.at(i).toObject();
            lesson.insert(QStringLiteral("lessonId"), QLatin1String(ids[i]));
            lessons.replace(i, lesson);
        }
        data.insert(QStringLiteral("lessons"), lessons);
        s_dataDir = std::make_unique<QTemporaryDir>();
        QFile file(s_dataDir->filePath(QStringLiteral("school.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(data).toJson());
        file.close();

        // The school server takes the SFU's address and secret from the environment.
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start({QStringLiteral("--data"), file.fileName()}));
    }
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_keys.reset();
        s_dataDir.reset();
    }
    void SetUp() override
    {
        if (!s_sim)
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
    }

    // Signs in `account` and joins `lessonId`'s room the way the client does.
    static ChannelKey joinRoom(const char *account, const char *password, const char *userk, const char *lessonId)
    {
        SchoolSimProcess::Answer signIn = s_sim->post(QStringLiteral("user/userLogin"), [&] {
            auto parameters = SchoolSimProcess::fixedParameters();
            parameters.insert(QStringLiteral("loginName"), QLatin1String(account));
            parameters.insert(QStringLiteral("passWord"), QString::fromLatin1(QByteArray(password).toBase64()));
            return parameters;
        }());
        const QString token =
            signIn.envelope().value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
        auto parameters = SchoolSimProcess::fixedParameters(token);
        parameters.insert(QStringLiteral("lessonId"), QLatin1String(lessonId));
        parameters.insert(QStringLiteral("uid"), QLatin1String(userk));
        const QJsonObject envelope = s_sim->post(QStringLiteral("QJ/getToken"), parameters).envelope();
        EXPECT_EQ(envelope.value(QLatin1String("state")).toInteger(), 1);
        const QJsonObject data = envelope.value(QLatin1String("data")).toObject();
        const QJsonObject key =
            QJsonDocument::fromJson(data.value(QLatin1String("channel_key")).toString().toUtf8()).object();
        return {data.value(QLatin1String("channel_name")).toString(), key.value(QLatin1String("token")).toString(),
            key.value(QLatin1String("room_token")).toString()};
    }

    static ChannelKey studentKey(const char *lessonId = kLessonId)
    {
        return joinRoom(SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword,
            SchoolSimProcess::kStudentUserk, lessonId);
    }

    static QJsonObject joinAsPublisher(JanusTestClient &janus, qint64 room, qint64 id, const QString &roomToken)
    {
        return janus.videoRoom({{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("publisher")}, {QStringLiteral("room"), room},
            {QStringLiteral("id"), id}, {QStringLiteral("display"), QStringLiteral("test")},
            {QStringLiteral("token"), roomToken}});
    }

    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::optional<SfuKeys> s_keys;
    static inline std::unique_ptr<QTemporaryDir> s_dataDir;
};

TEST_F(SfuAccessTest, JoinRoomKeyAdmitsTheStudentToItsLessonsRoomUnderItsUid)
{
    const ChannelKey key = studentKey();
    ASSERT_EQ(key.room, QLatin1String(kLessonId));
    JanusTestClient janus(key.apiToken);
    ASSERT_TRUE(janus.isConnected()) << qPrintable(JanusTestClient::sfuUrl().toString());
    QJsonObject failure;
    ASSERT_TRUE(janus.openVideoRoomHandle(&failure)) << QJsonDocument(failure).toJson().constData();

    const QJsonObject joined = joinAsPublisher(janus, kRoom, SchoolSimProcess::kStudentUid, key.roomToken);
    EXPECT_EQ(joined.value(QLatin1String("videoroom")).toString(), QStringLiteral("joined"))
        << QJsonDocument(joined).toJson().constData();
    EXPECT_EQ(joined.value(QLatin1String("room")).toInteger(), kRoom);
    EXPECT_EQ(joined.value(QLatin1String("id")).toInteger(), SchoolSimProcess::kStudentUid);

    // A second join room (another participant, the same lesson) finds the room made already.
    const ChannelKey again = joinRoom(SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword,
        SchoolSimProcess::kChatStudentUserk, kLessonId);
    EXPECT_EQ(again.room, QLatin1String(kLessonId));
    JanusTestClient other(again.apiToken);
    ASSERT_TRUE(other.openVideoRoomHandle());
    EXPECT_EQ(joinAsPublisher(other, kRoom, SchoolSimProcess::kChatStudentUid, again.roomToken)
                  .value(QLatin1String("videoroom"))
                  .toString(),
        QStringLiteral("joined"));
}

TEST_F(SfuAccessTest, JanusRefusesForgedAndExpiredApiTokens)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct
    {
        const char *what;
        QString token;
    } cases[] = {
        {"forged", SfuKeys("not-the-secret").apiToken(now + 600)},
        {"expired", s_keys->apiToken(now - 5)},
        {"room token in its place", s_keys->roomToken(kRoom, now + 600)},
        {"none", QString()},
    };
    for (const auto &c : cases) {
        JanusTestClient janus(c.token);
        ASSERT_TRUE(janus.isConnected());
        QJsonObject failure;
        EXPECT_FALSE(janus.openVideoRoomHandle(&failure)) << c.what;
        EXPECT_EQ(failure.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt(), 403)
            << c.what << ": " << QJsonDocument(failure).toJson().constData();
    }
}

TEST_F(SfuAccessTest, JanusRefusesRoomTokensOfAnotherRoomForgedOrExpired)
{
    const ChannelKey key = studentKey();
    const ChannelKey otherLesson = studentKey(kOtherLessonId);
    ASSERT_EQ(otherLesson.room, QLatin1String(kOtherLessonId));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct
    {
        const char *what;
        QString roomToken;
    } cases[] = {
        {"another room's key from the school", otherLesson.roomToken},
        {"forged", SfuKeys("not-the-secret").roomToken(kRoom, now + 600)},
        {"expired", s_keys->roomToken(kRoom, now - 5)},
        {"API token in its place", key.apiToken},
        {"none", QString()},
    };
    for (const auto &c : cases) {
        JanusTestClient janus(key.apiToken);
        ASSERT_TRUE(janus.openVideoRoomHandle()) << c.what;
        const QJsonObject answer = joinAsPublisher(janus, kRoom, SchoolSimProcess::kStudentUid, c.roomToken);
        EXPECT_NE(answer.value(QLatin1String("videoroom")).toString(), QStringLiteral("joined")) << c.what;
        EXPECT_EQ(answer.value(QLatin1String("error_code")).toInt(), kVideoRoomUnauthorized)
            << c.what << ": " << QJsonDocument(answer).toJson().constData();
    }
}

// A participant's keys open its own room and nothing more: making rooms and kicking others need
// keys only the school server can derive from the secret.
TEST_F(SfuAccessTest, OnlyTheSchoolMakesRoomsAndKicksParticipants)
{
    const ChannelKey key = studentKey();
    JanusTestClient student(key.apiToken);
    ASSERT_TRUE(student.openVideoRoomHandle());
    const QJsonObject made = student.videoRoom({{QStringLiteral("request"), QStringLiteral("create")},
        {QStringLiteral("room"), 777001}, {QStringLiteral("signed_tokens"), false}});
    EXPECT_NE(made.value(QLatin1String("videoroom")).toString(), QStringLiteral("created"))
        << QJsonDocument(made).toJson().constData();

    JanusTestClient teacher(key.apiToken);
    ASSERT_TRUE(teacher.openVideoRoomHandle());
    ASSERT_EQ(joinAsPublisher(teacher, kRoom, SchoolSimProcess::kTeacherUid, key.roomToken)
                  .value(QLatin1String("videoroom"))
                  .toString(),
        QStringLiteral("joined"));
    const auto kick = [&](const QString &secret) {
        return student.videoRoom({{QStringLiteral("request"), QStringLiteral("kick")}, {QStringLiteral("room"), kRoom},
            {QStringLiteral("id"), SchoolSimProcess::kTeacherUid}, {QStringLiteral("secret"), secret}});
    };
    const QJsonObject refused = kick(QStringLiteral("guess"));
    EXPECT_EQ(refused.value(QLatin1String("error_code")).toInt(), kVideoRoomUnauthorized)
        << QJsonDocument(refused).toJson().constData();
    const QJsonObject kicked = kick(s_keys->roomSecret(kRoom));
    EXPECT_EQ(kicked.value(QLatin1String("videoroom")).toString(), QStringLiteral("success"))
        << QJsonDocument(kicked).toJson().constData();
}

} // namespace
