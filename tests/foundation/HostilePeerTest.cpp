// The API layer against school servers that answer badly: oversized, drip-fed, redirected or
// deeply nested answers, and the bounds that keep the client and its log usable.
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVHTTPHelper.h"
#include "foundation/ZUVLogLine.h"
#include "foundation/ZUVLogMasking.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "support/HostileHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects what the login callback reported: called tells whether it ran at all, and user stays
// null when no answer envelope was read.
struct SignInOutcome
{
    bool called = false;
    bool success = false;
    std::shared_ptr<ZUVUserModel> user;
};

class HostilePeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        // The API layer reaches this local server through the ZUV_API_BASE_URL environment
        // variable, which holds the server's base URL.
        qputenv("ZUV_API_BASE_URL", m_server.baseUrl().toString().toUtf8());
        // Tests may shorten the transfer timeout on the shared service; both SetUp and TearDown
        // restore the default so one test's value never reaches the next.
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        // Logging into a temporary folder means the size and content checks see only this test's
        // lines.
        ZUVWrite::setupFilePath(m_logFolder.path(), QStringLiteral("log.txt"));
    }
    void TearDown() override
    {
        ZUVRequestService::sharedInstance().setTransferTimeout(ZUVRequestService::kTransferTimeoutMs);
        qunsetenv("ZUV_API_BASE_URL");
    }

    // Signs in with fixed credentials and runs the event loop until the callback fires or
    // timeoutMs passes; on timeout the failure is recorded and an outcome with called false is
    // returned.
    static SignInOutcome signIn(int timeoutMs = 5000)
    {
        SignInOutcome outcome;
        ZUVAPIService::login(QStringLiteral("student1"), QStringLiteral("123456"), false,
            [&outcome](bool success, std::shared_ptr<ZUVUserModel> user) {
                // The callback captures outcome by reference, so it must run before signIn
                // returns; qWaitFor keeps the event loop turning until it does.
                outcome = {true, success, user};
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.called; }, timeoutMs)) << "no completion";
        return outcome;
    }

    // QFileInfo reports 0 for a log file that does not exist.
    static qint64 logSize() { return QFileInfo(ZUVWrite::filePath()).size(); }
    static QByteArray logContents()
    {
        QFile file(ZUVWrite::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    HostileHttpServer m_server;
    QTemporaryDir m_logFolder;
};

} // namespace

TEST_F(HostilePeer, OversizedAnswersAreAbortedAsTransportErrors)
{
    // Covers both an answer whose length is declared up front and a chunked one, whose length is
    // known only as it arrives.
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "chunked");
        m_server.answerOversized(50 * 1024 * 1024, declared);
        QElapsedTimer clock;
        clock.start();
        const SignInOutcome outcome = signIn();
        // Finishing within 3 seconds shows the download was aborted early rather than read to its
        // 50 MB end.
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_FALSE(outcome.success);
        // A null user marks a transport error, whereas a read envelope yields a user, as in the
        // large but bounded case below.
        EXPECT_FALSE(outcome.user) << "a transport error, not an answer";
        EXPECT_LT(logSize(), 64 * 1024) << "the answer is not logged";
    }
    // a bound that ordinary answers stay far below
    m_server.answerEnvelope(R"({"state": -1, "message": ")" + QByteArray(100 * 1024, 'x') + R"("})");
    // A 100 KB message is still read as an envelope, and its state of -1 comes through.
    const SignInOutcome large = signIn();
    ASSERT_TRUE(large.user);
    EXPECT_EQ(large.user->state(), -1);
}

TEST_F(HostilePeer, DripFedAnswerEndsAtTheDeadlineAsTheTimeOut)
{
    // With a one-second deadline the elapsed time must land between 0.9 and 3 seconds: the request
    // ends at the deadline, not at once and not when the drip ends.
    ZUVRequestService::sharedInstance().setTransferTimeout(1000);
    m_server.answerDripFed(100); // each byte would restart a mere inactivity time-out
    QElapsedTimer clock;
    clock.start();
    const SignInOutcome outcome = signIn(5000);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(outcome.success);
    // A timeout yields a user model carrying kTimeoutState and timeoutMessage, unlike the
    // oversized case, so callers can tell the two failures apart.
    ASSERT_TRUE(outcome.user);
    EXPECT_EQ(outcome.user->state(), ZUVHTTPHelper::kTimeoutState);
    EXPECT_EQ(outcome.user->message(), ZUVHTTPHelper::timeoutMessage());
}

