/*
 * Tests the school simulator's knobs, which are rules that bend its answers: a wrong HTTP status,
 * a body that is not JSON or is a list, the state as text, a chosen state and message, or a delay.
 * Each test sets rules through the simulator's control calls, makes ordinary requests, and checks
 * what came back. A rule can be limited to one path or to a number of uses, and in a list the
 * first rule that matches applies. Bad knobs are refused without touching the rules already set,
 * and `reset()` clears them.
 */
#include "support/SharedSchoolSimTest.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

class SchoolSimKnobsTest : public SharedSchoolSimTest
{
protected:
    void TearDown() override
    {
        SharedSchoolSimTest::TearDown();
        // The simulator is reached through the static `sim()`, so its state is not rebuilt per
        // test; resetting after the base tear-down keeps one test's rules from bending the next
        // test's answers.
        EXPECT_TRUE(sim().reset());
    }

    // A sign-in of the sample student with the right password.
    static SchoolSimProcess::Answer signIn()
    {
        // The fixed parameters are the ones every client call carries; the sign-in adds the
        // account and the password, which is sent Base64-encoded.
        QMap<QString, QString> login = SchoolSimProcess::fixedParameters();
        login.insert(QStringLiteral("loginName"), QLatin1String(SchoolSimProcess::kStudentAccount));
        login.insert(
            QStringLiteral("passWord"), QString::fromLatin1(QByteArray(SchoolSimProcess::kStudentPassword).toBase64()));
        return sim().post(QStringLiteral("user/userLogin"), login);
    }

    // The version check without a token: an ordinary envelope with state 401, unless a knob says otherwise.
    static SchoolSimProcess::Answer versionCheck(int timeoutMs = 5000)
    {
        // The time-out is the client's patience in milliseconds; the delay test passes 300 to give
        // up before a 1500 ms delayed answer arrives.
        return sim().post(QStringLiteral("QJ/versionUpdate"), SchoolSimProcess::fixedParameters(), timeoutMs);
    }
};

TEST_F(SchoolSimKnobsTest, DistortsTheAnswerAsAsked)
{
    // An empty `knobs` object sets no rule, so that case checks the undistorted answer.
    struct Case
    {
        const char *name;
        QJsonObject knobs;
        int httpStatus;
        // What the body must be: an envelope with this state as a number or text, a list, or no JSON at all.
        enum { Envelope, StateText, List, NotJson } body;
    };
    // The last case puts two knobs in one rule, so a status and a body shape apply to the same
    // answer.
    const Case cases[] = {
        {"no knobs", {}, 200, Case::Envelope},
        {"not JSON", {{"body", "notJson"}}, 200, Case::NotJson},
        {"JSON list", {{"body", "jsonList"}}, 200, Case::List},
        {"state as text", {{"stateAsText", true}}, 200, Case::StateText},
        {"HTTP 500 with envelope", {{"httpStatus", 500}}, 500, Case::Envelope},
        {"HTTP 502 without JSON", {{"httpStatus", 502}, {"body", "notJson"}}, 502, Case::NotJson},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim().setKnobs(c.knobs));
        const SchoolSimProcess::Answer answer = versionCheck();
        EXPECT_EQ(answer.httpStatus, c.httpStatus);
        // `error` is read only in the `NotJson` case; in the others a parse failure shows up as
        // missing values in `document`.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
        switch (c.body) {
        case Case::Envelope:
            EXPECT_EQ(document.object().value(QLatin1String("state")), QJsonValue(401));
            EXPECT_FALSE(document.object().value(QLatin1String("message")).toString().isEmpty());
            break;
        case Case::StateText:
            EXPECT_EQ(document.object().value(QLatin1String("state")), QJsonValue(QStringLiteral("401")));
            break;
        case Case::List:
            ASSERT_TRUE(document.isArray());
            // The list shape wraps the usual envelope as the first element, so its state is still
            // the number 401.
            EXPECT_EQ(document.array().at(0).toObject().value(QLatin1String("state")), QJsonValue(401));
            break;
        case Case::NotJson:
            EXPECT_NE(error.error, QJsonParseError::NoError);
            // A body that fails to parse must still be non-empty, so the knob gives some text that
            // is not JSON rather than nothing at all.
            EXPECT_FALSE(answer.body.isEmpty());
            break;
        }
    }
}

