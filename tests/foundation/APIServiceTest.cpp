/*
 * Runs the API layer against a school server process started for each fixture test, and checks the
 * path and parameters of each request, what each completion reports, what is kept in the shared
 * user and room stores, and what reaches the daily log. The fixture's SetUp points the base URL at
 * that server through the environment, clears the stored user, password and room, restores the
 * product's transfer time-out and sends the log to a fresh folder, so the shared singletons start
 * each test alike. Completions are caught in an Outcome and awaited by spinning the event loop. A
 * parameterised table maps each operation and set of server knobs to the success flag, model
 * presence and state it must report.
 */
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVHTTPHelper.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVRoomManager.h"
#include "support/ConsoleCapture.h"
#include "support/MockIMClient.h"
#include "support/SchoolSimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kStudent = QString::fromLatin1(SchoolSimProcess::kStudentAccount);
// Read as UTF-8 so the password reaches the API layer as the same bytes the server holds for the
// account.
const QString kStudentPassword = QString::fromUtf8(SchoolSimProcess::kStudentPassword);

// What one completion reported.
struct Outcome
{
    // Set only from inside a completion, so waitFor can tell a completion that reported failure
    // from one that never came.
    bool called = false;
    bool success = false;
    // Kept as the base type; tests cast it back to the user or room model, which holds only
    // because each test knows which completion filled it.
    std::shared_ptr<ZUVBaseModel> model;
};

// The API layer against a real school server on free ports, with its own daily log file.
class APIService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        // ZUVAPIService::baseUrl reads this variable on each call, as the transport test shows, so
        // every request goes to this test's server on its free port.
        qputenv("ZUV_API_BASE_URL", m_server.baseUrl().toString().toUtf8());
        // The user, password and room stores outlive a test; without clearing them, a token from
        // an earlier test would be sent where a test expects the empty text.
        ZUVUser::removeUserBaseInfo();
        ZUVUser::savePassword(QString());
        ZUVRoomManager::shareManager().setRoom(nullptr);
        // The completion table sets a 1000 ms time-out on this shared service, so each test starts
        // again from the product's value.
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        // A log file per test, so counts of "ZUVHTTPHelper -- " lines start at zero.
        ZUVWrite::setupFilePath(m_logFolder.path(), QStringLiteral("log.txt"));
    }
    void TearDown() override { qunsetenv("ZUV_API_BASE_URL"); }

    // A missed completion only records a failure; the caller then goes on with an Outcome whose
    // called is still false.
    static void waitFor(const Outcome &outcome, int timeoutMs = 10000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.called; }, timeoutMs)) << "no completion";
    }

    // With autoLogin true the password is not sent: the request goes to user/autoLogin carrying
    // the stored token instead. The completion writes into the local outcome, which stays alive
    // because waitFor spins the event loop until it is called.
    Outcome signIn(const QString &account, const QString &password, bool autoLogin = false)
    {
        Outcome outcome;
        ZUVAPIService::login(
            account, password, autoLogin, [&outcome](bool success, std::shared_ptr<ZUVUserModel> user) {
                outcome = {true, success, user};
            });
        waitFor(outcome);
        return outcome;
    }

    // The server records requests in arrival order; on none, a default Request is returned, so the
    // checks that follow fail rather than read past the end.
    SchoolSimProcess::Request lastRequest()
    {
        const auto requests = m_server.requests();
        EXPECT_FALSE(requests.isEmpty());
        return requests.isEmpty() ? SchoolSimProcess::Request() : requests.last();
    }

    // Reads the whole file on each call, so it can be polled while answers arrive; an empty array
    // when the log has not been created yet.
    QByteArray logContents() const
    {
        QFile file(ZUVWrite::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SchoolSimProcess m_server;
    QTemporaryDir m_logFolder;
};

} // namespace

