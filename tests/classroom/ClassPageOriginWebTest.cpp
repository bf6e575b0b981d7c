// The class room's course page over the real relay: a classmate on the same channel sees what the
// student's client relays, and the teacher's page turns come back through the relay's control
// operation. What the course page's own documents post reaches the class; documents of other
// origins get no session and no handlers, and oversized or flooding posts leave the link working.
#include "RoomScreenFixture.h"

#include "classroom/ZUVRoomPageBridge.h"
#include "foundation/ZUVUser.h"
#include "platform/json/ZUVJsonMapper.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "platform/web/ZUVWebView.h"
#include "support/ConsoleCapture.h"
#include "support/ForeignOriginPage.h"
#include "support/PageEvaluation.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QWebSocket>

#include <iostream>

using namespace RoomScreen;
using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

namespace {

// Builds the compact JSON text of a page turn: a "ppt" operation whose parameters say "goPage" and
// carry the page as a string, so pageTurn("3") yields opParam1.opParam2 == "3", the field
// Classmate reads back.
QString pageTurn(const QString &page)
{
    const QJsonObject parameters {{"opType2", "goPage"}, {"opParam2", page}, {"uID", 0}};
    const QJsonObject message {{"opVersion", "1.0"}, {"platform", "Win"}, {"opType1", "ppt"}, {"opParam1", parameters}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// A classmate's client on the class's channel: keeps the page turns the student's client relays.
class Classmate
{
public:
    // Logs in with the room's uid and signaling key and joins the class channel at once; the mutex
    // and atomic let received() and loggedIn() be read while the client's callbacks write them.
    Classmate(const QUrl &relay, const QJsonObject &room, const QString &studentAccount)
        : m_client(QStringLiteral("app"), relay)
    {
        m_client.setOnMessageChannelReceive(
            [this, studentAccount](const QString &, const QString &from, quint32, const QString &text) {
                // Only the student's account counts, so the teacher's own turns on the same
                // channel never land in received().
                if (from != studentAccount)
                    return;
                // Text that is not JSON, or lacks opParam1.opParam2, still appends an entry, an
                // empty string, because the missing values convert to empty objects and strings.
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                QMutexLocker locker(&m_mutex);
                m_received.append(message.value("opParam1").toObject().value("opParam2").toString());
            });
        m_client.setOnLoginSuccess([this](quint32, int) { m_loggedIn.storeRelease(1); });
        const QString account = room.value("uid").toString();
        m_client.login(QStringLiteral("app"), account, room.value("signaling_key").toString(), 0, QString(), 30, 5);
        m_client.channelJoin(room.value("channel_name").toString());
    }

    bool loggedIn() const { return m_loggedIn.loadAcquire() == 1; }
    QStringList received() const
    {
        QMutexLocker locker(&m_mutex);
        return m_received;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_received;
    QAtomicInt m_loggedIn;
    ZUVRelaySignalingClient m_client;
};

// The teacher, through the relay's control operation, which speaks for any account.
class Teacher
{
public:
    // Opens a raw WebSocket to the relay and counts every text frame that comes back as one
    // answer; turnPage compares against that count.
    Teacher(const QUrl &relay, const QString &controlToken, const QString &account, const QString &channel)
        : m_controlToken(controlToken)
        , m_account(account)
        , m_channel(channel)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &) { ++m_answers; });
        m_socket.open(relay);
    }

    // Returns false if the socket is not connected within waitUntil's wait. Otherwise it sends one
    // control.send frame whose seq is one past the answers seen so far, and waits for any further
    // answer. The answer's content is not checked, so true means the relay replied, not that a
    // student received the turn.
    bool turnPage(const QString &page)
    {
        if (!waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }))
            return false;
        const int answered = m_answers;
        const QJsonObject frame {{"op", "control.send"}, {"seq", answered + 1}, {"controlToken", m_controlToken},
            {"service", "signaling"}, {"as", m_account}, {"channel", m_channel}, {"text", pageTurn(page)}};
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        return waitUntil([&] { return m_answers > answered; });
    }

private:
    QWebSocket m_socket;
    int m_answers = 0;
    QString m_controlToken;
    QString m_account;
    QString m_channel;
};

