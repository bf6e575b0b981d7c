/*
 * Checks the text form of classroom signaling messages. signalingWithSource builds an outgoing
 * message from a body, two operation names and a uid; signalingFromMessage reads received text
 * into a record, which JSONWithSignaling writes out again. The tests pin the exact key set, the
 * pretty-printed layout, the values this client always stamps in, and how missing, malformed or
 * differently cased input is read.
 */
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A parse error becomes a test failure quoting the text; the returned object is empty when the
// text was not an object.
QJsonObject parsed(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

} // namespace

// Holds addresses of the operation-name constants, dereferenced in each test.
struct AnswerCase
{
    const QString *operation;
    const QString *subOperation;
};

class SignalingAnswer : public ::testing::TestWithParam<AnswerCase>
{ };

TEST_P(SignalingAnswer, CarriesOwnIdEmptyTextVersionAndPlatform)
{
    // An empty body with uid 1001 is the shape of a student's answer to a microphone or brush
    // request.
    const QString text = ZUVSignalingHelper::signalingWithSource(
        QStringLiteral(""), *GetParam().operation, *GetParam().subOperation, 1001);
    EXPECT_TRUE(text.contains(u'\n')) << "pretty-printed";
    const QJsonObject message = parsed(text);
    EXPECT_EQ(message.value(QStringLiteral("opType1")).toString(), *GetParam().operation);
    EXPECT_EQ(message.value(QStringLiteral("platform")).toString(), QStringLiteral("Mac"));
    EXPECT_EQ(message.value(QStringLiteral("opVersion")).toString(), QCoreApplication::applicationVersion());
    const QJsonObject parameters = message.value(QStringLiteral("opParam1")).toObject();
    EXPECT_EQ(parameters.value(QStringLiteral("opType2")).toString(), *GetParam().subOperation);
    // Even an empty body is written as a JSON string, so the reader can rely on its type.
    ASSERT_TRUE(parameters.value(QStringLiteral("opParam2")).isString()) << "never null or missing";
    EXPECT_EQ(parameters.value(QStringLiteral("opParam2")).toString(), QStringLiteral(""));
    ASSERT_TRUE(parameters.value(QStringLiteral("uID")).isDouble());
    EXPECT_EQ(parameters.value(QStringLiteral("uID")).toInteger(), 1001);
    // These size checks make sure nothing beyond four top-level keys and three parameter keys is
    // written.
    EXPECT_EQ(message.size(), 4);
    EXPECT_EQ(parameters.size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalingAnswer,
    ::testing::Values(AnswerCase {&OPTION_TYPE1_MICROPHONE_RESPONSE, &OPTION_TYPE2_OPEN},
        AnswerCase {&OPTION_TYPE1_MICROPHONE_RESPONSE, &OPTION_TYPE2_CLOSE},
        AnswerCase {&OPTION_TYPE1_BRUSH_RESPONSE, &OPTION_TYPE2_OPEN},
        AnswerCase {&OPTION_TYPE1_BRUSH_RESPONSE, &OPTION_TYPE2_CLOSE}));

TEST(SignalingMessage, RelayedPageMessagesCarryTheBodyAndUidZero)
{
    // The body is itself JSON with non-ASCII text and escaped quotes; it must travel as one string
    // and come back unchanged.
    const QString body = QStringLiteral("{\"page\":3,\"note\":\"第三页 \\\"quoted\\\"\"}");
    const QJsonObject ppt =
        parsed(ZUVSignalingHelper::signalingWithSource(body, OPTION_TYPE1_PPT, OPTION_TYPE2_GOPAGE));
    EXPECT_EQ(ppt.value(QStringLiteral("opType1")).toString(), QStringLiteral("ppt"));
    const QJsonObject parameters = ppt.value(QStringLiteral("opParam1")).toObject();
    EXPECT_EQ(parameters.value(QStringLiteral("opType2")).toString(), QStringLiteral("goPage"));
    EXPECT_EQ(parameters.value(QStringLiteral("opParam2")).toString(), body);
    // A fallback of -1 makes a missing uID fail instead of passing as zero; leaving the uid
    // argument out writes 0.
    EXPECT_EQ(parameters.value(QStringLiteral("uID")).toInteger(-1), 0);

    const QJsonObject board = parsed(
        ZUVSignalingHelper::signalingWithSource(QStringLiteral("line"), OPTION_TYPE1_WHITEBOARD, OPTION_TYPE2_DRAW));
    EXPECT_EQ(board.value(QStringLiteral("opType1")).toString(), QStringLiteral("whiteBoard"));
    EXPECT_EQ(board.value(QStringLiteral("opParam1")).toObject().value(QStringLiteral("opType2")).toString(),
        QStringLiteral("draw"));
}

TEST(SignalingMessage, IsWrittenAsQtIndentsJson)
{
    const QString body = QStringLiteral("{\"page\":3,\"note\":\"第三页\\n\"}");
    const QJsonObject expected {{QStringLiteral("opVersion"), QCoreApplication::applicationVersion()},
        {QStringLiteral("platform"), QStringLiteral("Mac")}, {QStringLiteral("opType1"), OPTION_TYPE1_PPT},
        {QStringLiteral("opParam1"),
            QJsonObject {{QStringLiteral("opType2"), OPTION_TYPE2_GOPAGE}, {QStringLiteral("opParam2"), body},
                {QStringLiteral("uID"), 1001}}}};
    // The output is compared with Qt's indented writer for the same object, so layout and key
    // order match byte for byte.
    EXPECT_EQ(ZUVSignalingHelper::signalingWithSource(body, OPTION_TYPE1_PPT, OPTION_TYPE2_GOPAGE, 1001).toStdString(),
        QJsonDocument(expected).toJson(QJsonDocument::Indented).toStdString());
}

TEST(SignalingMessage, ReadsBackWhatItWrote)
{
    const QString text =
        ZUVSignalingHelper::signalingWithSource(QStringLiteral("5"), OPTION_TYPE1_CAMERA, OPTION_TYPE2_OPEN, 42);
    const auto message = ZUVSignalingJSON::signalingFromMessage(text);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->opType1(), OPTION_TYPE1_CAMERA);
    EXPECT_EQ(message->opParam1().opType2(), OPTION_TYPE2_OPEN);
    EXPECT_EQ(message->opParam1().opParam2().toString(), QStringLiteral("5"));
    EXPECT_EQ(message->opParam1().uID(), 42);
}