TEST_F(APIService, PasswordSignInSendsFixedParametersAndStoresTheUser)
{
    const Outcome outcome = signIn(kStudent, kStudentPassword);
    ASSERT_TRUE(outcome.success);

    const auto request = lastRequest();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("user/userLogin"));
    EXPECT_EQ(request.parameters.value(QStringLiteral("clientVersion")), QStringLiteral("1.0.0"));
    EXPECT_EQ(request.parameters.value(QStringLiteral("role")), QStringLiteral("0"));
    EXPECT_EQ(request.parameters.value(QStringLiteral("platform")), QStringLiteral("2"));
    EXPECT_EQ(request.parameters.value(QStringLiteral("loginName")), kStudent);
    // On the wire the password is the Base64 of its UTF-8 bytes, for example "abc" goes as "YWJj",
    // while the user model below keeps the typed text.
    EXPECT_EQ(request.parameters.value(QStringLiteral("passWord")),
        QString::fromLatin1(kStudentPassword.toUtf8().toBase64()));
    EXPECT_FALSE(request.parameters.contains(QStringLiteral("token")));

    const auto user = std::static_pointer_cast<ZUVUserModel>(outcome.model);
    EXPECT_EQ(user->uid(), SchoolSimProcess::kStudentUid);
    EXPECT_EQ(user->account(), kStudent);
    EXPECT_EQ(user->password(), kStudentPassword) << "kept as typed, not encoded";
    EXPECT_FALSE(user->token().isEmpty());
    // The store hands back the same shared pointer the completion received, so the user was stored
    // no later than the completion ran.
    EXPECT_EQ(ZUVUser::getUserInfo(), user);
    EXPECT_EQ(ZUVUser::getToken(), user->token());
    EXPECT_EQ(ZUVUser::getAccount(), kStudent);
    EXPECT_EQ(ZUVUser::getPassword(), kStudentPassword);
}

