/*
 * Checks the device-test result page on its own, without the engine or the rest of the window.
 * Each test builds the page inside an 844×517 window, points the daily log at a fresh temporary
 * folder and collects the close notification. It then feeds a record made by record() through
 * setData and compares the header, button, picture, the four status rows, the log messages, the
 * delegate calls and the posted notification with what the case expects. Parameterised suites walk
 * tables of records, the network quality scale, the result button's two ways and the close
 * button's reports. SetUp has to point the log before the page exists, since the page writes its
 * loading line when it is built.
 */
#include "foundation/ZUVWrite.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "screens/devicetest/ZUVTestResultViewDelegate.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The only notification the fixture observes; the page's close button posts it with the outcome in
// userInfo.
const QString kNotification = QStringLiteral("RequestNotificationDeviceTestResult");
// Expected status colours, compared exactly with QColor equality: grey marks untested items and an
// unknown network, red a failed item or a bad network, green a passed item or a good network.
const QColor kGrey(196, 196, 196);
const QColor kRed(255, 97, 97);
const QColor kGreen(109, 199, 36);

// record() writes this text for any code other than 1 or 2, and the item rows show the record's
// description text as it is, so the same text comes back on an untested row.
const QString kUntestedDescribe = QStringLiteral("没有测试");
const QString kExcellent = QStringLiteral("网络质量极好，沟通没有问题");
const QString kVeryBad = QStringLiteral("网络质量非常差，建议更换到网络质量好的环境上课");

// One item of a record: its numeric code and the description text the page displays beside the
// status word.
QVariantMap segment(int code, const QString &describe)
{
    return {{QStringLiteral("Test_Segment_Result"), code}, {QStringLiteral("Test_Result_Describe"), describe}};
}

// A record as the test page writes it.
QVariantMap record(int voice, int microphone, int camera, int network, bool passed)
{
    // Chooses an item's description from its code: 2 gives the passed text, 1 the failed text,
    // anything else the untested text, so record(1, 0, 0, ...) yields the speaker failure text and
    // untested text for microphone and camera.
    const auto describe = [](int code, const QString &passedText, const QString &failedText) {
        return code == 2 ? passedText : code == 1 ? failedText : QStringLiteral("没有测试");
    };
    // The network entry carries a code only, since the page builds the network description from
    // the code; the overall outcome is stored as the integer 1 or 0, not as a bool.
    return {
        {QStringLiteral("Test_Voice"),
            segment(voice,
                describe(voice, QStringLiteral("当前使用：扬声器（Null Speaker）"), QStringLiteral("扬声器没有声音")))},
        {QStringLiteral("Test_Microphone"),
            segment(microphone,
                describe(microphone, QStringLiteral("当前使用：麦克风（Test Tone）"), QStringLiteral("麦克风坏了")))},
        {QStringLiteral("Test_Camera"),
            segment(camera,
                describe(camera, QStringLiteral("当前使用：摄像头（Test Pattern）"), QStringLiteral("摄像头坏了")))},
        {QStringLiteral("Test_Network"), QVariantMap {{QStringLiteral("Test_Segment_Result"), network}}},
        {QStringLiteral("Test_Results"), passed ? 1 : 0},
    };
}

// Reads the WindowText role of the label's palette, the role a QLabel draws its text with, so
// colours are checked without rendering anything.
QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

