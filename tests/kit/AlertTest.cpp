/*
 * Drives ZUVAlert and ZUVLoseAlert through their show functions as a user would, and checks the
 * ZUVLoseAlertLayout arithmetic directly. The show calls only return once the alert is answered,
 * so every test creates an AlertAnswerer before the call. Its polling timer fires inside the
 * alert's event loop: it finds the alert as the active modal widget, lets an inspect callback read
 * it, and clicks the chosen button, which ends the call. The completion receives 1000 plus the
 * list index of the pressed button. Screenshots are written into ZUV_TEST_OUTPUT_DIR.
 */
#include "kit/ZUVAlert.h"
#include "kit/ZUVLoseAlert.h"
#include "kit/ZUVLoseAlertLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Answers the next alert as a user would: waits until it is up as the active modal window, lets
// the test look at it, then clicks the button with the given title.
class AlertAnswerer : public QObject
{
public:
    using Inspect = std::function<void(ZUVAlert &alert)>;

    // Polling starts at once, every 5 ms. The timer can only fire while an event loop runs, which
    // here is the loop inside the show call that follows construction.
    AlertAnswerer(QString buttonTitle, Inspect inspect = {})
        : m_buttonTitle(std::move(buttonTitle))
        , m_inspect(std::move(inspect))
    {
        m_waited.start();
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &AlertAnswerer::tryAnswer);
        m_poll.start();
    }

    bool answered() const { return m_answered; }

private:
    // Called by the poll timer. Until a visible alert is the active modal widget, it keeps waiting
    // and gives up with a failure after 3000 ms. Once it finds one it stops polling, so each
    // answerer handles exactly one alert.
    void tryAnswer()
    {
        // qobject_cast also accepts a ZUVLoseAlert, which the tests treat as a ZUVAlert.
        auto *alert = qobject_cast<ZUVAlert *>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible()) {
            if (m_waited.elapsed() > 3000) {
                m_poll.stop();
                ADD_FAILURE() << "no alert came up";
            }
            return;
        }
        m_poll.stop();
        // The inspect callback runs before the click, while the alert is still shown and laid out.
        if (m_inspect)
            m_inspect(*alert);
        // Buttons are matched by their visible text, and the first match is clicked.
        for (QAbstractButton *button : alert->addedButtons()) {
            if (button->text() == m_buttonTitle) {
                m_answered = true;
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button titled " << m_buttonTitle.toStdString();
        alert->done(0); // do not leave the test waiting in the modal loop
    }

    QString m_buttonTitle;
    Inspect m_inspect;
    QTimer m_poll;
    QElapsedTimer m_waited;
    // Set only when a matching button was clicked. Callers check it after the show call returns.
    bool m_answered = false;
};

// Chooses which of the two alert classes showAndAnswer opens.
enum class Kind { Alert, LoseAlert };

// Shows one alert of the given kind with fixed message and informative texts, presses the named
// button, and returns what the completion received. An empty optional means the completion never
// ran.
std::optional<qint64> showAndAnswer(Kind kind, const QStringList &buttons, const QString &press,
    const AlertAnswerer::Inspect &inspect = {}, const QString &title = {})
{
    AlertAnswerer answerer(press, inspect);
    std::optional<qint64> response;
    // Captures by reference, so the completion must run before this function returns, inside the
    // show call.
    const auto completion = [&response](qint64 r) { response = r; };
    const QString message = QStringLiteral("该账号在其他设备上登录，您已被迫下线！");
    const QString information = QStringLiteral("请重新登录");
    if (kind == Kind::LoseAlert)
        ZUVLoseAlert::showAlertWithTilte(title, message, information, buttons, QPixmap(), completion);
    else
        ZUVAlert::showAlertWithTilte(title, message, information, buttons, QPixmap(), completion);
    EXPECT_TRUE(answerer.answered());
    return response;
}

// One row: a trace label, the alert kind, its buttons, which button to press, and the expected
// response.
struct ResponseCase
{
    const char *name;
    Kind kind;
    QStringList buttons;
    QString pressed;
    qint64 response;
};

// The response is 1000 plus the index in the list: pressing the third of three gives 1000 + 2 =
// 1002. For the lose alert the index still follows the list, even though its first button is laid
// out rightmost.
TEST(Alert, RespondsWithThousandPlusTheIndexOfThePressedButton)
{
    const QStringList confirm = {QStringLiteral("确定"), QStringLiteral("取消")};
    const QStringList three = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    const ResponseCase cases[] = {
        {"first of two", Kind::Alert, confirm, QStringLiteral("确定"), 1000},
        {"second of two", Kind::Alert, confirm, QStringLiteral("取消"), 1001},
        {"third of three", Kind::Alert, three, QStringLiteral("三"), 1002},
        {"lose alert, first (rightmost)", Kind::LoseAlert, {QStringLiteral("确定"), QStringLiteral("重新登录")},
            QStringLiteral("确定"), 1000},
        {"lose alert, second", Kind::LoseAlert, {QStringLiteral("确定"), QStringLiteral("重新登录")},
            QStringLiteral("重新登录"), 1001},
    };
    for (const ResponseCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showAndAnswer(c.kind, c.buttons, c.pressed), c.response);
    }
}