TEST_F(APIService, PasswordWithReservedCharactersSurvivesTheFormEncoding)
{
    const Outcome outcome = signIn(QString::fromLatin1(SchoolSimProcess::kChatStudentAccount),
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    // Success shows that the reserved characters reached the server intact through the form
    // encoding.
    EXPECT_TRUE(outcome.success);
    ASSERT_TRUE(outcome.model);
    EXPECT_EQ(std::static_pointer_cast<ZUVUserModel>(outcome.model)->qjType(), 2);
}

TEST_F(APIService, SignInOnTheChatLineRegistersTheChatClientAfterTheCompletion)
{
    auto client = std::make_unique<::testing::NiceMock<MockIMClient>>();
    std::vector<QString> events;
    // NiceMock keeps other calls to the client quiet; only registrations are recorded, together
    // with the app key they carry.
    ON_CALL(*client, registerWithOption(::testing::_)).WillByDefault([&events](const ZUVIMRegisterOption &option) {
        events.push_back(QStringLiteral("register ") + option.appKey);
    });
    ZUVIMManager::shareManager().setClient(std::move(client));

    ZUVAPIService::login(QString::fromLatin1(SchoolSimProcess::kStudentAccount), kStudentPassword, false,
        [&events](bool, std::shared_ptr<ZUVUserModel>) { events.push_back(QStringLiteral("completion")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 5000));
    EXPECT_EQ(events, std::vector<QString> {QStringLiteral("completion")}) << "class line 1 registers nothing";

    events.clear();
    Outcome outcome;
    ZUVAPIService::login(QString::fromLatin1(SchoolSimProcess::kChatStudentAccount),
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword), false,
        [&](bool success, std::shared_ptr<ZUVUserModel> user) {
            events.push_back(QStringLiteral("completion"));
            outcome = {true, success, user};
        });
    waitFor(outcome);
    ASSERT_TRUE(outcome.success);
    const QString appId = std::static_pointer_cast<ZUVUserModel>(outcome.model)->appId();
    ASSERT_FALSE(appId.isEmpty());
    // The order proves the registration happens after the completion returns, and its app key is
    // the signed-in user's appId.
    EXPECT_EQ(events, (std::vector<QString> {QStringLiteral("completion"), QStringLiteral("register ") + appId}));
    // Detaches the mock, whose action refers to this test's local events, before they go out of
    // scope.
    ZUVIMManager::shareManager().setClient(nullptr);
}

TEST_F(APIService, TokenSignInSendsTheStoredTokenOrEmptyText)
{
    // nothing stored: "token" is sent as the empty text, and the server refuses it
    const Outcome refused = signIn(kStudent, QString(), true);
    EXPECT_FALSE(refused.success);
    ASSERT_TRUE(refused.model);
    EXPECT_EQ(refused.model->state(), 401);
    EXPECT_FALSE(refused.model->message().isEmpty());
    auto request = lastRequest();
    EXPECT_EQ(request.path, QStringLiteral("user/autoLogin"));
    EXPECT_TRUE(request.parameters.contains(QStringLiteral("token")));
    // The key is present but empty, rather than left out, when nothing is stored.
    EXPECT_EQ(request.parameters.value(QStringLiteral("token")), QString());
    EXPECT_FALSE(request.parameters.contains(QStringLiteral("loginName")));
    EXPECT_FALSE(request.parameters.contains(QStringLiteral("passWord")));

    // with the token of a password sign-in stored, the token sign-in succeeds
    const QString token = std::static_pointer_cast<ZUVUserModel>(signIn(kStudent, kStudentPassword).model)->token();
    const Outcome accepted = signIn(kStudent, QString(), true);
    EXPECT_TRUE(accepted.success);
    EXPECT_EQ(lastRequest().parameters.value(QStringLiteral("token")), token);
}

TEST_F(APIService, TokenIsReadWhenTheRequestIsBuilt)
{
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    // Clearing the store after sign-in shows the sign-out request takes the token at build time,
    // not at sign-in time: it carries the empty text.
    ZUVUser::removeUserBaseInfo();
    Outcome outcome;
    ZUVAPIService::logoutBlock([&outcome](bool success) { outcome = {true, success, nullptr}; });
    waitFor(outcome);
    EXPECT_TRUE(outcome.success) << "sign-out succeeds on any answer";
    EXPECT_EQ(lastRequest().parameters.value(QStringLiteral("token")), QString());
}

struct JoinCase
{
    // One class line per row: the account, its password and the path its join request must use.
    const char *account;
    const char *password;
    const char *expectedPath;
};

class APIServiceJoin : public APIService, public ::testing::WithParamInterface<JoinCase>
{ };

TEST_P(APIServiceJoin, SendsTheUsersRoleAndPicksThePathByClassLine)
{
    ASSERT_TRUE(signIn(QString::fromLatin1(GetParam().account), QString::fromUtf8(GetParam().password)).success);
    const auto user = ZUVUser::getUserInfo();

    Outcome outcome;
    bool roomStoredBeforeCompletion = false;
    ZUVAPIService::joinRoom(
        QString::fromLatin1(SchoolSimProcess::kLessonId), [&](bool success, std::shared_ptr<ZUVRoomModel> room) {
            // Compared inside the completion, so it proves the room was stored in the manager
            // before the completion ran.
            roomStoredBeforeCompletion = room && ZUVRoomManager::shareManager().room() == room;
            outcome = {true, success, room};
        });
    waitFor(outcome);
    ASSERT_TRUE(outcome.success);
    EXPECT_TRUE(roomStoredBeforeCompletion);

    const auto request = lastRequest();
    EXPECT_EQ(request.path, QString::fromLatin1(GetParam().expectedPath));
    EXPECT_EQ(request.parameters.value(QStringLiteral("lessonId")), QString::fromLatin1(SchoolSimProcess::kLessonId));
    // The uid parameter is the user's userk, while the room's uid below is the numeric uid as
    // decimal text.
    EXPECT_EQ(request.parameters.value(QStringLiteral("uid")), user->userk());
    EXPECT_EQ(request.parameters.value(QStringLiteral("role")), user->role());
    EXPECT_EQ(request.parameters.value(QStringLiteral("token")), user->token());

    const auto room = std::static_pointer_cast<ZUVRoomModel>(outcome.model);
    EXPECT_EQ(room->uid(), QString::number(user->uid()));
    EXPECT_EQ(room->teacher().uid(), SchoolSimProcess::kTeacherUid);
    EXPECT_FALSE(room->students().isEmpty());
    EXPECT_FALSE(room->channel_key().isEmpty());
    EXPECT_FALSE(room->colorString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ClassLines, APIServiceJoin,
    ::testing::Values(JoinCase {SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword, "QJ/getToken"},
        JoinCase {
            SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword, "yunXin/QJ/getToken"}));

TEST_F(APIService, JoinRoomRefusalsPassTheServerState)
{
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    Outcome unknown;
    ZUVAPIService::joinRoom(QStringLiteral("no-such-lesson"), [&](bool success, std::shared_ptr<ZUVRoomModel> room) {
        unknown = {true, success, room};
    });
    waitFor(unknown);
    EXPECT_FALSE(unknown.success);
    ASSERT_TRUE(unknown.model);
    // Any state but 1, the success state in the table below, counts as a refusal.
    EXPECT_NE(unknown.model->state(), 1);
    EXPECT_FALSE(unknown.model->message().isEmpty());
    // A refused join stores no room; SetUp cleared any earlier one.
    EXPECT_FALSE(ZUVRoomManager::shareManager().room());

    // signed in elsewhere: the old token is refused with 401
    const QString oldToken = ZUVUser::getToken();
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    // The second sign-in gets a new token from the server; storing the old one back makes the join
    // send an outdated token, which the server refuses with 401.
    ZUVUser::saveToken(oldToken);
    Outcome expired;
    ZUVAPIService::joinRoom(
        QString::fromLatin1(SchoolSimProcess::kLessonId), [&](bool success, std::shared_ptr<ZUVRoomModel> room) {
            expired = {true, success, room};
        });
    waitFor(expired);
    EXPECT_FALSE(expired.success);
    ASSERT_TRUE(expired.model);
    EXPECT_EQ(expired.model->state(), 401);
}

// The completion table: which outcome each operation reports for each kind of answer.
enum class Operation { SignIn, SignOut, Version, JoinRoom, DeviceTest };

struct CompletionCase
{
    const char *name;
    Operation operation;
    // "down" stops the server instead, and an empty text sets no knobs.
    const char *knobs; // JSON, applied to the operation's path only
    bool success;
    bool hasModel;
    // Checked only when a model is reported.
    qint64 state;
};

class APIServiceCompletion : public APIService, public ::testing::WithParamInterface<CompletionCase>
{
protected:
    static QString pathOf(Operation operation)
    {
        switch (operation) {
        case Operation::SignIn:
            return QStringLiteral("user/userLogin");
        case Operation::SignOut:
            return QStringLiteral("logout");
        case Operation::Version:
            return QStringLiteral("QJ/versionUpdate");
        case Operation::JoinRoom:
            return QStringLiteral("QJ/getToken");
        case Operation::DeviceTest:
            return QStringLiteral("student/completeDeviceTest");
        }
        return {};
    }

    Outcome run(Operation operation)
    {
        Outcome outcome;
        // A generic lambda, so each operation's own model pointer type is accepted and converted
        // to the base pointer kept in Outcome.
        auto withModel = [&outcome](bool success, auto model) { outcome = {true, success, model}; };
        auto flagOnly = [&outcome](bool success) { outcome = {true, success, nullptr}; };
        switch (operation) {
        case Operation::SignIn:
            ZUVAPIService::login(kStudent, kStudentPassword, false, withModel);
            break;
        case Operation::SignOut:
            ZUVAPIService::logoutBlock(flagOnly);
            break;
        case Operation::Version:
            ZUVAPIService::versionUpdateBlock(withModel);
            break;
        case Operation::JoinRoom:
            ZUVAPIService::joinRoom(QString::fromLatin1(SchoolSimProcess::kLessonId), withModel);
            break;
        case Operation::DeviceTest:
            ZUVAPIService::deviceTestblock(flagOnly);
            break;
        }
        waitFor(outcome);
        return outcome;
    }
};

TEST_P(APIServiceCompletion, ReportsByTheTable)
{
    const CompletionCase &row = GetParam();
    // Signing in before any knobs are set keeps the knobs from affecting this sign-in, and gives
    // the operation under test a token.
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    // shorter than the server's delay knob of 3 s; the product's 15 s is checked separately
    ZUVRequestService::sharedInstance().setTransferTimeout(1000);
    // A stopped server refuses the connection, which the table expects to end in failure without a
    // model.
    if (QByteArray(row.knobs) == "down") {
        m_server.stop();
    } else if (*row.knobs) {
        QJsonObject knobs = QJsonDocument::fromJson(QByteArray(row.knobs)).object();
        knobs.insert(QStringLiteral("path"), pathOf(row.operation));
        ASSERT_TRUE(m_server.setKnobs(knobs));
    }

    const Outcome outcome = run(row.operation);
    EXPECT_EQ(outcome.success, row.success);
    EXPECT_EQ(bool(outcome.model), row.hasModel);
    if (outcome.model) {
        EXPECT_EQ(outcome.model->state(), row.state);
        if (row.state == ZUVHTTPHelper::kTimeoutState) {
            EXPECT_EQ(outcome.model->message(), QStringLiteral("登录超时, 请检查您的网络或者本机防火墙设置"));
        }
        if (QByteArray(row.knobs).contains("notJson") || QByteArray(row.knobs).contains("jsonList")) {
            // Bodies that are not a JSON object leave the message null, not merely empty.
            EXPECT_TRUE(outcome.model->message().isNull());
        }
    }
}

// Sign-out and the device test report success for any answer, even a time-out, and fail only when
// no answer comes: the server is down or an HTTP error carries no envelope. The last argument
// names each instance by its row's name.
INSTANTIATE_TEST_SUITE_P(Table, APIServiceCompletion,
    ::testing::Values(
        // plain answers
        CompletionCase {"SignInOk", Operation::SignIn, "", true, true, 1},
        CompletionCase {"VersionOk", Operation::Version, "", true, true, 1},
        CompletionCase {"JoinOk", Operation::JoinRoom, "", true, true, 1},
        CompletionCase {"SignOutOk", Operation::SignOut, "", true, false, 0},
        CompletionCase {"DeviceTestOk", Operation::DeviceTest, "", true, false, 0},
        // "state" as numeric text still counts as success
        CompletionCase {"SignInStateText", Operation::SignIn, R"({"stateAsText": true})", true, true, 1},
        CompletionCase {"JoinStateText", Operation::JoinRoom, R"({"stateAsText": true})", true, true, 1},
        // bodies that are not a JSON object: state 0, no message
        CompletionCase {"SignInNotJson", Operation::SignIn, R"({"body": "notJson"})", false, true, 0},
        CompletionCase {"VersionJsonList", Operation::Version, R"({"body": "jsonList"})", false, true, 0},
        CompletionCase {"JoinNotJson", Operation::JoinRoom, R"({"body": "notJson"})", false, true, 0},
        CompletionCase {"SignOutJsonList", Operation::SignOut, R"({"body": "jsonList"})", true, false, 0},
        CompletionCase {"DeviceTestNotJson", Operation::DeviceTest, R"({"body": "notJson"})", true, false, 0},
        // an HTTP error status with an envelope is an answer; without one, a transport error
        CompletionCase {"VersionHttpErrorEnvelope", Operation::Version, R"({"httpStatus": 500})", true, true, 1},
        CompletionCase {
            "VersionHttpErrorBare", Operation::Version, R"({"httpStatus": 502, "body": "notJson"})", false, false, 0},
        CompletionCase {
            "SignOutHttpErrorBare", Operation::SignOut, R"({"httpStatus": 502, "body": "notJson"})", false, false, 0},
        // client-side time-out: state 10000 with the time-out text, for every operation
        CompletionCase {"SignInTimeout", Operation::SignIn, R"({"delayMs": 3000})", false, true, 10000},
        CompletionCase {"VersionTimeout", Operation::Version, R"({"delayMs": 3000})", false, true, 10000},
        CompletionCase {"JoinTimeout", Operation::JoinRoom, R"({"delayMs": 3000})", false, true, 10000},
        CompletionCase {"SignOutTimeout", Operation::SignOut, R"({"delayMs": 3000})", true, false, 0},
        CompletionCase {"DeviceTestTimeout", Operation::DeviceTest, R"({"delayMs": 3000})", true, false, 0},
        // the server is down: failure without a model
        CompletionCase {"SignInDown", Operation::SignIn, "down", false, false, 0},
        CompletionCase {"VersionDown", Operation::Version, "down", false, false, 0},
        CompletionCase {"JoinDown", Operation::JoinRoom, "down", false, false, 0},
        CompletionCase {"SignOutDown", Operation::SignOut, "down", false, false, 0},
        CompletionCase {"DeviceTestDown", Operation::DeviceTest, "down", false, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(APIServiceTransport, UsesAFifteenSecondTimeoutAndTheBuiltInBase)
{
    EXPECT_EQ(ZUVRequestService::sharedInstance().transferTimeout(), 15000);
    qunsetenv("ZUV_API_BASE_URL");
    EXPECT_EQ(ZUVAPIService::baseUrl(), QStringLiteral(ZUV_API_BASE_URL_DEFAULT));
    qputenv("ZUV_API_BASE_URL", "http://127.0.0.1:9/api");
    EXPECT_EQ(ZUVAPIService::baseUrl(), QStringLiteral("http://127.0.0.1:9/api/"));
    qunsetenv("ZUV_API_BASE_URL");
}

TEST_F(APIService, StateOneWithoutDataGivesNoModel)
{
    // Parsed from text alone, with no request sent.
    const auto envelope = ZUVHTTPHelper::envelopeFrom(R"({"state": 1, "message": "ok"})");
    EXPECT_EQ(envelope.state, 1);
    // State 1 without a data object yields no user model, while the base model is built from the
    // envelope alone and carries its state, here 3.
    EXPECT_FALSE(ZUVHTTPHelper::modelFrom<ZUVUserModel>(envelope));
    // the base result of sign-out and the reports does not need one either way
    EXPECT_EQ(ZUVHTTPHelper::modelFrom<ZUVBaseModel>(ZUVHTTPHelper::envelopeFrom(R"({"state": 3})"))->state(), 3);
}

TEST_F(APIService, DeviceTestReportWithoutCompletionStillSendsAndLogs)
{
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    // Counted first, so the wait below sees exactly the one request this report adds.
    const int before = m_server.requests().size();
    ZUVAPIService::deviceTestblock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == before + 1; }, 5000));
    EXPECT_EQ(lastRequest().path, QStringLiteral("student/completeDeviceTest"));
    // The report's uid parameter is the student's userk.
    EXPECT_EQ(
        lastRequest().parameters.value(QStringLiteral("uid")), QString::fromLatin1(SchoolSimProcess::kStudentUserk));
    // the answer arrives and is logged with nothing to call
    EXPECT_TRUE(QTest::qWaitFor([&] { return logContents().count("ZUVHTTPHelper -- ") >= 4; }, 5000));

    m_server.stop();
    ZUVAPIService::deviceTestblock();
    // With the server stopped, the report's request and its transport error add two more lines,
    // six in all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logContents().count("ZUVHTTPHelper -- ") >= 6; }, 5000));
}

TEST_F(APIService, ChatRoomCloseReportCarriesRoomCreatorAndTheGivenSession)
{
    ASSERT_TRUE(signIn(kStudent, kStudentPassword).success);
    // Kept before the store is cleared, then passed in explicitly: the report must carry the given
    // token, not the stored one.
    const QString token = ZUVUser::getToken();
    ASSERT_FALSE(token.isEmpty());
    ZUVUser::removeUserBaseInfo(); // signed out before the report goes
    ZUVAPIService::exitChatRoom(
        QString::fromLatin1(SchoolSimProcess::kRoomId), QString::number(SchoolSimProcess::kTeacherUid), token);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastRequest().path == QStringLiteral("yunXin/QJ/shutdownChatRoom"); }, 5000));
    EXPECT_EQ(lastRequest().parameters.value(QStringLiteral("roomid")), QString::fromLatin1(SchoolSimProcess::kRoomId));
    // The creator parameter is the teacher uid given above, as decimal text.
    EXPECT_EQ(lastRequest().parameters.value(QStringLiteral("creater")), QStringLiteral("20001"));
    EXPECT_EQ(lastRequest().parameters.value(QStringLiteral("token")), token);
}

