/*
 * Tests the HTTP API of a school simulator process shared by the whole suite through
 * SharedSchoolSimTest and its sim() accessor. Every operation answers a JSON envelope whose state
 * is 1 on success and whose message explains failures. call merges the test's parameters over
 * SchoolSimProcess::fixedParameters, posts them and requires HTTP 200; signIn, tokenOf and
 * studentToken build on it in that order. The tests cover password and token sign-in, session
 * replacement and logout, version checks, room joins, device-test reports, chat-room close,
 * malformed requests, page path containment, the request log, and start-up with a given data file.
 */
#include "support/SharedSchoolSimTest.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

using Parameters = QMap<QString, QString>;

// Passwords are sent as the Base64 of their UTF-8 bytes; the server refuses one sent in clear.
QString base64(const QString &password)
{
    return QString::fromLatin1(password.toUtf8().toBase64());
}

// One server for the whole suite: the operations keep their sessions in it, so each test signs in
// afresh and checks only what it caused.
class SchoolSimApiTest : public SharedSchoolSimTest
{
protected:
    // Static so tests and helpers can call it without a fixture instance; the token defaults to
    // empty.
    static QJsonObject call(const QString &path, const Parameters &own, const QString &token = {})
    {
        // Own parameters are inserted after the fixed ones, and QMap::insert of a map replaces
        // common keys, so a key in own overrides the fixed value.
        Parameters parameters = SchoolSimProcess::fixedParameters(token);
        parameters.insert(own);
        const SchoolSimProcess::Answer answer = sim().post(path, parameters);
        // Failures are reported in the envelope rather than the HTTP status, so every operation
        // here must answer 200; the path is printed on a mismatch.
        EXPECT_EQ(answer.httpStatus, 200) << qPrintable(path);
        return answer.envelope();
    }

    static QJsonObject signIn(const QString &account, const QString &password)
    {
        // Sends loginName and the Base64 password; callers read the outcome from the envelope.
        return call(QStringLiteral("user/userLogin"),
            {{QStringLiteral("loginName"), account}, {QStringLiteral("passWord"), base64(password)}});
    }

    static QString tokenOf(const QString &account, const QString &password)
    {
        const QJsonObject envelope = signIn(account, password);
        // A failed sign-in is flagged but the function still returns, and the missing token then
        // reads as an empty string.
        EXPECT_EQ(envelope.value(QLatin1String("state")).toInteger(), 1);
        return envelope.value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
    }

    // Each call signs the student in again, which ends that account's previous session.
    static QString studentToken()
    {
        return tokenOf(
            QLatin1String(SchoolSimProcess::kStudentAccount), QString::fromUtf8(SchoolSimProcess::kStudentPassword));
    }
};

// A missing state reads as 0, because QJsonValue::toInteger falls back to 0.
qint64 stateOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1String("state")).toInteger();
}

QString messageOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1String("message")).toString();
}