TEST(Alert, IsBuiltAsTheClassItIsShownThroughAndShowsItsTexts)
{
    // Starts empty, so an inspection that never ran fails the comparison instead of passing by
    // default.
    std::optional<bool> isLoseAlert;
    QString title = QStringLiteral("unset");
    QString text;
    QString information;
    // Records what it sees, and the comparisons run after the show call returns.
    const auto inspect = [&](ZUVAlert &alert) {
        isLoseAlert = qobject_cast<ZUVLoseAlert *>(&alert) != nullptr;
        title = alert.windowTitle();
        text = alert.text();
        information = alert.informativeText();
        EXPECT_TRUE(alert.isModal());
        EXPECT_EQ(alert.windowModality(), Qt::ApplicationModal);
    };

    // Only this call passes a title. The second call leaves it empty and checks only the class.
    showAndAnswer(Kind::Alert, {QStringLiteral("确定")}, QStringLiteral("确定"), inspect, QStringLiteral("退出"));
    EXPECT_EQ(isLoseAlert, false);
    EXPECT_EQ(title, QStringLiteral("退出"));
    EXPECT_EQ(text, QStringLiteral("该账号在其他设备上登录，您已被迫下线！"));
    EXPECT_EQ(information, QStringLiteral("请重新登录"));

    showAndAnswer(Kind::LoseAlert, {QStringLiteral("确定")}, QStringLiteral("确定"), inspect);
    EXPECT_EQ(isLoseAlert, true);
}

// Markup in the title, message and informative text must show literally: both labels keep the raw
// markup as plain text and do not open links.
TEST(Alert, ServerTextInEitherLineStaysTextAndOpensNoLinks)
{
    const QString markup = QStringLiteral("<b>bold</b> <a href=\"https://example.invalid/\">link</a>");
    for (const Kind kind : {Kind::Alert, Kind::LoseAlert}) {
        SCOPED_TRACE(kind == Kind::Alert ? "alert" : "lose alert");
        int labels = 0;
        AlertAnswerer answerer(QStringLiteral("确定"), [&](ZUVAlert &alert) {
            for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                // Looked up by object name. An ASSERT inside the lambda returns from the lambda
                // only, so labels counts how many were actually found.
                const auto *label = alert.findChild<QLabel *>(QString::fromLatin1(name));
                ASSERT_TRUE(label) << name;
                ++labels;
                EXPECT_EQ(label->text(), markup) << name;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
                EXPECT_FALSE(label->openExternalLinks()) << name;
            }
        });
        if (kind == Kind::LoseAlert)
            ZUVLoseAlert::showAlertWithTilte(markup, markup, markup, {QStringLiteral("确定")}, QPixmap(), {});
        else
            ZUVAlert::showAlertWithTilte(markup, markup, markup, {QStringLiteral("确定")}, QPixmap(), {});
        EXPECT_TRUE(answerer.answered());
        // Two labels per alert, so a missing one fails here as well as in the assertion.
        EXPECT_EQ(labels, 2);
    }
}

// showAlertWithMessage with a null title gives an empty window title and shows the given icon
// pixmap. An empty completion is accepted, and the answer is simply not reported.
TEST(Alert, WithoutTitleTheWindowIsUntitledAndWithoutCompletionTheAnswerIsDropped)
{
    QString title = QStringLiteral("unset");
    QPixmap shownIcon;
    QPixmap icon(24, 24);
    icon.fill(Qt::red);
    AlertAnswerer answerer(QStringLiteral("好"), [&](ZUVAlert &alert) {
        title = alert.windowTitle();
        shownIcon = alert.iconPixmap();
    });
    ZUVAlert::showAlertWithMessage(QStringLiteral("消息"), QString(), {QStringLiteral("好")}, icon, {});
    EXPECT_TRUE(answerer.answered());
    EXPECT_TRUE(title.isEmpty());
    // Compared as images, since the test judges the icon by its pixel contents.
    EXPECT_EQ(shownIcon.toImage(), icon.toImage());
}

TEST(Alert, OneButtonAlsoAnswersTheCloseControlAndSeveralDoNot)
{
    // The close control of a one-button alert presses that button; with two, closing is refused.
    std::optional<qint64> response;
    // After 50 ms, closes whatever modal widget is active, from inside the event loop of the call
    // below.
    QTimer::singleShot(50, [] {
        if (QWidget *alert = QApplication::activeModalWidget())
            alert->close();
    });
    ZUVAlert::showAlertWithMessage(
        QStringLiteral("消息"), QString(), {QStringLiteral("好")}, QPixmap(), [&](qint64 r) { response = r; });
    // Closing a one-button alert counts as pressing that button: 1000 + 0.
    EXPECT_EQ(response, 1000);

    bool stillShownAfterClose = false;
    AlertAnswerer answerer(QStringLiteral("取消"), [&](ZUVAlert &alert) {
        // The close is tried during inspection, and the alert must still be visible afterwards.
        // The answerer then clicks the second button, giving 1001.
        alert.close();
        stillShownAfterClose = alert.isVisible();
    });
    response.reset();
    ZUVAlert::showAlertWithMessage(QStringLiteral("消息"), QString(), {QStringLiteral("确定"), QStringLiteral("取消")},
        QPixmap(), [&](qint64 r) { response = r; });
    EXPECT_TRUE(stillShownAfterClose);
    EXPECT_EQ(response, 1001);
}