TEST_F(HostilePeer, RedirectsAreFollowedWithinTheOriginOnly)
{
    HostileHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.answerEnvelope(R"({"state": 1, "data": {"token": "t"}})");
    // Every redirect status, including 303, which turns a POST into a GET, is refused when the
    // target is on another port.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        m_server.answerRedirect(elsewhere.baseUrl().resolved(QUrl(QStringLiteral("user/userLogin"))), status);
        const SignInOutcome outcome = signIn();
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.user);
        // The other server saw no request, so the login form with its password never left the
        // origin.
        EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the other port got a request";
    }

    // the same origin: followed, with the form sent again
    const int before = m_server.requests().size();
    // This raw redirect answers only the next request; the request that follows it gets the
    // envelope.
    m_server.answerNextRaw("HTTP/1.1 307 Moved\r\nLocation: /user/other\r\nContent-Length: 0\r\n\r\n");
    m_server.answerEnvelope(R"({"state": 1, "data": {"token": "t", "name": "n"}})");
    const SignInOutcome followed = signIn();
    EXPECT_TRUE(followed.success);
    const auto requests = m_server.requests().mid(before);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).path, QByteArray("/user/other"));
    // A 307 redirect sends the body again unchanged, so the second request still carries
    // loginName.
    EXPECT_TRUE(requests.at(1).body.contains("loginName=student1"));
    // The successful sign-in stored user data; clearing it keeps that data out of later tests.
    ZUVUser::clearUserAllInfo();
}

TEST_F(HostilePeer, AnswerLogEntriesAreBoundedWhateverTheirShape)
{
    // Two shapes that could make a log entry huge: 1000 nested arrays in about 2 KB, and an object
    // with 8000 text members.
    QByteArray nested = R"({"state": -1, "message": "m", "data": )";
    nested += QByteArray(1000, '[') + QByteArray(1000, ']') + "}";
    QByteArray wide = R"({"state": -1, "data": {)";
    for (int i = 0; i < 8000; ++i)
        wide += (i ? "," : "") + QByteArray("\"member") + QByteArray::number(i) + "\": \"some text\"";
    wide += "}}";
    const struct
    {
        const char *name;
        QByteArray answer;
    } cases[] = {{"2 KB nested 1000 deep", nested}, {"8000 text members", wide}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.answerEnvelope(c.answer);
        qint64 beforeAnswer = -1;
        SignInOutcome outcome;
        ZUVAPIService::login(QStringLiteral("student1"), QStringLiteral("123456"), false,
            [&outcome](bool success, std::shared_ptr<ZUVUserModel> user) {
                outcome = {true, success, user};
            });
        // The size is read right after login starts, when the request line is already written, so
        // the later slice holds only the answer's entry.
        beforeAnswer = logSize(); // the request line is written when the request goes out
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.called; }, 5000));
        ASSERT_TRUE(outcome.user);
        EXPECT_EQ(outcome.user->state(), -1) << "the envelope is still read";
        const QByteArray added = logContents().mid(beforeAnswer);
        // one entry: the line bound plus its line end; the marker's "…" is three bytes in UTF-8
        EXPECT_LE(added.size(), ZUVLogLine::kMaxChars + 1 + 2);
        // The presence of the marker text shows the entry was cut, not that the answer happened to
        // be short.
        EXPECT_TRUE(QString::fromUtf8(added).contains(QStringLiteral("characters left out]")));
    }
}

TEST_F(HostilePeer, GetErrorsLogTheAddressWithoutItsQuery)
{
    // Saving the token makes the GET carry it in its query.
    ZUVUser::saveToken(QStringLiteral("secret-token-4711"));
    m_server.answer(404, "<html>not here</html>", "text/html");
    bool failed = false;
    ZUVNetworkError error;
    ZUVHTTPHelper::sharedInstance().url<ZUVBaseModel>(
        m_server.baseUrl().toString() + QStringLiteral("some/page"),
        QVariantMap {{QStringLiteral("lessonId"), QStringLiteral("1001")}}, ZUVRequestService::Get, true,
        [](std::shared_ptr<ZUVBaseModel>) {},
        [&](const ZUVNetworkError &e) {
            failed = true;
            error = e;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, 5000));
    ASSERT_EQ(m_server.requests().size(), 1);
    // The query reaches the server, but the error description and the log show only the path, so
    // the token appears in neither.
    EXPECT_TRUE(m_server.requests().constFirst().path.contains("token=secret-token-4711")) << "sent as asked";
    EXPECT_TRUE(error.description.contains(QStringLiteral("/some/page"))) << error.description.toStdString();
    EXPECT_FALSE(error.description.contains(QStringLiteral("secret-token-4711"))) << error.description.toStdString();
    EXPECT_FALSE(logContents().contains("secret-token-4711"));
    ZUVUser::clearUserAllInfo();
}