void click(ZUVButton *button)
{
    // Presses and releases at the button's centre in its own coordinates, so both events land
    // inside it and count as one tap.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Remembers which way the result button went.
class RecordingDelegate : public ZUVTestResultViewDelegate
{
public:
    // Appends to calls rather than overwriting, so a test can check that exactly one call arrived
    // and which one it was.
    void testResultViewDidTapRetest(ZUVTestResultView *view, ZUVButton *sender) override
    {
        calls.append(QStringLiteral("retest"));
        lastView = view;
        lastSender = sender;
    }
    void testResultViewDidTapTestSuccess(ZUVTestResultView *view, ZUVButton *sender) override
    {
        calls.append(QStringLiteral("success"));
        lastView = view;
        lastSender = sender;
    }

    QStringList calls;
    // The view and button of the latest call, compared by pointer with the page and its result
    // button.
    ZUVTestResultView *lastView = nullptr;
    ZUVButton *lastSender = nullptr;
};

// The result page inside a window of its own, with a daily log of its own in a temporary folder
// and the notifications it posts collected.
class ResultPage : public ::testing::Test
{
protected:
    // The window gives the page a parent with the real window's size and owns it, so destroying
    // window also destroys page. The observer's lambda captures this and appends every posted
    // note.
    void SetUp() override
    {
        ASSERT_TRUE(logFolder.isValid());
        // Must come before the page is built so its loading line lands in this test's empty log.
        ZUVWrite::setupFilePath(logFolder.path(), QStringLiteral("log.txt"));
        window = std::make_unique<QWidget>();
        window->resize(844, 517);
        page = new ZUVTestResultView(window.get());
        page->setDelegate(&delegate);
        ZUVNotificationCenter::defaultCenter().addObserver(
            &observer, kNotification, [this](const ZUVNotification &note) { posted.append(note); });
    }

    // Removes the observer whose callback captures this fixture, so a later post cannot reach a
    // destroyed test.
    void TearDown() override { ZUVNotificationCenter::defaultCenter().removeObserver(&observer); }

    QString logText() const
    {
        // An empty string when the log file does not exist yet, so logMessages then returns an
        // empty list.
        QFile file(ZUVWrite::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The messages of the log, without their stamps; a message may span lines (the record).
    QStringList logMessages() const
    {
        // Matches a stamp at the start of any line, thanks to multiline mode; a record's JSON
        // lines carry no stamp, so they stay in the message that began them. SkipEmptyParts drops
        // the empty piece before the first stamp.
        static const QRegularExpression stamp(QStringLiteral("(?m)^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        QStringList messages = logText().split(stamp, Qt::SkipEmptyParts);
        for (QString &message : messages)
            message.chop(1); // the line's own break
        return messages;
    }

    void saveScreenshot(const QString &name) const
    {
        // The folder comes from a macro the build defines; mkpath creates missing parents and also
        // succeeds when the folder already exists.
        const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        // grab renders the whole window, page included, into a pixmap; a failed save fails the
        // test.
        ASSERT_TRUE(window->grab().save(folder + QLatin1Char('/') + name));
    }

    QTemporaryDir logFolder;
    std::unique_ptr<QWidget> window;
    ZUVTestResultView *page = nullptr; // child of window
    RecordingDelegate delegate;
    QObject observer;
    QList<ZUVNotification> posted;
};

// The expected status word, its colour and the description on one item's row.
struct Line
{
    QString status;
    QColor color;
    QString describe;
};

// One record with its expected outcome and rows; name becomes the suffix of the generated test
// name.
struct RecordCase
{
    const char *name;
    QVariantMap record;
    bool passed;
    Line voice, microphone, camera, network;
};

class ResultPageRecords : public ResultPage, public ::testing::WithParamInterface<RecordCase>
{ };

// Checks one row's status word, its colour and the description; callers wrap it in SCOPED_TRACE so
// a failure names the item.
void expectLine(const QLabel *status, const QLabel *describe, const Line &line)
{
    EXPECT_EQ(status->text(), line.status);
    EXPECT_EQ(textColor(status), line.color);
    EXPECT_EQ(describe->text(), line.describe);
}

// The row for an item whose code is 0 in a record built by record(), which writes the untested
// text as its description.
const Line kUntested {QStringLiteral("(未检测)"), kGrey, kUntestedDescribe};

} // namespace

// The header text, button title and picture follow Test_Results alone, and data() hands back the
// map exactly as it was given.
TEST_P(ResultPageRecords, ShowsTheHeaderOfTheOutcomeAndOneLinePerItem)
{
    const RecordCase &c = GetParam();
    page->setData(c.record);

    EXPECT_EQ(page->result(), c.passed);
    EXPECT_EQ(page->data(), c.record);
    EXPECT_EQ(page->resultLabel()->text(),
        c.passed ? QStringLiteral("当前没有任何问题，可以继续上课") : QStringLiteral("存在以下问题，可能会影响上课"));
    EXPECT_EQ(page->resultButton()->zuv_title(),
        c.passed ? QStringLiteral("好的，返回上课") : QStringLiteral("已解决，重新检查"));
    const QString picture =
        c.passed ? QStringLiteral("home_test_result_success") : QStringLiteral("home_test_result_error");
    // QPixmap has no equality operator, so both pictures are converted to QImage and compared
    // pixel by pixel.
    EXPECT_EQ(page->resultImageView()->zuv_image().toImage(), ZUVImages::pixmap(picture).toImage());

    {
        SCOPED_TRACE("speaker");
        expectLine(page->voiceLabel(), page->voiceResultLabel(), c.voice);
    }
    {
        SCOPED_TRACE("microphone");
        expectLine(page->micLabel(), page->micResultLabel(), c.microphone);
    }
    {
        SCOPED_TRACE("camera");
        expectLine(page->cameraLabel(), page->cameraResultLabel(), c.camera);
    }
    {
        SCOPED_TRACE("network");
        expectLine(page->networkLabel(), page->networkResultLabel(), c.network);
    }
}

// Network codes 1 and 2 both show the top rating, so AllPassed with code 1 expects the excellent
// row; SpeakerFailed leaves the microphone and camera at 0 and so expects the untested row for
// both. EmptyRecord has no keys at all: every item reads as code 0, the three descriptions stay
// empty because there is no text to show, and the network falls to the unknown row with its own
// text.
INSTANTIATE_TEST_SUITE_P(Records, ResultPageRecords,
    ::testing::Values(RecordCase {"AllPassed", record(2, 2, 2, 1, true), true,
                          {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：扬声器（Null Speaker）")},
                          {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：麦克风（Test Tone）")},
                          {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：摄像头（Test Pattern）")},
                          {QStringLiteral("(极好)"), kGreen, kExcellent}},
        RecordCase {"SpeakerFailed", record(1, 0, 0, 3, false), false,
            {QStringLiteral("(异常)"), kRed, QStringLiteral("扬声器没有声音")}, kUntested, kUntested,
            {QStringLiteral("(良好)"), kGreen, QStringLiteral("网络质量良好，沟通没有问题")}},
        RecordCase {"MicrophoneFailed", record(2, 1, 0, 5, false), false,
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：扬声器（Null Speaker）")},
            {QStringLiteral("(异常)"), kRed, QStringLiteral("麦克风坏了")}, kUntested,
            {QStringLiteral("(很不好)"), kRed, kVeryBad}},
        RecordCase {"CameraFailed", record(2, 2, 1, 4, false), false,
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：扬声器（Null Speaker）")},
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：麦克风（Test Tone）")},
            {QStringLiteral("(异常)"), kRed, QStringLiteral("摄像头坏了")},
            {QStringLiteral("(不好)"), kRed, QStringLiteral("网络质量不好，沟通可能会不顺畅")}},
        // The header follows the overall outcome alone.
        RecordCase {"SegmentsPassedButOutcomeFailed", record(2, 2, 2, 2, false), false,
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：扬声器（Null Speaker）")},
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：麦克风（Test Tone）")},
            {QStringLiteral("(正常)"), kGreen, QStringLiteral("当前使用：摄像头（Test Pattern）")},
            {QStringLiteral("(极好)"), kGreen, kExcellent}},
        // Codes outside the tables show the untested row; missing records read as code 0.
        RecordCase {"CodesOutsideTheTables", record(3, -1, 1000, 0, false), false,
            {QStringLiteral("(未检测)"), kGrey, QStringLiteral("没有测试")}, kUntested, kUntested,
            {QStringLiteral("(未知)"), kGrey, QStringLiteral("未检测到网络，网络质量未知")}},
        RecordCase {"EmptyRecord", QVariantMap(), false, {QStringLiteral("(未检测)"), kGrey, QString()},
            {QStringLiteral("(未检测)"), kGrey, QString()}, {QStringLiteral("(未检测)"), kGrey, QString()},
            {QStringLiteral("(未知)"), kGrey, QStringLiteral("未检测到网络，网络质量未知")}}),
    [](const auto &info) { return std::string(info.param.name); });

// One network code with the row it should produce.
struct NetworkCase
{
    int quality;
    Line line;
};

class ResultPageNetwork : public ResultPage, public ::testing::WithParamInterface<NetworkCase>
{ };

TEST_P(ResultPageNetwork, ShowsTheQualitysWordColourAndDescriptionWhateverTheOutcome)
{
    const NetworkCase &c = GetParam();
    // The same page gets two records in turn, so each run also shows that the second setData
    // overwrites the first and that the network row ignores Test_Results.
    for (const bool passed : {true, false}) {
        SCOPED_TRACE(passed ? "passed" : "failed");
        // The camera code follows the outcome, 2 for a pass and 1 for a failure, so each record
        // stays consistent with its Test_Results.
        QVariantMap data = record(2, 2, passed ? 2 : 1, c.quality, passed);
        // The network record's own text is never shown.
        data[QStringLiteral("Test_Network")] = QVariantMap {
            {QStringLiteral("Test_Segment_Result"), c.quality}, {QStringLiteral("Test_Result_Describe"), "ignored"}};
        page->setData(data);
        expectLine(page->networkLabel(), page->networkResultLabel(), c.line);
    }
}

// The scale: 0 is unknown in grey, 1 and 2 excellent and 3 good in green, 4 bad and 5 and 6 very
// bad in red, and anything else is unknown in grey.
INSTANTIATE_TEST_SUITE_P(Qualities, ResultPageNetwork,
    ::testing::Values(NetworkCase {0, {QStringLiteral("(未知)"), kGrey, QStringLiteral("未检测到网络，网络质量未知")}},
        NetworkCase {1, {QStringLiteral("(极好)"), kGreen, kExcellent}},
        NetworkCase {2, {QStringLiteral("(极好)"), kGreen, kExcellent}},
        NetworkCase {3, {QStringLiteral("(良好)"), kGreen, QStringLiteral("网络质量良好，沟通没有问题")}},
        NetworkCase {4, {QStringLiteral("(不好)"), kRed, QStringLiteral("网络质量不好，沟通可能会不顺畅")}},
        NetworkCase {5, {QStringLiteral("(很不好)"), kRed, kVeryBad}},
        NetworkCase {6, {QStringLiteral("(很不好)"), kRed, kVeryBad}},
        // Outside the scale: the unknown row.
        NetworkCase {7, {QStringLiteral("(未知)"), kGrey, QStringLiteral("未检测到网络，网络质量未知")}},
        NetworkCase {-1, {QStringLiteral("(未知)"), kGrey, QStringLiteral("未检测到网络，网络质量未知")}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so -1 becomes Minus1 and 3
        // becomes Quality3.
        return info.param.quality < 0 ? std::string("Minus") + std::to_string(-info.param.quality)
                                      : std::string("Quality") + std::to_string(info.param.quality);
    });

// Every field of the first record differs from the second, so any stale row, header or button
// title left from the passed record would show.
TEST_F(ResultPage, ANewRecordReplacesEverythingTheLastOneShowed)
{
    page->setData(record(2, 2, 2, 6, true));
    page->setData(record(1, 0, 0, 0, false));
    EXPECT_FALSE(page->result());
    EXPECT_EQ(page->resultButton()->zuv_title(), QStringLiteral("已解决，重新检查"));
    expectLine(page->voiceLabel(), page->voiceResultLabel(), {QStringLiteral("(异常)"), kRed, "扬声器没有声音"});
    expectLine(page->cameraLabel(), page->cameraResultLabel(), kUntested);
    // The second record's network code 0 gives the unknown word.
    EXPECT_EQ(page->networkLabel()->text(), QStringLiteral("(未知)"));
}

// No setData here: the styling and the single log message come from building the page alone, which
// SetUp did after pointing the log at an empty file.
TEST_F(ResultPage, IsStyledWhenLoadedAndLogsItsLoading)
{
    EXPECT_EQ(page->titleView()->zuv_backgroundColor(), QColor(11, 191, 173));
    EXPECT_EQ(page->backgroundView()->zuv_backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(page->resultButton()->stateAttributes().value(ZUVControlStateNormal).titleColor, kGreen);
    EXPECT_EQ(page->resultButton()->zuv_titleFont().pixelSize(), 14);
    // A background image must be set for each of the three button states; the state is printed on
    // failure.
    for (qint64 state : {ZUVControlStateNormal, ZUVControlStateHover, ZUVControlStatePressed})
        EXPECT_FALSE(page->resultButton()->stateAttributes().value(state).backgroundImage.isNull()) << state;
    EXPECT_FALSE(page->closeButton()->stateAttributes().value(ZUVControlStateHover).image.isNull());
    EXPECT_EQ(logMessages(), QStringList {QStringLiteral("进入TestResult界面")});
}

// setData writes one message: a fixed prefix followed by the record as indented JSON, which spans
// several lines and is kept whole by logMessages.
TEST_F(ResultPage, LogsTheWholeRecordAsIndentedJson)
{
    const QVariantMap data = record(2, 1, 0, 4, false);
    page->setData(data);
    // Built the same way the page is expected to build it, so key order and indentation must match
    // exactly.
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(data)).toJson());
    EXPECT_EQ(logMessages(),
        QStringList({QStringLiteral("进入TestResult界面"), QStringLiteral("TestResult界面  结果: ") + json}));
    // Keys and texts are in it as they are, not escaped.
    EXPECT_TRUE(logText().contains(QStringLiteral("\"Test_Result_Describe\": \"麦克风坏了\"")));
    // Four spaces before a top-level key is the indentation QJsonDocument::toJson uses by default.
    EXPECT_TRUE(logText().contains(QStringLiteral("    \"Test_Results\": 0")));
}

// A record and the delegate call its result button should make, "success" or "retest".
struct ButtonCase
{
    const char *name;
    QVariantMap record;
    QString delegateCall;
};

class ResultPageButton : public ResultPage, public ::testing::WithParamInterface<ButtonCase>
{ };

TEST_P(ResultPageButton, TellsTheDelegateWhichWayTheOutcomeWent)
{
    page->setData(GetParam().record);
    click(page->resultButton());

    // Exactly one delegate call, with the page itself and its result button as arguments; the
    // button posts no notification and logs one tap line.
    EXPECT_EQ(delegate.calls, QStringList {GetParam().delegateCall});
    EXPECT_EQ(delegate.lastView, page);
    EXPECT_EQ(delegate.lastSender, page->resultButton());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(logMessages().last(), QStringLiteral("TestResult界面  didTap Result"));
}

// SegmentsPassedButOutcomeFailed has every item at 2 but Test_Results 0, and still expects a
// retest, so the choice rests on the overall outcome only.
INSTANTIATE_TEST_SUITE_P(Outcomes, ResultPageButton,
    ::testing::Values(ButtonCase {"Passed", record(2, 2, 2, 3, true), QStringLiteral("success")},
        ButtonCase {"SpeakerFailed", record(1, 0, 0, 3, false), QStringLiteral("retest")},
        ButtonCase {"MicrophoneFailed", record(2, 1, 0, 3, false), QStringLiteral("retest")},
        ButtonCase {"SegmentsPassedButOutcomeFailed", record(2, 2, 2, 3, false), QStringLiteral("retest")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ResultPage, TheResultButtonWithoutADelegateOnlyLogs)
{
    // With no delegate set the tap still logs its line, and the recording delegate, now detached,
    // receives nothing.
    page->setDelegate(nullptr);
    page->setData(record(2, 2, 2, 1, true));
    click(page->resultButton());
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(logMessages().last(), QStringLiteral("TestResult界面  didTap Result"));
}

struct CloseCase
{
    const char *name;
    std::optional<QVariantMap> record;
    bool reported;
};

class ResultPageClose : public ResultPage, public ::testing::WithParamInterface<CloseCase>
{ };

// Window and page are shown so the close can be seen hiding the window.
TEST_P(ResultPageClose, ReportsTheOutcomeAndClosesTheWindow)
{
    const CloseCase &c = GetParam();
    window->show();
    page->show();
    // NoRecordYet skips setData, and the page then reports false.
    if (c.record)
        page->setData(*c.record);
    click(page->closeButton());

    ASSERT_EQ(posted.size(), 1);
    // The notification has no sender object, and its userInfo holds a single key.
    EXPECT_FALSE(posted.first().object.isValid());
    EXPECT_EQ(posted.first().userInfo.keys(), QStringList {QStringLiteral("result")});
    const QVariant reported = posted.first().userInfo.value(QStringLiteral("result"));
    // The outcome travels as a bool here, not as an integer.
    EXPECT_EQ(reported.typeId(), QMetaType::Bool);
    EXPECT_EQ(reported.toBool(), c.reported);
    // The close button hides the page's top-level window and calls no delegate method.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(logMessages().last(), QStringLiteral("TestResult界面  didTap Close"));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ResultPageClose,
    ::testing::Values(CloseCase {"Passed", record(2, 2, 2, 1, true), true},
        CloseCase {"Failed", record(2, 2, 1, 1, false), false}, CloseCase {"NoRecordYet", std::nullopt, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Saves a passed state and a failed one with a microphone fault, an untested camera and a very bad
// network; only the saves themselves are checked.
TEST_F(ResultPage, Screenshots)
{
    window->show();
    page->show();
    page->setData(record(2, 2, 2, 1, true));
    saveScreenshot(QStringLiteral("devicetest_result_passed.png"));
    page->setData(record(2, 1, 0, 5, false));
    saveScreenshot(QStringLiteral("devicetest_result_failed_bad_network.png"));
}
