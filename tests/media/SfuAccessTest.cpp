/*
 * Runs the school server and the SFU once for the whole suite and checks, over live Janus
 * sessions, which keys and requests its media gateway lets through. SetUpTestSuite fills the three
 * static members that every test shares; when the secret file variable is unset it leaves s_sim
 * null and SetUp then skips each test. Each test first gets fresh keys through a join room
 * (joinRoom, studentKey), then drives a JanusTestClient with them. participants asks through the
 * school's own client, because a participant's listing request is itself refused. Rooms 7101 and
 * 7102 stay in use by these tests alone.
 */
#include "JanusTestClient.h"
#include "MediaSchool.h"
#include "SfuKeys.h"
#include "support/RelayTestLink.h"
#include "support/SchoolSimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Error code every refused key or request must carry, read out of an answer by janusError.
constexpr int kUnauthorized = 403;
// Lessons of their own, so that other media tests running at the same time in the same SFU never
// meet these participants in a room.
constexpr const char *kLessonId = "7101";
constexpr const char *kOtherLessonId = "7102";
// The Janus room number equals the lesson id: the first test asserts that a join room for lesson
// "7101" names channel "7101", and then joins room 7101.
constexpr qint64 kRoom = 7101;
constexpr qint64 kOtherRoom = 7102;

// The school server of this run grants access to the SFU started beside it
// (tools/sfu/local-school-net.sh): its media gateway checks every key it hands out and passes
// only a participant's own requests on to Janus.
class SfuAccessTest : public ::testing::Test
{
protected:
    // What one join room hands the client: the channel name (the lesson id), the token that opens
    // a gateway session, and the token sent inside each videoroom join.
    struct ChannelKey
    {
        QString room;
        QString apiToken;
        QString roomToken;
    };

    // Any early return or failed ASSERT here leaves s_sim null, so SetUp skips the tests instead
    // of running them against a school that never started.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return;
        QString error;
        // The tests hold the SFU's own keys so that they can sign keys of their own, such as an
        // expired one, and read a room's real secret.
        s_keys = SfuKeys::fromSecretFile(qEnvironmentVariable("ZUV_SFU_SECRET_FILE"), &error);
        ASSERT_TRUE(s_keys) << qPrintable(error);
        // The school server takes the SFU's address and secret from the environment.
        s_dataDir = std::make_unique<QTemporaryDir>();
        // Both lessons are started so that the cross-room cases have a second room, kOtherRoom, to
        // try.
        s_sim = MediaSchool::start({QLatin1String(kLessonId), QLatin1String(kOtherLessonId)}, *s_dataDir);
        ASSERT_TRUE(s_sim);
    }
    // The school server is stopped before the temporary data directory it was started in is
    // removed.
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_keys.reset();
        s_dataDir.reset();
    }
    void SetUp() override
    {
        if (!s_sim)
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
    }

    // Signs in `account` and joins `lessonId`'s room the way the client does.
    static ChannelKey joinRoom(const char *account, const char *password, const char *userk, const char *lessonId)
    {
        // Each call is a new join room, so it hands out new tokens; the ban test relies on this to
        // get back in.
        const MediaSchool::Grant grant = MediaSchool::joinRoom(*s_sim, account, password, userk, lessonId);
        return {grant.channelName, grant.apiToken(), grant.roomToken()};
    }

    static ChannelKey studentKey(const char *lessonId = kLessonId)
    {
        return joinRoom(SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword,
            SchoolSimProcess::kStudentUserk, lessonId);
    }

    // Unlike the first test's join, this one names the participant id explicitly, and the gateway
    // checks that id against the key's uid.
    static QJsonObject joinAsPublisher(JanusTestClient &janus, qint64 room, qint64 id, const QString &roomToken)
    {
        return janus.videoRoom({{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("publisher")}, {QStringLiteral("room"), room},
            {QStringLiteral("id"), id}, {QStringLiteral("token"), roomToken}});
    }

    // Any other answer gives false, refusals included.
    static bool joined(const QJsonObject &answer)
    {
        return answer.value(QLatin1String("videoroom")).toString() == QLatin1String("joined");
    }
    // A refusal of the gateway, as Janus words its own.
    static int janusError(const QJsonObject &answer)
    {
        // An answer with no error object gives 0, so a successful answer never matches
        // kUnauthorized.
        return answer.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt();
    }

    // The participants the SFU lists in a room, as the school sees them.
    static QList<qint64> participants(qint64 room)
    {
        // When the school cannot open a handle the result is {-1}. Both the empty-list comparison
        // and the contains checks then fail instead of passing by accident.
        const auto school = JanusTestClient::school();
        if (!school->openVideoRoomHandle())
            return {-1};
        QList<qint64> ids;
        const QJsonObject answer = school->videoRoom(
            {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), room}});
        // A missing "participants" array gives an empty list. This is what a room that was never
        // made yields, as the check for room 777001 expects.
        for (const QJsonValue &participant : answer.value(QLatin1String("participants")).toArray())
            ids.append(participant.toObject().value(QLatin1String("id")).toInteger());
        return ids;
    }

    // Suite-wide state: set once in SetUpTestSuite, read by every test, released in
    // TearDownTestSuite.
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::optional<SfuKeys> s_keys;
    static inline std::unique_ptr<QTemporaryDir> s_dataDir;
};