TEST_F(HostilePeer, ReplacingTheNetworkManagerCancelsRatherThanTimesOut)
{
    // The server takes the request and never replies, so only a cancel can end it before the
    // deadline.
    m_server.answerNever();
    bool answered = false;
    bool failed = false;
    ZUVNetworkError error;
    ZUVHTTPHelper::sharedInstance().url<ZUVBaseModel>(
        m_server.baseUrl().toString() + QStringLiteral("logout"), std::nullopt, ZUVRequestService::Post, false,
        [&](std::shared_ptr<ZUVBaseModel>) { answered = true; },
        [&](const ZUVNetworkError &e) {
            failed = true;
            error = e;
        });
    // The wait lasts until the request has reached the server, so the manager is replaced while a
    // request is in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == 1; }, 5000));
    auto &service = ZUVRequestService::sharedInstance();
    // The new manager is parented to the service, which then owns it.
    service.setManager(new QNetworkAccessManager(&service));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed || answered; }, 3000));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(answered) << "reported as the time-out state";
    // timedOut stays false, so the cancel is reported apart from a deadline timeout, and replacing
    // the manager leaves the transfer timeout at its default.
    EXPECT_FALSE(error.timedOut);
    EXPECT_EQ(service.transferTimeout(), ZUVRequestService::kTransferTimeoutMs) << "the deadline stays";
}

TEST(LogMasking, MasksAtAnyDepthInTheLayoutOfIndentedJson)
{
    // The key set used for answers; the cases show token, channel_key and signaling_key being
    // masked.
    const QSet<QString> &keys = ZUVLogMasking::answerSecretKeys();
    const struct
    {
        const char *name;
        QByteArray answer;
        QByteArray shown; // as QJsonDocument would lay out the masked answer
    } cases[] = {
        {"flat", R"({"state": 1, "message": "ok"})", R"({"state": 1, "message": "ok"})"},
        {"token at depth", R"({"data": {"token": "abc", "rooms": [{"channel_key": "k", "n": 2}], "x": null}})",
            R"({"data": {"token": "******", "rooms": [{"channel_key": "******", "n": 2}], "x": null}})"},
        {"empty or null secrets stay", R"({"token": "", "yunXinToken": null, "signaling_key": {"a": 1}})",
            R"({"token": "", "yunXinToken": null, "signaling_key": "******"})"},
        {"empty containers", R"({"a": {}, "b": [], "c": [[], {}]})", R"({"a": {}, "b": [], "c": [[], {}]})"},
        {"escapes and text", R"({"s": "q\"b\\n\n\t\u0001 é 中 😀 </x>"})", R"({"s": "q\"b\\n\n\t\u0001 é 中 😀 </x>"})"},
        {"numbers", R"({"i": 10001, "n": -2, "f": 1.5, "g": 0.1, "e": 1e300, "b": true, "c": false})",
            R"({"i": 10001, "n": -2, "f": 1.5, "g": 0.1, "e": 1e300, "b": true, "c": false})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = QJsonDocument::fromJson(c.answer).object();
        ASSERT_FALSE(answer.isEmpty());
        // The expected text is the masked answer laid out by QJsonDocument in indented form, so
        // maskedText must match that layout exactly, including number forms and escapes.
        const QString expected = QString::fromUtf8(QJsonDocument::fromJson(c.shown).toJson(QJsonDocument::Indented));
        // A string secret becomes six asterisks at any depth, even inside arrays; an empty string
        // or a null stays as it is, and an object under a secret key is replaced whole.
        EXPECT_EQ(ZUVLogMasking::maskedText(answer, keys, ZUVLogLine::kMaxChars), expected);
    }
}

