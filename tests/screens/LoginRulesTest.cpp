/*
 * Checks the widget-free sign-in rules in ZUVLoginRules: which keys confirm, how the two check
 * boxes constrain each other, the local field checks, when a stored token is used, what follows an
 * answer, and the strip style for each state. Each test loops over a const table of cases and tags
 * every failure with that row's name, key or state, so the failing row can be found.
 */
#include "screens/login/ZUVLoginRules.h"

#include <gtest/gtest.h>

namespace {

using namespace ZUVLoginRules;

TEST(LoginRules, OnlyReturnAndKeypadEnterConfirm)
{
    const struct
    {
        int key;
        bool confirms;
    } cases[] = {
        {Qt::Key_Return, true},
        {Qt::Key_Enter, true},
        {Qt::Key_Space, false},
        {Qt::Key_Tab, false},
        {Qt::Key_A, false},
        {Qt::Key_Escape, false},
        {Qt::Key_Backspace, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isConfirmKey(c.key), c.confirms) << "key " << c.key;
}

TEST(LoginRules, CheckBoxesKeepAutomaticSignInWithinRemember)
{
    struct Case
    {
        const char *name;
        CheckBoxes before;
        bool tapAutoLogin; // else the tap is on "Remember"
        CheckBoxes after;
    };
    // Rows read {automatic, Remember}. Automatic is never left ticked while Remember is unticked,
    // so ticking automatic also ticks Remember, and unticking Remember also unticks automatic.
    const Case cases[] = {
        {"tick auto ticks remember", {false, false}, true, {true, true}},
        {"tick auto with remember ticked", {false, true}, true, {true, true}},
        {"untick auto keeps remember", {true, true}, true, {false, true}},
        {"tick remember alone", {false, false}, false, {false, true}},
        {"untick remember unticks auto", {true, true}, false, {false, false}},
        {"untick remember without auto", {false, true}, false, {false, false}},
    };
    for (const auto &c : cases) {
        const CheckBoxes after = c.tapAutoLogin ? afterTapAutoLogin(c.before) : afterTapRemember(c.before);
        EXPECT_EQ(after, c.after) << c.name;
    }
}

TEST(LoginRules, LocalChecksTestTheAccountFirstAndAcceptBlanks)
{
    const struct
    {
        QString account;
        QString password;
        qint64 state; // 0: passes
        QString message;
    } cases[] = {
        {"", "", 9000, "账号格式不对"},
        {"", "123456", 9000, "账号格式不对"},
        {"student1", "", 9001, "密码格式不对"},
        {"   ", " ", 0, ""},
        {"student1", "123456", 0, ""},
    };
    // The account is checked first, so with both fields empty only state 9000 comes back. Strings
    // of spaces pass, so no trimming happens here.
    for (const auto &c : cases) {
        const auto failure = localCheckFailure(c.account, c.password);
        if (c.state == 0) {
            EXPECT_EQ(failure, nullptr) << c.account.toStdString();
            continue;
        }
        // ASSERT rather than EXPECT, so a null failure is not dereferenced on the next two lines.
        ASSERT_NE(failure, nullptr) << c.account.toStdString();
        EXPECT_EQ(failure->state(), c.state);
        EXPECT_EQ(failure->message(), c.message);
    }
}

TEST(LoginRules, TokenSignInOnlyForTheStoredAccount)
{
    // Both the flag and an exact account match are needed.
    EXPECT_TRUE(useTokenSignIn(true, "student1", "student1"));
    EXPECT_FALSE(useTokenSignIn(true, "student2", "student1"));
    EXPECT_FALSE(useTokenSignIn(false, "student1", "student1"));
}

TEST(LoginRules, EveryFailureIsShownAndOnlyARefusedTokenSignInForgetsAutomaticSignIn)
{
    // A shared pointer lets a null entry stand for no answer at all.
    auto answer = [](qint64 state) {
        auto model = std::make_shared<ZUVBaseModel>();
        model->setState(state);
        return model;
    };
    const struct
    {
        const char *name;
        bool success;
        std::shared_ptr<ZUVBaseModel> model;
        Outcome outcome;
        bool tokenSignInForgotten;
    } cases[] = {
        {"success", true, answer(1), Outcome::OpenHome, false},
        {"refused token", false, answer(401), Outcome::ShowStrip, true},
        {"other refusal", false, answer(1002), Outcome::ShowStrip, true},
        {"server's -1", false, answer(-1), Outcome::ShowStrip, true},
        {"time-out", false, answer(10000), Outcome::ShowStrip, false},
        // nothing readable came back: the network strip, and the token may still be good
        {"transport failure", false, nullptr, Outcome::ShowNetworkStrip, false},
        {"answer without a readable state", false, answer(0), Outcome::ShowNetworkStrip, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null answer and a state of 0 lead to the network strip. Every other failed state,
        // 10000 and -1 included, leads to the normal strip.
        EXPECT_EQ(outcomeOf(c.success, c.model.get()), c.outcome);
        // Only a refused token sign-in forgets automatic sign-in. A time-out or an unreadable
        // answer keeps it, and a password sign-in never clears it.
        EXPECT_EQ(clearsAutoLogin(true, c.success, c.model.get()), c.tokenSignInForgotten);
        EXPECT_FALSE(clearsAutoLogin(false, c.success, c.model.get())) << "password sign-in";
    }
    // networkFailure carries the time-out's state and text, so the network cases share its strip.
    const auto network = networkFailure();
    EXPECT_EQ(network->state(), kTimeoutState);
    EXPECT_EQ(network->message(), QStringLiteral("登录超时, 请检查您的网络或者本机防火墙设置"));
}

TEST(LoginRules, StripTable)
{
    const auto info = makeStateInfo();
    const QColor pink(255, 157, 156);
    const struct
    {
        qint64 state;
        QColor colors;
        QString image;
    } cases[] = {
        {-1, pink, ""},
        {9000, pink, ""},
        {9001, pink, ""},
        {10000, QColor(102, 102, 102), "common_error_yellow_exc"},
        {401, QColor(), ""},
        {1002, QColor(), ""},
        {0, QColor(), ""},
    };
    for (const auto &c : cases) {
        // Only -1, 9000, 9001 and 10000 have a style. Any other state gets an invalid QColor and
        // no image.
        const StripStyle style = stripStyle(info, c.state);
        EXPECT_EQ(style.colors, c.colors) << c.state;
        EXPECT_EQ(style.image, c.image) << c.state;
    }
}

} // namespace