TEST_F(SfuAccessTest, JoinRoomKeyAdmitsTheStudentToItsLessonsRoomUnderItsUid)
{
    const ChannelKey key = studentKey();
    ASSERT_EQ(key.room, QLatin1String(kLessonId));
    JanusTestClient janus(key.apiToken);
    ASSERT_TRUE(janus.isConnected()) << qPrintable(JanusTestClient::sfuUrl().toString());
    QJsonObject failure;
    // On failure the gateway's answer is written into `failure` and printed with the assertion.
    ASSERT_TRUE(janus.openVideoRoomHandle(&failure)) << QJsonDocument(failure).toJson().constData();

    // No id: the gateway gives the key's own.
    const QJsonObject answer = janus.videoRoom(
        {{QStringLiteral("request"), QStringLiteral("join")}, {QStringLiteral("ptype"), QStringLiteral("publisher")},
            {QStringLiteral("room"), kRoom}, {QStringLiteral("token"), key.roomToken}});
    // The join carries no "id", so the id checked two lines down is the one the gateway filled in
    // from the key.
    EXPECT_TRUE(joined(answer)) << QJsonDocument(answer).toJson().constData();
    EXPECT_EQ(answer.value(QLatin1String("room")).toInteger(), kRoom);
    EXPECT_EQ(answer.value(QLatin1String("id")).toInteger(), SchoolSimProcess::kStudentUid);

    // A second join room (another participant, the same lesson) finds the room made already.
    const ChannelKey again = joinRoom(SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword,
        SchoolSimProcess::kChatStudentUserk, kLessonId);
    EXPECT_EQ(again.room, QLatin1String(kLessonId));
    JanusTestClient other(again.apiToken);
    ASSERT_TRUE(other.openVideoRoomHandle());
    // The second participant gives its own uid explicitly, and that uid matches its key.
    const QJsonObject second = joinAsPublisher(other, kRoom, SchoolSimProcess::kChatStudentUid, again.roomToken);
    EXPECT_TRUE(joined(second));
    // Each is shown under the name the school knows, whatever it asked for.
    const QJsonArray publishers = second.value(QLatin1String("publishers")).toArray();
    // The first student only joined and did not publish, so the join answer lists no publishers.
    ASSERT_EQ(publishers.size(), 0) << "nobody publishes yet";
    const auto school = JanusTestClient::school();
    ASSERT_TRUE(school->openVideoRoomHandle());
    const QJsonObject listed = school->videoRoom(
        {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), kRoom}});
    // Display names are read from the school's listing. names.value gives an empty string for an
    // id that is absent, so a missing participant fails its comparison.
    QMap<qint64, QString> names;
    for (const QJsonValue &p : listed.value(QLatin1String("participants")).toArray())
        names.insert(p.toObject().value(QLatin1String("id")).toInteger(), p.toObject().value("display").toString());
    EXPECT_EQ(names.value(SchoolSimProcess::kStudentUid), QStringLiteral("李小明"));
    EXPECT_EQ(names.value(SchoolSimProcess::kChatStudentUid), QStringLiteral("王小红"));
}

