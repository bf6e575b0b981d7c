/*
 * Runs the school simulator as a separate process and checks that its relay accepts the tokens a
 * student's sign-in and join-room answer hands out. Each test starts a fresh simulator in SetUp
 * and reads the chat token (yunXinToken) and the signaling token (signaling_key) from that answer,
 * then logs in through the product clients or a RelayTestLink. The ban test depends on order:
 * tokens handed out before a control.ban are refused until a new sign-in and join-room hand out
 * fresh ones. Control requests carry the token the simulator reports through relayControlToken.
 */
#include "platform/im/ZUVRelayIMClient.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "support/RelayTestLink.h"
#include "support/SchoolSimProcess.h"

#include <QAtomicInt>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

// The relay inside the running school server admits exactly the tokens its join-room answer handed out.
class RelaySchoolSimTest : public ::testing::Test
{
protected:
    // A simulator that fails to start ends the test here, since every step below needs its relay
    // URL.
    void SetUp() override { ASSERT_TRUE(sim.start()); }

    SchoolSimProcess sim;
};

TEST_F(RelaySchoolSimTest, ChatAndSignalingLogInWithTheJoinRoomTokensOnly)
{
    const QJsonObject room = sim.signInAndJoinRoom(SchoolSimProcess::kChatStudentAccount,
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword), SchoolSimProcess::kChatStudentUserk);
    const QString uid = QString::number(SchoolSimProcess::kChatStudentUid);
    // The cases below compare exact tokens, so a join-room answer without a chat token is caught
    // here rather than as a confusing login result.
    ASSERT_FALSE(room.value("yunXinToken").toString().isEmpty());

    struct Case
    {
        QString token;
        QString expected;
    };
    // The chat token is accepted, a made-up token gets 401, and the signaling token gets 401 on
    // chat, which shows that each service checks only its own token.
    for (const Case &c : {Case {room.value("yunXinToken").toString(), "ok"}, Case {"forged", "error 401"},
             Case {room.value("signaling_key").toString(), "error 401"}}) {
        ZUVRelayIMClient chat(sim.relayUrl());
        QString result;
        // The callback sets result to "ok" or "error <code>". The wait polls until result is
        // non-empty, so a client that never calls back fails after 5 s and leaves result empty for
        // the comparison.
        chat.login(uid, c.token, [&result](const std::optional<ZUVIMError> &error) {
            result = error ? QStringLiteral("error %1").arg(error->code) : QStringLiteral("ok");
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !result.isEmpty(); }, 5000));
        EXPECT_EQ(result, c.expected);
    }

    ZUVRelaySignalingClient signaling("app", sim.relayUrl());
    // The success callback sets this to 1 and the wait reads it with loadAcquire. It stays 0 if
    // the login never succeeds.
    QAtomicInt loggedIn = 0;
    signaling.setOnLoginSuccess([&loggedIn](quint32, int) { loggedIn = 1; });
    // Uses the signaling_key from the same join-room answer. Only success is awaited, so a refusal
    // shows up as the 5 s wait timing out.
    signaling.login("app", uid, room.value("signaling_key").toString(), 0, QString(), 30, 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return loggedIn.loadAcquire() == 1; }, 5000));
}

// A client whose link was down during a ban comes back with the tokens it had: the relay refuses
// them, on both services, until the student joins again after a new sign-in.
TEST_F(RelaySchoolSimTest, ABanRefusesTheTokensHandedOutBeforeItUntilTheNextJoinRoom)
{
    const QString uid = QString::number(SchoolSimProcess::kStudentUid);
    auto joinRoom = [this] {
        return sim.signInAndJoinRoom(SchoolSimProcess::kStudentAccount,
            QString::fromUtf8(SchoolSimProcess::kStudentPassword), SchoolSimProcess::kStudentUserk);
    };
    const QJsonObject beforeBan = joinRoom();
    ASSERT_FALSE(beforeBan.isEmpty());
    // Each attempt uses a fresh RelayTestLink, so a refused login leaves no state behind for the
    // next one. The token field depends on the service: yunXinToken for chat, signaling_key
    // otherwise. The result is "ok" or "error <code>", so a failed check prints the code.
    auto logIn = [&](const QString &service, const QJsonObject &room) {
        RelayTestLink link(sim.relayUrl());
        const QJsonObject answer = link.request({{"op", "login"}, {"service", service}, {"account", uid},
            {"token", room.value(service == "chat" ? "yunXinToken" : "signaling_key").toString()}});
        return RelayTestLink::isOk(answer) ? std::string("ok")
                                           : "error " + std::to_string(RelayTestLink::errorCode(answer));
    };
    // Both tokens work before the ban, so any later refusal comes from the ban.
    for (const QString service : {"chat", "signaling"})
        ASSERT_EQ(logIn(service, beforeBan), "ok") << service.toStdString();

    RelayTestLink control(sim.relayUrl());
    // The ban is a control request carrying the simulator's control token. Its answer must be ok
    // before the old tokens are tried again.
    ASSERT_TRUE(RelayTestLink::isOk(
        control.request({{"op", "control.ban"}, {"controlToken", sim.relayControlToken()}, {"account", uid}})));

    for (const QString service : {"chat", "signaling"})
        EXPECT_EQ(logIn(service, beforeBan), "error 401") << service.toStdString() << " with the token of before";

    // A new sign-in and join-room after the ban hand out fresh tokens, and both services accept
    // them.
    const QJsonObject afterBan = joinRoom();
    ASSERT_FALSE(afterBan.isEmpty());
    for (const QString service : {"chat", "signaling"})
        EXPECT_EQ(logIn(service, afterBan), "ok") << service.toStdString() << " with the token of after";
}

TEST_F(RelaySchoolSimTest, ControlRequestsNeedTheTokenTheServerPrinted)
{
    // The "printed" case sends this token, so it must exist for that case to test something the
    // other two do not.
    ASSERT_FALSE(sim.relayControlToken().isEmpty());
    QWebSocket socket;
    QList<QJsonObject> answers;
    // Each text frame is parsed into an object. The loop clears answers before each request and
    // reads only the first answer that arrives.
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
        [&answers](const QString &text) { answers << QJsonDocument::fromJson(text.toUtf8()).object(); });
    socket.open(sim.relayUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));

    // All three cases run on one connection: no controlToken field, a well-formed but different
    // token, and the printed one. Only the last is answered with op "ok".
    const struct
    {
        const char *name;
        QString token;
        QString answer;
    } cases[] = {
        {"without", QString(), "error"},
        {"another", QStringLiteral("0123456789abcdef0123456789abcdef"), "error"},
        {"printed", sim.relayControlToken(), "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject frame {{"op", "control.ban"}, {"account", "nobody"}};
        // A null token leaves the field out entirely instead of sending it empty.
        if (!c.token.isNull())
            frame.insert("controlToken", c.token);
        answers.clear();
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 5000));
        EXPECT_EQ(answers.first().value("op").toString(), c.answer);
    }
}

} // namespace
