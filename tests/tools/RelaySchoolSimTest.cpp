#include "platform/im/ZUVRelayIMClient.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "support/SchoolSimProcess.h"

#include <QAtomicInt>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The relay inside the running school server admits exactly the tokens its join-room answer handed out.
class RelaySchoolSimTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()); }

    SchoolSimProcess sim;
};

TEST_F(RelaySchoolSimTest, ChatAndSignalingLogInWithTheJoinRoomTokensOnly)
{
    const QJsonObject room = sim.signInAndJoinRoom(SchoolSimProcess::kChatStudentAccount,
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword), SchoolSimProcess::kChatStudentUserk);
    const QString uid = QString::number(SchoolSimProcess::kChatStudentUid);
    ASSERT_FALSE(room.value("yunXinToken").toString().isEmpty());

    struct Case
    {
        QString token;
        QString expected;
    };
    for (const Case &c : {Case {room.value("yunXinToken").toString(), "ok"}, Case {"forged", "error 401"},
             Case {room.value("signaling_key").toString(), "error 401"}}) {
        ZUVRelayIMClient chat(sim.relayUrl());
        QString result;
        chat.login(uid, c.token, [&result](const std::optional<ZUVIMError> &error) {
            result = error ? QStringLiteral("error %1").arg(error->code) : QStringLiteral("ok");
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !result.isEmpty(); }, 5000));
        EXPECT_EQ(result, c.expected);
    }

    ZUVRelaySignalingClient signaling("app", sim.relayUrl());
    QAtomicInt loggedIn = 0;
    signaling.setOnLoginSuccess([&loggedIn](quint32, int) { loggedIn = 1; });
    signaling.login("app", uid, room.value("signaling_key").toString(), 0, QString(), 30, 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return loggedIn.loadAcquire() == 1; }, 5000));
}

} // namespace