TEST_F(SfuAccessTest, KeysTheSchoolDidNotIssueOrThatExpiredAreRefused)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Expiries are whole seconds: now + 600 is ten minutes ahead and now - 5 is five seconds gone.
    // nowMs - 10000 places the expired key's millisecond field ten seconds back.
    const qint64 now = nowMs / 1000;
    const quint64 uid = SchoolSimProcess::kStudentUid;
    // The four keys are signed with the wrong secret, validly signed but expired, a token for
    // Janus itself rather than a participant, and no key at all.
    const struct
    {
        const char *what;
        QString token;
    } cases[] = {
        {"forged", SfuKeys("not-the-secret").participantKey({kRoom, uid, now + 600, nowMs})},
        {"expired", s_keys->participantKey({kRoom, uid, now - 5, nowMs - 10000})},
        {"Janus's own API token", s_keys->apiToken(now + 600)},
        {"none", QString()},
    };
    for (const auto &c : cases) {
        JanusTestClient janus(c.token);
        // The connection itself is expected to succeed; the refusal must come when a handle is
        // opened. A dead SFU therefore fails here instead of passing as a refusal.
        ASSERT_TRUE(janus.isConnected());
        QJsonObject failure;
        EXPECT_FALSE(janus.openVideoRoomHandle(&failure)) << c.what;
        EXPECT_EQ(janusError(failure), kUnauthorized) << c.what << ": " << QJsonDocument(failure).toJson().constData();
    }
}

// Janus answers only the school: the key a participant holds opens nothing there.
TEST_F(SfuAccessTest, JanusItselfRefusesTheParticipantsKey)
{
    // A different port shows this client talks to Janus directly, not through the gateway.
    ASSERT_FALSE(JanusTestClient::janusUrl().isEmpty());
    EXPECT_NE(JanusTestClient::janusUrl().port(), JanusTestClient::sfuUrl().port());
    JanusTestClient janus(studentKey().apiToken, JanusTestClient::janusUrl());
    ASSERT_TRUE(janus.isConnected());
    QJsonObject failure;
    EXPECT_FALSE(janus.openVideoRoomHandle(&failure));
    EXPECT_EQ(janusError(failure), kUnauthorized) << QJsonDocument(failure).toJson().constData();
}