TEST_F(SchoolSimApiTest, PasswordSignInAnswersEveryUserFieldWithWorkingPageAddresses)
{
    // One row per account with the uid, userk, qjType and step status its answer must carry.
    struct Case
    {
        const char *account;
        const char *password;
        qint64 uid;
        const char *userk;
        qint64 qjType;
        qint64 steps;
    };
    const Case cases[] = {
        {SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword, SchoolSimProcess::kStudentUid,
            SchoolSimProcess::kStudentUserk, 1, 1},
        // Its Base64 holds '+' and '/': they must survive the form encoding.
        {SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword,
            SchoolSimProcess::kChatStudentUid, SchoolSimProcess::kChatStudentUserk, 2, 0},
    };
    // The tokens issued here replace any earlier session of these accounts, which is why other
    // tests sign in afresh.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account);
        const QJsonObject envelope = signIn(QLatin1String(c.account), QString::fromUtf8(c.password));
        ASSERT_EQ(stateOf(envelope), 1) << qPrintable(messageOf(envelope));
        const QJsonObject data = envelope.value(QLatin1String("data")).toObject();
        // The token must be exactly 32 characters.
        EXPECT_EQ(data.value(QLatin1String("token")).toString().size(), 32);
        // uid must arrive as a JSON number, while role must be the string "0".
        EXPECT_TRUE(data.value(QLatin1String("uid")).isDouble());
        EXPECT_EQ(data.value(QLatin1String("uid")).toInteger(), c.uid);
        EXPECT_EQ(data.value(QLatin1String("userk")).toString(), QLatin1String(c.userk));
        EXPECT_FALSE(data.value(QLatin1String("name")).toString().isEmpty());
        EXPECT_EQ(data.value(QLatin1String("role")).toString(), QStringLiteral("0"));
        EXPECT_EQ(data.value(QLatin1String("qjType")).toInteger(), c.qjType);
        EXPECT_EQ(data.value(QLatin1String("step1Status")).toInteger(), c.steps);
        EXPECT_EQ(data.value(QLatin1String("step2Status")).toInteger(), c.steps);
        EXPECT_TRUE(data.value(QLatin1String("step3Status")).isDouble());
        EXPECT_FALSE(data.value(QLatin1String("appId")).toString().isEmpty());
        // The answer must not echo the account or the password.
        EXPECT_FALSE(data.contains(QLatin1String("account")));
        EXPECT_FALSE(data.contains(QLatin1String("password")));
        // Both page addresses must lie under the simulator's base URL and be served as HTML when
        // fetched by their path.
        for (const char *key : {"homeurl", "testDeviceUrl"}) {
            const QUrl page(data.value(QLatin1String(key)).toString());
            ASSERT_TRUE(page.toString().startsWith(sim().baseUrl().toString())) << key;
            const SchoolSimProcess::Answer answer = sim().get(page.path());
            EXPECT_EQ(answer.httpStatus, 200) << key;
            EXPECT_TRUE(answer.body.contains("<html")) << key;
        }
    }
}

TEST_F(SchoolSimApiTest, RefusesBadSignInsWithAClearMessage)
{
    // The correct password, Base64-encoded, is reused by the cases that test other fields.
    const QString account = QLatin1String(SchoolSimProcess::kStudentAccount);
    const QString password = base64(QString::fromUtf8(SchoolSimProcess::kStudentPassword));
    // This password's Base64 contains '+', which the unescaped-plus case turns into blanks.
    const QString plusPassword = base64(QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    struct Case
    {
        const char *name;
        Parameters parameters;
        const char *message;
    };
    // Wrong password and unknown account expect the same message; text with '!' or non-ASCII
    // characters fails as not Base64; a missing key and an empty value both count as a missing
    // parameter.
    const Case cases[] = {
        {"wrong password", {{"loginName", account}, {"passWord", base64("654321")}}, "账号或密码错误"},
        {"unknown account", {{"loginName", "nobody"}, {"passWord", password}}, "账号或密码错误"},
        {"password not Base64", {{"loginName", account}, {"passWord", "123456!"}}, "密码格式不正确，请重新登录"},
        {"password in clear", {{"loginName", account}, {"passWord", "密码"}}, "密码格式不正确，请重新登录"},
        // A '+' sent unescaped arrives as a blank, as in every form decoder.
        {"unescaped plus",
            {{"loginName", SchoolSimProcess::kChatStudentAccount},
                {"passWord", QString(plusPassword).replace('+', ' ')}},
            "密码格式不正确，请重新登录"},
        {"no loginName", {{"passWord", password}}, "缺少参数：loginName"},
        {"empty passWord", {{"loginName", account}, {"passWord", ""}}, "缺少参数：passWord"},
    };
    // Every bad sign-in must give a state other than 1, the exact message and no token in data.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject envelope = call(QStringLiteral("user/userLogin"), c.parameters);
        EXPECT_NE(stateOf(envelope), 1);
        EXPECT_EQ(messageOf(envelope), QString::fromUtf8(c.message));
        EXPECT_FALSE(envelope.value(QLatin1String("data")).toObject().contains(QLatin1String("token")));
    }

    // The fixed parameters are required too.
    Parameters withoutVersion {{"loginName", account}, {"passWord", password}, {"role", "0"}, {"platform", "2"}};
    // Posted directly instead of through call, so none of the fixed parameters are added and only
    // role and platform come along; the answer must be state 1001 naming clientVersion.
    const QJsonObject envelope = sim().post(QStringLiteral("user/userLogin"), withoutVersion).envelope();
    EXPECT_EQ(stateOf(envelope), 1001);
    EXPECT_EQ(messageOf(envelope), QStringLiteral("缺少参数：clientVersion"));
}

