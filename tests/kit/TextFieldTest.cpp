/*
 * Tests how ZUVTextField and ZUVSecureTextField report key releases: a field sends key-up to its
 * targets only when a check installed with setCheck() answers false for the released key. A typed
 * fixture runs every case for both field types in a shown window with the field focused and a
 * KeyUpRecorder listening for key-up. The cases cover the three check states, a confirm key kept
 * by the owner, keys that are not real releases, other event numbers, and the secure field's
 * masking.
 */
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Counts the key-up events (8192) a field sends and the keys its check was asked about.
class KeyUpRecorder : public QObject
{
public:
    int keyUps = 0;
    // Keys the check was asked about, in order, filled by the Check that answering() returns.
    std::vector<int> checkedKeys;

    void listenTo(ZUVTextField &field)
    {
        field.zuv_addTarget(
            this, [this](ZUVTextField *) { ++keyUps; }, ZUVControlEventKeyUp);
    }

    // Wraps a plain yes/no answer into a field Check that first records the released key, then
    // returns the answer unchanged.
    ZUVTextField::Check answering(std::function<bool(int key)> answer)
    {
        return [this, answer](const QKeyEvent &event) {
            checkedKeys.push_back(event.key());
            return answer(event.key());
        };
    }
};

template<typename Field>
class TextFieldKeys : public ::testing::Test
{
protected:
    QWidget window;
    // Created with window as parent, so window owns and deletes it; window is declared first, so
    // it exists when this initialiser runs.
    Field *field = new Field(&window);
    KeyUpRecorder recorder;

    void SetUp() override
    {
        window.resize(240, 60);
        field->setGeometry(10, 10, 200, 30);
        window.show();
        field->setFocus();
        recorder.listenTo(*field);
    }
};

using FieldTypes = ::testing::Types<ZUVTextField, ZUVSecureTextField>;
// Every TYPED_TEST below runs once with each type in FieldTypes.
TYPED_TEST_SUITE(TextFieldKeys, FieldTypes);

struct CheckCase
{
    const char *name;
    std::optional<bool> answer; // none: no check installed
    int expectedKeyUps; // for the three released keys typed below
};

TYPED_TEST(TextFieldKeys, CheckDecidesWhetherEachReleaseSendsKeyUp)
{
    // With a check answering YES every release is claimed and none sends key-up; answering NO lets
    // all three releases of "ab1" through; with no check nothing is sent and nothing is asked.
    const CheckCase cases[] = {
        {"check answers YES", true, 0},
        {"check answers NO", false, 3},
        {"no check", std::nullopt, 0},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        // State is reset for each row, since the rows share one field and one recorder.
        this->field->clear();
        this->recorder.keyUps = 0;
        this->recorder.checkedKeys.clear();
        if (c.answer)
            this->field->setCheck(this->recorder.answering([answer = *c.answer](int) { return answer; }));
        else
            this->field->setCheck({});

        QTest::keyClicks(this->field, QStringLiteral("ab1"));

        EXPECT_EQ(this->recorder.keyUps, c.expectedKeyUps);
        EXPECT_EQ(this->recorder.checkedKeys.size(), c.answer ? 3u : 0u); // asked once per release
        EXPECT_EQ(this->field->text(), QStringLiteral("ab1")) << "typing is unaffected";
    }
}

// The sign-in screen's pattern: the confirm key is the screen's own, every other key fires 8192.
TYPED_TEST(TextFieldKeys, ConfirmKeyIsTheOwnersOthersSendKeyUp)
{
    this->field->setCheck(this->recorder.answering([](int key) { return key == Qt::Key_Return; }));

    QTest::keyClick(this->field, Qt::Key_X);
    QTest::keyClick(this->field, Qt::Key_Return);
    QTest::keyClick(this->field, Qt::Key_Backspace);

    // All three releases are asked about; Return answers YES, so only X and Backspace send key-up,
    // and Backspace deletes the X, leaving the text empty.
    EXPECT_EQ(this->recorder.checkedKeys, (std::vector<int> {Qt::Key_X, Qt::Key_Return, Qt::Key_Backspace}));
    EXPECT_EQ(this->recorder.keyUps, 2);
    EXPECT_TRUE(this->field->text().isEmpty());
}

TYPED_TEST(TextFieldKeys, ModifiersAndHeldKeyRepeatsAreNotReleases)
{
    this->field->setCheck(this->recorder.answering([](int) { return false; }));

    QTest::keyClick(this->field, Qt::Key_A, Qt::ShiftModifier); // Shift goes down and up around A
    QTest::keyPress(this->field, Qt::Key_B);
    // The last argument true marks an auto-repeat release, which must be neither checked nor
    // counted.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    QApplication::sendEvent(this->field, &repeatRelease);
    QTest::keyRelease(this->field, Qt::Key_B);

    // Neither Shift's release nor the repeat is checked; only the real releases of A and B count,
    // giving 2.
    EXPECT_EQ(this->recorder.checkedKeys, (std::vector<int> {Qt::Key_A, Qt::Key_B}));
    EXPECT_EQ(this->recorder.keyUps, 2);
}

TYPED_TEST(TextFieldKeys, KeyUpRegisteredUnderAnotherNumberIsNeverSent)
{
    KeyUpRecorder other;
    int clicks = 0;
    // An action under the mouse-up number: neither the key release nor the click reaches it, while
    // the key release still reaches the recorder's key-up action.
    this->field->zuv_addTarget(
        &other, [&clicks](ZUVTextField *) { ++clicks; }, ZUVControlEventMouseUp);
    this->field->setCheck([](const QKeyEvent &) { return false; });

    QTest::keyClick(this->field, Qt::Key_A);
    QTest::mouseClick(this->field, Qt::LeftButton);

    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(this->recorder.keyUps, 1);
}

TEST(SecureTextField, HidesWhatIsTyped)
{
    ZUVSecureTextField field;
    QTest::keyClicks(&field, QStringLiteral("secret"));
    EXPECT_EQ(field.text(), QStringLiteral("secret"));
    EXPECT_FALSE(field.displayText().contains(QStringLiteral("secret")));
    // The display text has one mask character per typed character, 6 for "secret".
    EXPECT_EQ(field.displayText().size(), 6);
}

} // namespace