// A student's key is that student in that lesson's room: it cannot take another's place (not even
// before they come), nor enter the other lesson's room.
TEST_F(SfuAccessTest, AKeyJoinsOnlyItsOwnRoomAsItsOwnUid)
{
    const ChannelKey classmate = joinRoom(SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword,
        SchoolSimProcess::kChatStudentUserk, kLessonId);
    const ChannelKey otherLesson = studentKey(kOtherLessonId);
    // Every case uses a key that is valid in itself. The refusal must therefore come from the
    // room, the id or the role it asks for.
    const struct
    {
        const char *what;
        QString key;
        qint64 room;
        qint64 id;
        const char *ptype;
    } cases[] = {
        {"a classmate's uid", classmate.apiToken, kRoom, SchoolSimProcess::kStudentUid, "publisher"},
        {"the teacher's uid", classmate.apiToken, kRoom, SchoolSimProcess::kTeacherUid, "publisher"},
        {"another lesson's room", classmate.apiToken, otherLesson.room.toLongLong(), SchoolSimProcess::kChatStudentUid,
            "publisher"},
        {"another lesson's room, watching", classmate.apiToken, otherLesson.room.toLongLong(), 0, "subscriber"},
        {"this room with the other lesson's key", otherLesson.apiToken, kRoom, SchoolSimProcess::kStudentUid,
            "publisher"},
    };
    for (const auto &c : cases) {
        JanusTestClient janus(c.key);
        // The handle opens in every case, so the 403 checked below comes from the join request
        // alone.
        ASSERT_TRUE(janus.openVideoRoomHandle()) << c.what;
        QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QLatin1String(c.ptype)}, {QStringLiteral("room"), c.room},
            {QStringLiteral("token"), c.key}};
        // An id of 0 marks the watching case. A subscriber names a feed to watch, here the
        // teacher's uid, instead of an id of its own.
        if (c.id != 0)
            join.insert(QStringLiteral("id"), c.id);
        else
            join.insert(QStringLiteral("feed"), SchoolSimProcess::kTeacherUid);
        const QJsonObject answer = janus.videoRoom(join);
        EXPECT_FALSE(joined(answer)) << c.what;
        EXPECT_EQ(janusError(answer), kUnauthorized) << c.what << ": " << QJsonDocument(answer).toJson().constData();
    }
    // Nobody took student1's place: its own key still joins under its uid.
    const ChannelKey own = studentKey();
    JanusTestClient student(own.apiToken);
    ASSERT_TRUE(student.openVideoRoomHandle());
    EXPECT_TRUE(joined(joinAsPublisher(student, kRoom, SchoolSimProcess::kStudentUid, own.roomToken)));
}

// Reading or changing rooms and other people is the school's: every such request of a participant
// is refused, whatever it holds (even the room's real secret).
TEST_F(SfuAccessTest, ParticipantsCannotListMakeKickModerateRecordOrForward)
{
    const ChannelKey key = studentKey();
    JanusTestClient student(key.apiToken);
    ASSERT_TRUE(student.openVideoRoomHandle());
    // The student is joined first, so every refusal below is given to a participant that is
    // already in the room.
    ASSERT_TRUE(joined(joinAsPublisher(student, kRoom, SchoolSimProcess::kStudentUid, key.roomToken)));
    const qint64 otherRoom = kOtherRoom;
    // With the room's real secret in the bodies, a refusal cannot be put down to a wrong secret.
    const QString secret = s_keys->roomSecret(kRoom);
    // The bodies cover listing and existence checks (the other room included) and creating a room
    // with signed tokens off. They also cover destroying, editing, kicking, moderating, recording
    // and forwarding with the real secret, and reconfiguring the student's own handle to record to
    // a file or to show another display name.
    const QList<QJsonObject> bodies {
        {{"request", "list"}},
        {{"request", "listparticipants"}, {"room", kRoom}},
        {{"request", "listparticipants"}, {"room", otherRoom}},
        {{"request", "exists"}, {"room", otherRoom}},
        {{"request", "create"}, {"room", 777001}, {"signed_tokens", false}},
        {{"request", "destroy"}, {"room", kRoom}, {"secret", secret}},
        {{"request", "edit"}, {"room", kRoom}, {"secret", secret}, {"new_description", "mine"}},
        {{"request", "kick"}, {"room", kRoom}, {"secret", secret}, {"id", SchoolSimProcess::kTeacherUid}},
        {{"request", "moderate"}, {"room", kRoom}, {"secret", secret}, {"id", SchoolSimProcess::kTeacherUid},
            {"mid", "0"}, {"mute", true}},
        {{"request", "enable_recording"}, {"room", kRoom}, {"secret", secret}, {"record", true}},
        {{"request", "rtp_forward"}, {"room", kRoom}, {"secret", secret},
            {"publisher_id", SchoolSimProcess::kStudentUid}, {"host", "127.0.0.1"}, {"audio_port", 5002}},
        {{"request", "configure"}, {"record", true}, {"filename", "/tmp/zuv-recording"}},
        {{"request", "configure"}, {"display", "张老师"}},
    };
    for (const QJsonObject &body : bodies) {
        // The compact JSON of each body labels its failure.
        const QByteArray what = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const QJsonObject answer = student.videoRoom(body);
        EXPECT_EQ(janusError(answer), kUnauthorized)
            << what.constData() << ": " << QJsonDocument(answer).toJson().constData();
    }
    // Other core requests, and sessions that are not its own.
    EXPECT_EQ(janusError(student.request({{"janus", "info"}})), 453);
    EXPECT_EQ(janusError(student.request({{"janus", "claim"}, {"session_id", student.session()}})), 453);
    const auto school = JanusTestClient::school();
    ASSERT_TRUE(school->openVideoRoomHandle());
    // The student's client sends the school's session id, that is, a session that is not its own.
    EXPECT_EQ(janusError(student.request({{"janus", "destroy"}, {"session_id", school->session()}})), 458);
    // This confirms that the refused create really made no room.
    EXPECT_EQ(participants(777001), QList<qint64> {}) << "no room was made";
    // The refusals did not cost the student its place in the room.
    EXPECT_TRUE(participants(kRoom).contains(SchoolSimProcess::kStudentUid));
}