TEST_F(SchoolSimKnobsTest, StateAsTextKeepsASuccessfulSignIn)
{
    // Limiting the rule to the sign-in path leaves other calls undistorted; the text state applies
    // to a success too, and the data is kept.
    ASSERT_TRUE(sim().setKnobs({{"path", "user/userLogin"}, {"stateAsText", true}}));
    const QJsonObject envelope = signIn().envelope();
    EXPECT_EQ(envelope.value(QLatin1String("state")), QJsonValue(QStringLiteral("1")));
    EXPECT_EQ(envelope.value(QLatin1String("data")).toObject().value(QLatin1String("uid")).toInteger(),
        SchoolSimProcess::kStudentUid);
}

TEST_F(SchoolSimKnobsTest, DelayOutlastsAShortClientTimeOutAndTheServerCarriesOn)
{
    // A count of 1 lets the rule serve a single request.
    ASSERT_TRUE(sim().setKnobs({{"delayMs", 1500}, {"count", 1}}));
    QElapsedTimer clock;
    clock.start();
    const SchoolSimProcess::Answer cut = versionCheck(300);
    EXPECT_TRUE(cut.timedOut);
    EXPECT_EQ(cut.httpStatus, 0);
    // Staying under 1400 ms shows the client stopped waiting at its 300 ms limit and did not wait
    // out the 1500 ms delay.
    EXPECT_LT(clock.elapsed(), 1400);

    // The rule was used up by the abandoned request: the next answer comes at once.
    clock.restart();
    EXPECT_EQ(versionCheck().httpStatus, 200);
    // Under 1000 ms shows this request was not held back, even though the server may still be
    // sleeping on the abandoned one.
    EXPECT_LT(clock.elapsed(), 1000);

    // A delay shorter than the client's patience ends in the usual answer.
    ASSERT_TRUE(sim().setKnobs({{"delayMs", 400}}));
    clock.restart();
    const SchoolSimProcess::Answer late = versionCheck(5000);
    // 380 rather than 400 leaves 20 ms of slack for timer rounding; the answer after the wait is
    // still the normal 401 envelope.
    EXPECT_GE(clock.elapsed(), 380);
    EXPECT_EQ(late.envelope().value(QLatin1String("state")), QJsonValue(401));
}

TEST_F(SchoolSimKnobsTest, RulesLimitedToAPathAndACount)
{
    // The rule matches only the logout path and serves two requests: two logouts get 503, and the
    // third falls back to 200.
    ASSERT_TRUE(sim().setKnobs({{"path", "logout"}, {"count", 2}, {"httpStatus", 503}}));
    EXPECT_EQ(versionCheck().httpStatus, 200);
    const auto logout = [] { return sim().post(QStringLiteral("logout"), SchoolSimProcess::fixedParameters()); };
    EXPECT_EQ(logout().httpStatus, 503);
    EXPECT_EQ(logout().httpStatus, 503);
    EXPECT_EQ(logout().httpStatus, 200);
}

TEST_F(SchoolSimKnobsTest, FirstMatchingRuleOfAListApplies)
{
    // The rules are tried in order: a logout matches the first and gets 500 with its state left as
    // a number; the version check skips the first, which is limited to logout, and falls to the
    // second, which has no path.
    const QJsonArray rules {QJsonObject {{"path", "logout"}, {"httpStatus", 500}}, QJsonObject {{"stateAsText", true}}};
    ASSERT_TRUE(sim().setKnobRules(rules));
    EXPECT_EQ(sim().post(QStringLiteral("logout"), SchoolSimProcess::fixedParameters()).httpStatus, 500);
    const SchoolSimProcess::Answer version = versionCheck();
    EXPECT_EQ(version.httpStatus, 200);
    EXPECT_EQ(version.envelope().value(QLatin1String("state")), QJsonValue(QStringLiteral("401")));
}