TEST_F(SchoolSimApiTest, TokenOperationsAnswer401WithoutAValidToken)
{
    // Every operation that needs a session, each tried with no token, an empty token and a
    // 16-character token that was never issued.
    const QStringList paths {"user/autoLogin", "logout", "QJ/versionUpdate", "QJ/getToken", "yunXin/QJ/getToken",
        "student/completeDeviceTest", "yunXin/QJ/shutdownChatRoom"};
    for (const QString &path : paths) {
        // A null and an empty token are tried separately; the trace prints "none" only for the
        // null one.
        for (const QString &token : {QString(), QStringLiteral(""), QStringLiteral("0123456789abcdef")}) {
            SCOPED_TRACE(qPrintable(path + QStringLiteral(" token=") + (token.isNull() ? "none" : token)));
            const QJsonObject envelope = call(path, {}, token);
            EXPECT_EQ(stateOf(envelope), 401);
            EXPECT_EQ(messageOf(envelope), QStringLiteral("登录已失效，请重新登录"));
        }
    }
}

TEST_F(SchoolSimApiTest, TokenSignInKeepsTheSessionUntilSignInElsewhereOrLogout)
{
    // The signed-in token stays valid for autoLogin, which hands back that same token rather than
    // a new one.
    const QString first = studentToken();
    const QJsonObject again = call(QStringLiteral("user/autoLogin"), {}, first);
    ASSERT_EQ(stateOf(again), 1);
    const QJsonObject data = again.value(QLatin1String("data")).toObject();
    EXPECT_EQ(data.value(QLatin1String("token")).toString(), first);
    EXPECT_EQ(data.value(QLatin1String("uid")).toInteger(), SchoolSimProcess::kStudentUid);
    EXPECT_TRUE(data.value(QLatin1String("homeurl")).toString().endsWith(QLatin1String("pages/home.html")));

    // A new sign-in of the same account ends the older session.
    const QString second = studentToken();
    // Each password sign-in issues a fresh token.
    ASSERT_NE(first, second);
    const QJsonObject stale = call(QStringLiteral("user/autoLogin"), {}, first);
    EXPECT_EQ(stateOf(stale), 401);
    // The replaced token gets 401 with its own message, which must contain the phrase shown; the
    // newer token keeps working.
    EXPECT_TRUE(messageOf(stale).contains(QStringLiteral("其他地方"))) << qPrintable(messageOf(stale));
    EXPECT_EQ(stateOf(call(QStringLiteral("QJ/versionUpdate"), {}, second)), 1);

    // Another account's sign-in leaves it alone.
    tokenOf(QLatin1String(SchoolSimProcess::kChatStudentAccount),
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    // A sign-in of a different account must not end this session.
    EXPECT_EQ(stateOf(call(QStringLiteral("user/autoLogin"), {}, second)), 1);

    EXPECT_EQ(stateOf(call(QStringLiteral("logout"), {}, second)), 1);
    EXPECT_EQ(stateOf(call(QStringLiteral("user/autoLogin"), {}, second)), 401);
    // Once logged out, the same token is refused, logout included.
    EXPECT_EQ(stateOf(call(QStringLiteral("logout"), {}, second)), 401);
}

TEST_F(SchoolSimApiTest, VersionCheckOffersNewerVersionsOnly)
{
    // Only the token is needed here; each case then sets clientVersion over the fixed value.
    const QString token = studentToken();
    struct Case
    {
        const char *clientVersion;
        bool updateStatus;
    };
    // Versions equal to or above 1.0.0 get no update, 0.9.5 gets one, and an empty version must be
    // reported as missing.
    for (const Case &c : {Case {"1.0.0", false}, Case {"1.0.1", false}, Case {"0.9.5", true}, Case {"", true}}) {
        SCOPED_TRACE(c.clientVersion);
        Parameters parameters = SchoolSimProcess::fixedParameters(token);
        parameters.insert(QStringLiteral("clientVersion"), QLatin1String(c.clientVersion));
        const QJsonObject envelope = sim().post(QStringLiteral("QJ/versionUpdate"), parameters).envelope();
        // For the empty version only the message is checked, not the state.
        if (!*c.clientVersion) {
            EXPECT_EQ(messageOf(envelope), QStringLiteral("缺少参数：clientVersion"));
            continue;
        }
        ASSERT_EQ(stateOf(envelope), 1);
        const QJsonObject data = envelope.value(QLatin1String("data")).toObject();
        // Compared as QJsonValue, so updateStatus must be a JSON boolean; 1 or "true" would not
        // match.
        EXPECT_EQ(data.value(QLatin1String("updateStatus")), QJsonValue(c.updateStatus));
        // The shared server offers 1.0.0 as the version whatever the client sent.
        EXPECT_EQ(data.value(QLatin1String("version")).toString(), QStringLiteral("1.0.0"));
        EXPECT_TRUE(data.value(QLatin1String("url")).toString().startsWith(sim().baseUrl().toString()));
    }
}

TEST_F(SchoolSimApiTest, JoinRoomAnswersEveryRoomFieldOnBothPaths)
{
    const QString token = studentToken();
    // Both paths must give the same room answer.
    for (const QString &path : {QStringLiteral("QJ/getToken"), QStringLiteral("yunXin/QJ/getToken")}) {
        SCOPED_TRACE(qPrintable(path));
        // The request's uid parameter carries the userk, while the answer's uid is the numeric uid
        // as a string.
        const QJsonObject envelope = call(path,
            {{"lessonId", SchoolSimProcess::kLessonId}, {"uid", SchoolSimProcess::kStudentUserk}, {"role", "0"}},
            token);
        ASSERT_EQ(stateOf(envelope), 1) << qPrintable(messageOf(envelope));
        const QJsonObject room = envelope.value(QLatin1String("data")).toObject();
        for (const char *key :
            {"channel_key", "channel_name", "signaling_key", "yunXinToken", "roomid", "lessonName", "teacherDrawColor"})
            EXPECT_FALSE(room.value(QLatin1String(key)).toString().isEmpty()) << key;
        EXPECT_EQ(room.value(QLatin1String("roomid")).toString(), QLatin1String(SchoolSimProcess::kRoomId));
        EXPECT_EQ(room.value(QLatin1String("uid")), QJsonValue(QString::number(SchoolSimProcess::kStudentUid)));

        const QJsonObject teacher = room.value(QLatin1String("teacher")).toObject();
        EXPECT_EQ(teacher.value(QLatin1String("uid")).toInteger(), SchoolSimProcess::kTeacherUid);
        EXPECT_EQ(teacher.value(QLatin1String("role")).toString(), QStringLiteral("1"));
        EXPECT_FALSE(teacher.value(QLatin1String("name")).toString().isEmpty());

        const QJsonArray students = room.value(QLatin1String("students")).toArray();
        // Exactly two students, the signed-in one first.
        ASSERT_EQ(students.size(), 2);
        EXPECT_EQ(students.at(0).toObject().value(QLatin1String("uid")).toInteger(), SchoolSimProcess::kStudentUid);
        EXPECT_EQ(students.at(1).toObject().value(QLatin1String("role")).toString(), QStringLiteral("0"));
        const QJsonArray colours = room.value(QLatin1String("studentsDrawColor")).toArray();
        ASSERT_FALSE(colours.isEmpty());
        EXPECT_TRUE(colours.at(0).toString().startsWith(QLatin1Char('#')));

        // Room pages sit under the base URL's pages/ folder.
        for (const char *key : {"intoLessonurl", "whiteboardurl", "ppturl"})
            EXPECT_TRUE(room.value(QLatin1String(key)).toString().startsWith(sim().baseUrl().toString() + "pages/"))
                << key;
    }
}

// Each refusal must be neither success nor 401, so the session stays valid and only the request is
// rejected.
TEST_F(SchoolSimApiTest, JoinRoomRefusesUnknownLessonsAndWrongUsers)
{
    const QString token = studentToken();
    struct Case
    {
        const char *name;
        Parameters parameters;
        const char *message;
    };
    const Case cases[] = {
        {"unknown lesson", {{"lessonId", "424242"}, {"uid", SchoolSimProcess::kStudentUserk}}, "课程不存在"},
        {"no lesson", {{"uid", SchoolSimProcess::kStudentUserk}}, "缺少参数：lessonId"},
        {"no uid", {{"lessonId", SchoolSimProcess::kLessonId}}, "缺少参数：uid"},
        {"someone else's uid",
            {{"lessonId", SchoolSimProcess::kLessonId}, {"uid", SchoolSimProcess::kChatStudentUserk}},
            "用户信息不匹配，请重新登录"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject envelope = call(QStringLiteral("QJ/getToken"), c.parameters, token);
        EXPECT_NE(stateOf(envelope), 1);
        EXPECT_NE(stateOf(envelope), 401);
        EXPECT_EQ(messageOf(envelope), QString::fromUtf8(c.message));
    }
}

// Uses the chat student, so the shared server keeps step3Status 1 for that account afterwards.
TEST_F(SchoolSimApiTest, DeviceTestReportIsRememberedForLaterSignIns)
{
    const QString token = tokenOf(QLatin1String(SchoolSimProcess::kChatStudentAccount),
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    EXPECT_EQ(
        messageOf(call(QStringLiteral("student/completeDeviceTest"), {}, token)), QStringLiteral("缺少参数：uid"));
    // A uid that is not the signed-in user's own userk must not succeed.
    EXPECT_NE(stateOf(call(QStringLiteral("student/completeDeviceTest"), {{"uid", "stu99999"}}, token)), 1);
    const QJsonObject done =
        call(QStringLiteral("student/completeDeviceTest"), {{"uid", SchoolSimProcess::kChatStudentUserk}}, token);
    ASSERT_EQ(stateOf(done), 1);
    // Success carries an empty data object.
    EXPECT_TRUE(done.value(QLatin1String("data")).toObject().isEmpty());

    const QJsonObject again = signIn(QLatin1String(SchoolSimProcess::kChatStudentAccount),
        QString::fromUtf8(SchoolSimProcess::kChatStudentPassword));
    // A fresh password sign-in must now report step3Status 1, so the server keeps the report.
    EXPECT_EQ(again.value(QLatin1String("data")).toObject().value(QLatin1String("step3Status")).toInteger(), 1);
}

TEST_F(SchoolSimApiTest, ChatRoomCloseReportChecksRoomAndCreator)
{
    const QString token = studentToken();
    const QString teacher = QString::number(SchoolSimProcess::kTeacherUid);
    struct Case
    {
        Parameters parameters;
        qint64 state;
        const char *message;
    };
    // The creater must match the lesson's teacher uid; a missing creater gives 1001, the same
    // state as other missing parameters.
    const Case cases[] = {
        {{{"roomid", SchoolSimProcess::kRoomId}, {"creater", teacher}}, 1, "成功"},
        {{{"roomid", "1"}, {"creater", teacher}}, 1007, "聊天室不存在"},
        {{{"roomid", SchoolSimProcess::kRoomId}, {"creater", "10001"}}, 1008, "聊天室创建者不符"},
        {{{"roomid", SchoolSimProcess::kRoomId}}, 1001, "缺少参数：creater"},
    };
    for (const Case &c : cases) {
        const QJsonObject envelope = call(QStringLiteral("yunXin/QJ/shutdownChatRoom"), c.parameters, token);
        EXPECT_EQ(stateOf(envelope), c.state);
        EXPECT_EQ(messageOf(envelope), QString::fromUtf8(c.message));
    }
}

TEST_F(SchoolSimApiTest, BadRequestsGetAnEnvelopeAndTheServerStaysUp)
{
    struct Case
    {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray contentType;
        QByteArray body;
        int httpStatus;
        qint64 state;
    };
    // Unknown paths and wrong methods answer with that HTTP status and the same number as state;
    // malformed bodies still get HTTP 200 with a failing state in the envelope.
    const Case cases[] = {
        {"unknown path", "POST", "no/such/operation", "application/x-www-form-urlencoded", "a=1", 404, 404},
        {"GET of an operation", "GET", "user/userLogin", {}, {}, 405, 405},
        {"JSON body", "POST", "user/userLogin", "application/json", R"({"loginName":"student1"})", 200, 1009},
        {"binary garbage", "POST", "user/userLogin", "application/x-www-form-urlencoded",
            QByteArrayLiteral("\x00\xff%%%=&&==\xfe%zz%4"), 200, 1001},
        {"broken percent escapes", "POST", "logout", "application/x-www-form-urlencoded", "token=%G0%&%%=%", 200, 1001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager per case; the reply, declared after it, is deleted first at the end of
        // each iteration.
        QNetworkAccessManager manager;
        // c.path is relative and resolved against the base URL.
        QNetworkRequest request(sim().baseUrl().resolved(QUrl(c.path)));
        if (!c.contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, c.contentType);
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, c.method, c.body));
        // qWaitFor keeps the event loop running so the reply can complete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.httpStatus);
        // A body that is not JSON gives an empty object, whose state reads 0 and fails the check.
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        EXPECT_EQ(stateOf(envelope), c.state);
        EXPECT_FALSE(messageOf(envelope).isEmpty());
        // The simulator must survive every case.
        EXPECT_TRUE(sim().isRunning());
    }

    // Bytes that are not HTTP at all: the server may drop the connection, but must go on serving.
    for (const QByteArray &junk : {QByteArrayLiteral("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"),
             QByteArray("POST /logout HTTP/1.1\r\nContent-Length: -5\r\n\r\n"), QByteArray(70000, 'A') + "\r\n\r\n"}) {
        // A raw socket sends bytes with no HTTP framing; any reply is ignored.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(sim().baseUrl().port()));
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(junk);
        socket.waitForBytesWritten(1000);
        // Gives the server up to 300 ms to answer or close before the socket is aborted.
        socket.waitForReadyRead(300);
        socket.abort();
    }
    // A normal request afterwards must still be served, answering 401 for the missing token.
    EXPECT_EQ(stateOf(sim().post(QStringLiteral("logout"), SchoolSimProcess::fixedParameters()).envelope()), 401);
    EXPECT_TRUE(sim().isRunning());
}

TEST_F(SchoolSimApiTest, PagesStayInsideTheirFolder)
{
    EXPECT_EQ(sim().get(QStringLiteral("pages/home.html")).httpStatus, 200);
    // The empty path is served too.
    EXPECT_EQ(sim().get(QStringLiteral("")).httpStatus, 200);
    // Missing files, encoded dot-dot segments, the bare folder and a doubled slash must all get
    // 404.
    for (const char *path : {"pages/missing.html", "pages/%2e%2e/main.cpp", "pages/..%2fmain.cpp",
             "pages/%2e%2e/data/default.json", "pages/", "pages//etc/passwd"})
        EXPECT_EQ(sim().get(QLatin1String(path)).httpStatus, 404) << path;
}

// Expects exactly three entries, so the log must hold nothing from earlier tests when this one
// starts.
TEST_F(SchoolSimApiTest, RecordsRequestsInArrivalOrderUntilReset)
{
    const QString token = studentToken();
    // Lesson 1002 is checked only in the log; the answer is not inspected beyond call's HTTP 200
    // check.
    call(QStringLiteral("QJ/getToken"), {{"lessonId", "1002"}, {"uid", SchoolSimProcess::kStudentUserk}, {"role", "0"}},
        token);
    sim().get(QStringLiteral("pages/home.html?x=1"));

    const QList<SchoolSimProcess::Request> requests = sim().requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).method, QStringLiteral("POST"));
    EXPECT_EQ(requests.at(0).path, QStringLiteral("user/userLogin"));
    // Recorded parameters include fixed ones such as platform, and the sign-in carries no token.
    EXPECT_EQ(requests.at(0).parameters.value(QStringLiteral("loginName")), QStringLiteral("student1"));
    EXPECT_EQ(requests.at(0).parameters.value(QStringLiteral("platform")), QStringLiteral("2"));
    EXPECT_FALSE(requests.at(0).parameters.contains(QStringLiteral("token")));
    EXPECT_EQ(requests.at(1).path, QStringLiteral("QJ/getToken"));
    EXPECT_EQ(requests.at(1).parameters.value(QStringLiteral("token")), token);
    EXPECT_EQ(requests.at(1).parameters.value(QStringLiteral("lessonId")), QStringLiteral("1002"));
    EXPECT_EQ(requests.at(2).method, QStringLiteral("GET"));
    EXPECT_EQ(requests.at(2).path, QStringLiteral("pages/home.html"));
    // A GET's query string is recorded as parameters, separate from the path.
    EXPECT_EQ(requests.at(2).parameters.value(QStringLiteral("x")), QStringLiteral("1"));

    // reset must succeed and empty the log.
    ASSERT_TRUE(sim().reset());
    EXPECT_TRUE(sim().requests().isEmpty());
}