// A ban through the relay ends the student's media at once: the others see it leave, its key is
// refused from then on, and only a new join room lets it back.
TEST_F(SfuAccessTest, ABanEndsTheStudentsMediaAndRefusesItsKey)
{
    const ChannelKey key = studentKey();
    // The teacher joins as a second participant who watches for the student's departure.
    const ChannelKey teacherKey = joinRoom("teacher1", "teacher123", "tea20001", kLessonId);
    JanusTestClient teacher(teacherKey.apiToken);
    ASSERT_TRUE(teacher.openVideoRoomHandle());
    ASSERT_TRUE(joined(joinAsPublisher(teacher, kRoom, SchoolSimProcess::kTeacherUid, teacherKey.roomToken)));
    JanusTestClient student(key.apiToken);
    ASSERT_TRUE(student.openVideoRoomHandle());
    ASSERT_TRUE(joined(joinAsPublisher(student, kRoom, SchoolSimProcess::kStudentUid, key.roomToken)));
    ASSERT_TRUE(participants(kRoom).contains(SchoolSimProcess::kStudentUid));

    // The ban goes through the relay's control interface, authorised by the control token of the
    // running school server.
    RelayTestLink control(s_sim->relayUrl());
    const QJsonObject banned = control.request({{"op", "control.ban"}, {"controlToken", s_sim->relayControlToken()},
        {"account", SchoolSimProcess::kStudentAccount}});
    ASSERT_TRUE(RelayTestLink::isOk(banned)) << QJsonDocument(banned).toJson().constData();
    EXPECT_EQ(banned.value(QLatin1String("media")).toInt(), 1);

    // qWaitFor keeps processing events for up to 5000 ms, until the student's connection is
    // closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !student.isConnected(); }, 5000)) << "the gateway ended the connection";
    EXPECT_TRUE(teacher.waitForEvent(
        [](const QJsonObject &m) {
            const QJsonObject data = m.value(QLatin1String("plugindata")).toObject().value("data").toObject();
            return data.value(QLatin1String("leaving")).toInteger() == SchoolSimProcess::kStudentUid;
        },
        5000))
        << "the teacher saw the student leave";
    EXPECT_FALSE(participants(kRoom).contains(SchoolSimProcess::kStudentUid));

    // The key from before the ban is refused even when it opens a new connection.
    JanusTestClient again(key.apiToken);
    QJsonObject failure;
    EXPECT_FALSE(again.openVideoRoomHandle(&failure)) << "the same key after the ban";
    EXPECT_EQ(janusError(failure), kUnauthorized);

    // A new join room gives new tokens, and these are admitted again under the same uid.
    const ChannelKey fresh = studentKey();
    JanusTestClient back(fresh.apiToken);
    ASSERT_TRUE(back.openVideoRoomHandle()) << "a new join room";
    EXPECT_TRUE(joined(joinAsPublisher(back, kRoom, SchoolSimProcess::kStudentUid, fresh.roomToken)));
}

} // namespace