// A good sign-in answered with the state and message a test asks for, so the client's refusal
// strips can be reached end to end; a refusal carries no session.
TEST_F(SchoolSimKnobsTest, AnswersAnOperationWithTheGivenStateAndMessage)
{
    const struct
    {
        const char *name;
        QJsonObject knobs;
        QJsonValue state;
        QString message;
        bool data;
    } cases[] = {
        {"state -1 with a message", {{"state", -1}, {"message", "账号已停用"}}, -1, "账号已停用", false},
        {"an unlisted state", {{"state", 7}}, 7, "", false},
        {"only a message keeps the outcome", {{"message", "欢迎"}}, 1, "欢迎", true},
        {"state 1 keeps the data", {{"state", 1}, {"message", "好"}}, 1, "好", true},
        {"with the state as text", {{"state", -1}, {"stateAsText", true}}, "-1", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The path is added to each case, so only the sign-in is bent and the rule's other knobs
        // stay as the table gives them.
        QJsonObject knobs = c.knobs;
        knobs.insert(QStringLiteral("path"), QStringLiteral("user/userLogin"));
        ASSERT_TRUE(sim().setKnobs(knobs));
        const QJsonObject envelope = signIn().envelope();
        EXPECT_EQ(envelope.value(QLatin1String("state")), c.state);
        // An empty message in the table means the message is not checked; the case with state 7
        // gives none.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(envelope.value(QLatin1String("message")).toString(), c.message);
        }
        // The data, and with it the session, stays only when the state is 1, whether that state
        // was set or kept.
        EXPECT_EQ(envelope.contains(QLatin1String("data")), c.data);
        // Resetting inside the loop keeps one case's rule from staying in force for the next.
        ASSERT_TRUE(sim().reset());
    }
    // The state must be a whole JSON number and the message text: a fraction, a number written as
    // text, and a numeric message are each refused.
    EXPECT_FALSE(sim().setKnobs({{"state", 1.5}}));
    EXPECT_FALSE(sim().setKnobs({{"state", "-1"}}));
    EXPECT_FALSE(sim().setKnobs({{"message", 3}}));
}

TEST_F(SchoolSimKnobsTest, ResetAndBadKnobs)
{
    ASSERT_TRUE(sim().setKnobs({{"httpStatus", 500}}));
    // After the reset the 500 rule is gone, so the version check below gets its usual 200.
    ASSERT_TRUE(sim().reset());
    EXPECT_EQ(versionCheck().httpStatus, 200);

    // A misspelt or out-of-range knob is refused and leaves the rules as they were.
    ASSERT_TRUE(sim().setKnobs({{"body", "jsonList"}}));
    EXPECT_FALSE(sim().setKnobs({{"delay", 100}}));
    EXPECT_FALSE(sim().setKnobs({{"httpStatus", 99}}));
    EXPECT_FALSE(sim().setKnobs({{"body", "xml"}}));
    EXPECT_FALSE(sim().setKnobs({{"count", 0}}));
    // The list body from the rule set before the refused knobs still applies, so refusals did not
    // clear or change it.
    EXPECT_TRUE(QJsonDocument::fromJson(versionCheck().body).isArray());

    // Knobs are not JSON at all.
    EXPECT_EQ(sim().post(QStringLiteral("__sim/knobs"), {{"a", "b"}}).httpStatus, 400);
    EXPECT_EQ(sim().get(QStringLiteral("__sim/nothing")).httpStatus, 404);
    // The control endpoints themselves are never recorded.
    const QList<SchoolSimProcess::Request> requests = sim().requests();
    // The two are the version checks at the reset check and the list check; the count also relies
    // on the request log starting empty for this test.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).path, QStringLiteral("QJ/versionUpdate"));
    EXPECT_EQ(requests.at(1).path, QStringLiteral("QJ/versionUpdate"));
}

} // namespace