TEST(SchoolSimStartTest, RefusesABrokenDataFileAndStartsWithAnotherOne)
{
    // ZUV_TEST_OUTPUT_DIR is a build-time macro naming the folder the data file is written to.
    const QString dir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    const QString broken = dir + QStringLiteral("/school-sim-broken.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The lesson's teacher, "ghost", is not among the accounts; start is expected to fail with
    // this file.
    file.write(R"({"accounts": [{"account": "a", "password": "p", "uid": 1, "userk": "k"}],
                  "lessons": [{"lessonId": "1", "roomid": "2", "channel_name": "c", "teacher": "ghost"}]})");
    file.close();
    // A private process, not the suite's shared server, so its options affect only this test.
    SchoolSimProcess sim;
    EXPECT_FALSE(sim.start({QStringLiteral("--data"), broken}));

    // The same object starts again, without --data and with a latest version of 2.0.0.
    ASSERT_TRUE(sim.start({QStringLiteral("--latest-version"), QStringLiteral("2.0.0")}));
    // The relay URL is a WebSocket address on the loopback interface.
    EXPECT_TRUE(sim.relayUrl().toString().startsWith(QLatin1String("ws://127.0.0.1:")));
    Parameters login = SchoolSimProcess::fixedParameters();
    login.insert(QStringLiteral("loginName"), QLatin1String(SchoolSimProcess::kStudentAccount));
    login.insert(QStringLiteral("passWord"), base64(QString::fromUtf8(SchoolSimProcess::kStudentPassword)));
    const QString token = sim.post(QStringLiteral("user/userLogin"), login)
                              .envelope()
                              .value(QLatin1String("data"))
                              .toObject()
                              .value(QLatin1String("token"))
                              .toString();
    const QJsonObject version =
        sim.post(QStringLiteral("QJ/versionUpdate"), SchoolSimProcess::fixedParameters(token)).envelope();
    // The client version in the fixed parameters is expected to count as older than 2.0.0, so an
    // update is offered.
    EXPECT_EQ(version.value(QLatin1String("data")).toObject().value(QLatin1String("updateStatus")), QJsonValue(true));
}

} // namespace