class ClassPageOrigin : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        // The relay address and class-line type 1 are set before any room opens; the old type is
        // kept in m_classLine, and TearDown restores both.
        qputenv("ZUV_RELAY_URL", s_sim->relayUrl().toString().toUtf8());
        m_classLine = ZUVUser::getUserInfo()->qjType();
        ZUVUser::getUserInfo()->setQjType(1);
        manager()->setSignalingClientFactory(nullptr); // the real relay client
        // Signs in both the student and the classmate; an empty answer fails setup. The student's
        // answer becomes the shared room, and its uid is the sender Classmate keeps.
        m_room = s_sim->signInAndJoinRoom(QString::fromLatin1(SchoolSimProcess::kStudentAccount),
            QString::fromLatin1(SchoolSimProcess::kStudentPassword),
            QString::fromLatin1(SchoolSimProcess::kStudentUserk));
        ASSERT_FALSE(m_room.isEmpty());
        const QJsonObject classmateRoom =
            s_sim->signInAndJoinRoom(QString::fromLatin1(SchoolSimProcess::kChatStudentAccount),
                QString::fromUtf8(SchoolSimProcess::kChatStudentPassword),
                QString::fromLatin1(SchoolSimProcess::kChatStudentUserk));
        ASSERT_FALSE(classmateRoom.isEmpty());
        // The student's room JSON goes into the shared manager, which is where the room the test
        // opens gets its channel and keys.
        ZUVRoomManager::shareManager().setRoom(
            std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(m_room)));
        m_classmate = std::make_unique<Classmate>(s_sim->relayUrl(), classmateRoom, m_room.value("uid").toString());
        m_teacher = std::make_unique<Teacher>(s_sim->relayUrl(), s_sim->relayControlToken(),
            QString::number(SchoolSimProcess::kTeacherUid), m_room.value("channel_name").toString());
    }

    void TearDown() override
    {
        // The base teardown runs while the classmate and teacher still exist; only then are they
        // destroyed and the user and environment restored.
        PagesFixture::TearDown();
        m_classmate.reset();
        m_teacher.reset();
        ZUVUser::getUserInfo()->setQjType(m_classLine);
        qunsetenv("ZUV_RELAY_URL");
    }

    // The class room with its course page loaded and the student's class line up: the teacher's
    // page turn moves the page.
    ZUVWebView *openCoursePage()
    {
        ZUVRoomViewController *screen = openRoom();
        ZUVWebView *course = screen->courseWebView();
        EXPECT_TRUE(
            waitUntil([&] { return evaluate(course, QStringLiteral("typeof course !== 'undefined'")).toBool(); }));
        EXPECT_TRUE(waitUntil([&] { return m_classmate->loggedIn(); }));
        EXPECT_TRUE(teacherTurnsTo(course, 2)) << "the class line before anything else";
        return course;
    }

    // The teacher turns to `page`, again every two seconds while the student's line comes up.
    bool teacherTurnsTo(ZUVWebView *course, int page)
    {
        // Retries for up to 60 s. Each attempt sends a turn and gives the page 2 s to show it, so
        // a turn lost while the student's line is still coming up is simply sent again; a failed
        // send counts as one more try.
        return waitUntil(
            [&] {
                if (!m_teacher->turnPage(QString::number(page)))
                    return false;
                return waitUntil([&] { return evaluate(course, QStringLiteral("course.page")).toInt() == page; }, 2000);
            },
            60000);
    }

    // Ending the script with "; true" makes every post evaluate to a plain boolean, whatever its
    // last statement returns.
    static void post(ZUVWebView *course, const QString &script) { evaluate(course, script + QStringLiteral("; true")); }

    qint64 m_classLine = 0;
    QJsonObject m_room;
    std::unique_ptr<Classmate> m_classmate;
    std::unique_ptr<Teacher> m_teacher;
};

TEST_F(ClassPageOrigin, TheCoursePagesOwnFrameHasTheSessionAndItsPageTurnsReachTheClass)
{
    ZUVWebView *course = openCoursePage();
    // The checker iframe is the course's own document; its first cookies must carry the signed-in
    // user's token, showing that the frame received the session.
    const QString frame = QStringLiteral("document.getElementById('checker').contentWindow");
    EXPECT_EQ(evaluate(course, frame + QStringLiteral(".readCookies(") + frame + QStringLiteral(".firstCookies).token"))
                  .toString(),
        ZUVUser::getToken());
    // A post from that frame through TesmoraCallTrans must reach the classmate as page "4".
    post(course, frame + QStringLiteral(".webkit.messageHandlers.TesmoraCallTrans.postMessage('4')"));
    ASSERT_TRUE(waitUntil([&] { return m_classmate->received().contains(QStringLiteral("4")); }));
}