TEST(LogMasking, TakesLinearTimeOnManyTextMembers)
{
    // Writing every member back made this quadratic: 8,000 text members took 28 s.
    QJsonObject answer;
    // Builds 16001 members in all; the later bound of 1 << 30 characters keeps any cut from hiding
    // the last member.
    for (int i = 0; i < 8000; ++i) {
        answer.insert(QStringLiteral("member%1").arg(i), QStringLiteral("some text of the answer %1").arg(i));
        answer.insert(QStringLiteral("token%1").arg(i), QStringLiteral("t"));
    }
    answer.insert(QStringLiteral("token"), QStringLiteral("secret"));
    QElapsedTimer clock;
    clock.start();
    const QString text = ZUVLogMasking::maskedText(answer, ZUVLogMasking::answerSecretKeys(), 1 << 30);
    // Linear masking takes well under a second here (about one under the sanitizers on a busy
    // machine); the quadratic one took 28 s, so this bound keeps a wide margin on both sides.
    EXPECT_LT(clock.elapsed(), 5000);
    // Checking both the masked key and the last member shows the speed was not won by dropping
    // members.
    EXPECT_TRUE(text.contains(QStringLiteral("\"token\": \"******\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"member7999\": \"some text of the answer 7999\"")));
}

TEST(LogLine, LongLinesAreCutWithAMarkerSayingHowMuchWasLeftOut)
{
    // This emoji takes two UTF-16 units, so 100 of them make 200 units against a bound of 101, an
    // odd cut point that falls inside a pair.
    const QString emoji = QStringLiteral("😀");
    const struct
    {
        const char *name;
        QString line;
        qsizetype maxChars;
    } cases[] = {
        {"short", QStringLiteral("short line"), 100},
        {"exactly the bound", QString(100, u'a'), 100},
        {"one over", QString(101, u'a'), 100},
        {"far over", QString(200000, u'b'), ZUVLogLine::kMaxChars},
        {"surrogate pairs", emoji.repeated(100), 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The bound counts UTF-16 units, marker included, and a line at or under the bound comes
        // back unchanged.
        const QString shown = ZUVLogLine::bounded(c.line, c.maxChars);
        EXPECT_LE(shown.size(), c.maxChars);
        if (c.line.size() <= c.maxChars) {
            EXPECT_EQ(shown, c.line);
            continue;
        }
        // The kept prefix ends where " …[" begins; it must be a true prefix of the input, must not
        // end on a high surrogate, and the rest must equal cutMarker for the count left out.
        const qsizetype kept = shown.indexOf(QStringLiteral(" …["));
        ASSERT_GT(kept, 0);
        EXPECT_TRUE(c.line.startsWith(shown.left(kept)));
        EXPECT_FALSE(shown.at(kept - 1).isHighSurrogate()) << "a character cut in half";
        EXPECT_EQ(shown.mid(kept), ZUVLogLine::cutMarker(c.line.size() - kept));
    }
}

TEST(LogLine, DailyLogAndConsoleLinesAreBounded)
{
    QTemporaryDir folder;
    ZUVWrite::setupFilePath(folder.path(), QStringLiteral("log.txt"));
    const QString longLine = QStringLiteral("peer text ") + QString(100000, u'x');
    ZUVWrite::writeLog(longLine);
    QFile file(ZUVWrite::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    ASSERT_TRUE(written.endsWith(u'\n'));
    // Without its line feed the written line is exactly kMaxChars long, so a long line is filled
    // up to the bound rather than cut short of it.
    EXPECT_EQ(written.size() - 1, ZUVLogLine::kMaxChars);
    EXPECT_TRUE(written.contains(QStringLiteral("peer text xxx")));
    EXPECT_TRUE(written.contains(QStringLiteral("characters left out]\n")));

    // The recorder must capture nothing to convert to the plain function pointer QtMessageHandler,
    // so the list it fills is static.
    static QStringList console;
    const QtMessageHandler recorder = [](QtMsgType, const QMessageLogContext &, const QString &message) {
        console << message;
    };
    const QtMessageHandler original = qInstallMessageHandler(recorder);
    // With the recorder installed, boundConsoleLines makes qDebug and qWarning messages arrive
    // already bounded, while short ones pass through unchanged.
    ZUVLogLine::boundConsoleLines();
    qDebug().noquote() << longLine;
    qWarning().noquote() << QStringLiteral("short");
    // Restoring the original handler before the asserts keeps later tests' output away from the
    // recorder, even when an assertion returns early.
    qInstallMessageHandler(original);
    ASSERT_EQ(console.size(), 2);
    EXPECT_EQ(console.at(0), ZUVLogLine::bounded(longLine));
    EXPECT_EQ(console.at(1), QStringLiteral("short"));
}