TEST(SignalingMessage, ReceivedVersionAndPlatformNeverShow)
{
    const auto message = ZUVSignalingJSON::signalingFromMessage(QStringLiteral(
        R"({"opParam1": {"uID": 7, "opParam2": "x", "opType2": "open"}, "platform": "Win", "opVersion": "9.9.9",
            "opType1": "studentShow", "extra": true})"));
    ASSERT_TRUE(message.has_value());
    // Whatever platform and version the sender put in, the record reports this client's values; an
    // unknown key does not stop the read.
    EXPECT_EQ(message->platform(), QStringLiteral("Mac"));
    EXPECT_EQ(message->opVersion(), QCoreApplication::applicationVersion());
    EXPECT_EQ(message->opType1(), OPTION_TYPE1_STUDENGSHOW);
    EXPECT_EQ(message->opParam1().uID(), 7);

    // written again, it is this client's message
    const QJsonObject rewritten = parsed(ZUVSignalingJSON::JSONWithSignaling(*message));
    EXPECT_EQ(rewritten.value(QStringLiteral("platform")).toString(), QStringLiteral("Mac"));
    EXPECT_EQ(rewritten.value(QStringLiteral("opVersion")).toString(), QCoreApplication::applicationVersion());
}

TEST(SignalingMessage, RequestsKeepTheRawListOfUsers)
{
    const auto message = ZUVSignalingJSON::signalingFromMessage(QStringLiteral(
        R"({"opType1": "microphone_request", "opParam1": {"opType2": "open", "opParam2": [{"uID": 7}, {"uID": 1001}]}})"));
    ASSERT_TRUE(message.has_value());
    // For a request, opParam2 keeps the list as it arrived, each user a map; with no uID in
    // opParam1 the record reads 0.
    const QVariantList users = message->opParam1().opParam2().toList();
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users.at(1).toMap().value(TAG_PARAM_USERID).toLongLong(), 1001);
    EXPECT_EQ(message->opParam1().uID(), 0);
}

TEST(SignalingMessage, TextThatIsNotAnObjectYieldsNoRecord)
{
    // A null or empty string, plain text, an array, truncated JSON and the literal null all give
    // no record rather than an empty one.
    for (const QString &text : {QString(), QStringLiteral(""), QStringLiteral("hello"), QStringLiteral("[]"),
             QStringLiteral("{\"opType1\": "), QStringLiteral("null")})
        EXPECT_FALSE(ZUVSignalingJSON::signalingFromMessage(text).has_value()) << text.toStdString();
}

TEST(SignalingMessage, OperationNamesAreCaseSensitive)
{
    // Keys and operation names are matched exactly: "whiteboard" differs from the whiteboard
    // constant, and "OpParam1" leaves opParam1 unset.
    const auto message = ZUVSignalingJSON::signalingFromMessage(
        QStringLiteral(R"({"opType1": "whiteboard", "OpParam1": {"opType2": "draw"}})"));
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->opType1(), OPTION_TYPE1_WHITEBOARD);
    EXPECT_TRUE(message->opParam1().opType2().isNull()) << "\"OpParam1\" is not \"opParam1\"";
}