class CourseForeignOrigin : public ClassPageOrigin, public ::testing::WithParamInterface<ForeignOriginCase>
{ };

TEST_P(CourseForeignOrigin, GetsNeitherTheSessionNorTheHandlersAndSendsNothingToTheClass)
{
    const std::unique_ptr<ForeignOriginPage> foreign = ForeignOriginPage::serve(
        GetParam(), {ZUVRoomPageBridge::kCallTransHandler, ZUVRoomPageBridge::kCallMethodHandler});
    // When the case's address cannot be bound on this machine, the case is skipped rather than
    // failed.
    if (!foreign)
        GTEST_SKIP() << GetParam().address << " cannot be bound here";
    ZUVWebView *course = openCoursePage();
    ConsoleCapture console; // after the class room has set up its log
    EXPECT_TRUE(foreign->showIn(course, console));
    // Besides the checks in expectNothingOfTheSchool, the classmate must have received nothing at
    // all from the foreign document.
    foreign->expectNothingOfTheSchool();
    EXPECT_EQ(m_classmate->received(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Origins, CourseForeignOrigin, foreignOriginCases(), foreignOriginCaseName);

TEST_F(ClassPageOrigin, AHugePostAndAFloodOfPostsLeaveTheClassLineWorking)
{
    ZUVWebView *course = openCoursePage();
    ConsoleCapture console; // after the class room has set up its log

    // A post of two million characters is expected to be refused with exactly one "refused"
    // console line and not relayed. The small post after it must still arrive, and it must be the
    // only one: received() equals ["5"].
    post(course, QStringLiteral("window.webkit.messageHandlers.TesmoraCallTrans.postMessage('7'.repeat(2000000))"));
    post(course, QStringLiteral("window.webkit.messageHandlers.TesmoraCallTrans.postMessage('5')"));
    ASSERT_TRUE(waitUntil([&] { return m_classmate->received().contains(QStringLiteral("5")); }))
        << "the student's page turn after the huge post";
    EXPECT_EQ(m_classmate->received(), QStringList {QStringLiteral("5")});
    EXPECT_EQ(console.lines().filter(QStringLiteral("refused")).size(), 1);
    // Besides the student's posts, the teacher's turns must still move the page after the refused
    // post.
    ASSERT_TRUE(teacherTurnsTo(course, 3)) << "the teacher's page turn after the huge post";

    QElapsedTimer clock;
    clock.start();
    // Ten thousand posts through TesmoraCallMethod, cycling pages "1" to "5"; the bridge is
    // expected to drop some and log lines containing "a second".
    post(course,
        QStringLiteral("for (var i = 0; i < 10000; ++i)"
                       " window.webkit.messageHandlers.TesmoraCallMethod.postMessage(String(i % 5 + 1))"));
    ASSERT_TRUE(waitUntil([&] { return !console.lines().filter(QStringLiteral("a second")).isEmpty(); }));
    ASSERT_TRUE(teacherTurnsTo(course, 4)) << "the teacher's page turn after the flood";
    // Whatever of the flood was still on its way has arrived by the time the teacher's turn did.
    const double seconds = clock.elapsed() / 1000.0;
    // One is subtracted for the earlier "5". The bound allows kMaxRelayedPerSecond for each
    // elapsed second plus two seconds of slack: after 3.0 s, up to five times that limit.
    const qsizetype relayed = m_classmate->received().size() - 1;
    std::cout << "10,000 posts: " << relayed << " relayed in " << seconds << " s\n";
    EXPECT_GT(relayed, 0);
    EXPECT_LE(relayed, ZUVRoomPageBridge::kMaxRelayedPerSecond * (seconds + 2));
    // At most one drop line for each second of the flood, plus the same two seconds of slack.
    EXPECT_LE(console.lines().filter(QStringLiteral("a second")).size(), seconds + 2) << "lines about the drops";
}

} // namespace
