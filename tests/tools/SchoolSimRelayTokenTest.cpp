/*
 * Checks the school side of relay admission in process, with no server: a `SchoolApi` is built
 * from the default data file, a student signs in, and join room (`QJ/getToken`) hands out a chat
 * token and a signaling token. `acceptsChatToken` and `acceptsSignalingToken` are then asked about
 * them; sign-in must come first, because join room needs its session token.
 */
#include "SchoolApi.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The relay admits a student with the chat and signaling tokens of its last join room; this
// drives the school's side of that check in-process, with the shipped data file.
class SchoolSimRelayTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        std::optional<SchoolData> data =
            SchoolData::load(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"), &error);
        ASSERT_TRUE(data) << qPrintable(error);
        // `SetUp` stops the test at the failed `ASSERT` before `api` is built, so the tests never
        // call through an empty pointer.
        api = std::make_unique<SchoolApi>(std::move(*data));
    }

    QJsonObject call(const QString &path, SchoolApi::Parameters parameters)
    {
        parameters.insert(QStringLiteral("clientVersion"), QStringLiteral("1.0.0"));
        parameters.insert(QStringLiteral("role"), QStringLiteral("0"));
        parameters.insert(QStringLiteral("platform"), QStringLiteral("2"));
        // `call` ignores the envelope's state and returns only its data object, which is empty if
        // a call was refused.
        return api->handle(path, parameters).envelope.value(QLatin1String("data")).toObject();
    }

    QString signIn()
    {
        return call(QStringLiteral("user/userLogin"), {{"loginName", "student1"}, {"passWord", "MTIzNDU2"}})
            .value(QLatin1String("token"))
            .toString();
    }

    QJsonObject join(const QString &token)
    {
        return call(QStringLiteral("QJ/getToken"), {{"token", token}, {"lessonId", "1001"}, {"uid", "stu10001"}});
    }

    std::unique_ptr<SchoolApi> api;
};

TEST_F(SchoolSimRelayTokenTest, AcceptsTheTokensOfTheLastJoinRoomOnly)
{
    const QString token = signIn();
    // Each token is accepted only for its own kind, for the student's three account forms, and for
    // no one else.
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student1"), token)) << "the session token is no relay token";

    const QJsonObject room = join(token);
    const QString chat = room.value(QLatin1String("yunXinToken")).toString();
    const QString signaling = room.value(QLatin1String("signaling_key")).toString();
    ASSERT_FALSE(chat.isEmpty());
    ASSERT_NE(chat, signaling);
    for (const char *account : {"student1", "stu10001", "10001"}) {
        EXPECT_TRUE(api->acceptsChatToken(QLatin1String(account), chat)) << account;
        EXPECT_TRUE(api->acceptsSignalingToken(QLatin1String(account), signaling)) << account;
    }
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student1"), signaling));
    EXPECT_FALSE(api->acceptsSignalingToken(QStringLiteral("student1"), chat));
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student2"), chat));
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("nobody"), chat));
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student2"), QString()));

    // A second join replaces the tokens, so the first chat token stops being accepted.
    const QString newChat = join(token).value(QLatin1String("yunXinToken")).toString();
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student1"), chat));
    EXPECT_TRUE(api->acceptsChatToken(QStringLiteral("student1"), newChat));

    // Logging out also withdraws the tokens of the last join.
    call(QStringLiteral("logout"), {{"token", token}});
    EXPECT_FALSE(api->acceptsChatToken(QStringLiteral("student1"), newChat));
}

} // namespace