// One row: the window width, the button widths in list order, and the expected left x of each
// button.
struct ButtonRowCase
{
    const char *name;
    qreal windowWidth;
    QList<qreal> widths;
    QList<qreal> xs;
};

// Buttons run right to left in list order, 2 points apart, with the group centred. For widths 60
// and 80 in 420, the group is 60 + 2 + 80 = 142 wide, so the second button starts at (420 − 142) /
// 2 = 139 and the first at 139 + 80 + 2 = 221.
TEST(LoseAlertLayout, ButtonsCentredAsAGroupFirstRightmostTwoPointsApart)
{
    const ButtonRowCase cases[] = {
        {"two buttons of 60 and 80 in 420", 420, {60, 80}, {221, 139}},
        {"one button", 420, {100}, {160}},
        {"three buttons", 300, {50, 60, 70}, {192, 130, 58}},
        {"wider than the window", 100, {80, 80}, {51, -31}},
        {"no buttons", 420, {}, {}},
    };
    // The rows also cover an empty list, which gives no positions, and a group wider than the
    // window, which starts at a negative x: (100 − 162) / 2 = −31.
    for (const ButtonRowCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZUVLoseAlertLayout::buttonXs(c.windowWidth, c.widths), c.xs);
    }
}

TEST(LoseAlertLayout, MessageOnOneLineTenPointsAboveTheInformativeText)
{
    const QRectF standard(64, 90, 200, 17);
    const QRectF informative(64, 60, 300, 16);
    // With the informative text at y 60, the message goes to y 70, ten points beyond it. Without
    // informative text the message keeps its own y of 90. In both cases it keeps x 64 and height
    // 17 and becomes 257 wide.
    EXPECT_EQ(ZUVLoseAlertLayout::messageFrame(standard, 247, &informative), QRectF(64, 70, 257, 17));
    EXPECT_EQ(ZUVLoseAlertLayout::messageFrame(standard, 247, nullptr), QRectF(64, 90, 257, 17));

    // The window only ever grows, to keep the same margin right of the message as left of it.
    EXPECT_EQ(ZUVLoseAlertLayout::windowWidth(420, QRectF(64, 70, 257, 17)), 420);
    // A left margin of 64, plus the 257-wide message, plus an equal right margin of 64, gives 385.
    // A window of 420 is already wide enough and is kept.
    EXPECT_EQ(ZUVLoseAlertLayout::windowWidth(300, QRectF(64, 70, 257, 17)), 385);
}

// The notice as the sign-in screen shows it, checked on screen and saved for a look.
TEST(LoseAlert, ShowsOneLineNoticeWithCentredButtonsFirstRightmost)
{
    const QStringList buttons = {QStringLiteral("确定"), QStringLiteral("重新登录")};
    const auto inspect = [](ZUVAlert &alert) {
        const auto *icon = alert.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        const auto *information = alert.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        const auto *message = alert.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(message, nullptr);
        // The icon and the informative label may be missing or hidden; either passes.
        EXPECT_TRUE(!icon || icon->isHidden());
        EXPECT_TRUE(!information || information->isHidden());

        // One line: no wrapping, and the whole text fits inside the label inside the window.
        const QFontMetricsF metrics(message->font());
        EXPECT_FALSE(message->wordWrap());
        // Less than two line spacings tall means the message fits on a single line.
        EXPECT_LT(message->height(), metrics.lineSpacing() * 2);
        EXPECT_GE(message->width(), metrics.horizontalAdvance(message->text()));
        EXPECT_LE(message->geometry().right(), alert.width());

        // addedButtons keeps list order, so index 0 is the first listed button, which is expected
        // on the right.
        const QAbstractButton *first = alert.addedButtons().at(0);
        const QAbstractButton *second = alert.addedButtons().at(1);
        const QPoint firstX = first->mapTo(&alert, QPoint(0, 0));
        const QPoint secondX = second->mapTo(&alert, QPoint(0, 0));
        // The second button's right edge plus the 2-point gap must meet the first button's left
        // edge.
        EXPECT_EQ(secondX.x() + second->width() + 2, firstX.x()) << "2 points apart, first on the right";
        const int leftMargin = secondX.x();
        const int rightMargin = alert.width() - (firstX.x() + first->width());
        // The left and right margins may differ by at most 1 point.
        EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << "centred as a group";
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(second->isVisible());

        // ZUV_TEST_OUTPUT_DIR is used as a string literal, so the file name below is joined to it
        // by literal concatenation.
        QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
        EXPECT_TRUE(alert.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/lose_alert.png")));
    };
    // Pressing the second listed button gives 1000 + 1.
    EXPECT_EQ(showAndAnswer(Kind::LoseAlert, buttons, QStringLiteral("重新登录"), inspect), 1001);
}

} // namespace