TEST_F(APIService, LogHoldsOneLinePerRequestAnswerAndErrorWithSecretsMasked)
{
    // Captures console output for the whole test, so the secrets can be looked for there as well
    // as in the log file.
    ConsoleCapture console;
    const Outcome signedIn = signIn(kStudent, kStudentPassword);
    ASSERT_TRUE(signedIn.success);
    const QString token = ZUVUser::getToken();
    Outcome joined;
    ZUVAPIService::joinRoom(
        QString::fromLatin1(SchoolSimProcess::kLessonId), [&](bool success, std::shared_ptr<ZUVRoomModel> room) {
            joined = {true, success, room};
        });
    waitFor(joined);
    ASSERT_TRUE(joined.success);
    const auto room = std::static_pointer_cast<ZUVRoomModel>(joined.model);
    m_server.stop();
    Outcome failed;
    ZUVAPIService::versionUpdateBlock([&](bool success, auto model) { failed = {true, success, model}; });
    waitFor(failed);

    const QByteArray log = logContents();
    // sign-in request + answer, join request + answer, version request + transport error
    EXPECT_EQ(log.count("ZUVHTTPHelper -- "), 6) << log.constData();
    EXPECT_TRUE(log.contains("\"loginName\": \"student1\""));
    EXPECT_TRUE(log.contains("\"passWord\": \"******\""));
    EXPECT_TRUE(log.contains("\"token\": \"******\""));
    // The transport error of the version request is logged with its error code.
    EXPECT_TRUE(log.contains("Code="));
    const QString base64Password = QString::fromLatin1(kStudentPassword.toUtf8().toBase64());
    // The Base64 password, the token and the room's keys must each be non-empty for their absence
    // from the log and console to prove anything.
    for (const QString &secret :
        {base64Password, token, room->channel_key(), room->signaling_key(), room->yunXinToken()}) {
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(log.contains(secret.toUtf8())) << secret.toStdString();
        for (const QString &line : console.lines())
            EXPECT_FALSE(line.contains(secret)) << "on the console: " << line.toStdString();
    }
    // The console did show the answers, masked.
    EXPECT_TRUE(console.lines().join(u'\n').contains(QStringLiteral("\"token\": \"******\"")))
        << console.lines().join(u'\n').toStdString();
}
