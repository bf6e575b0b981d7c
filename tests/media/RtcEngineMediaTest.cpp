/*
 * Runs the real-time engine against a live SFU and a simulated school server, and checks what it
 * delivers and reports in each class situation. EventRecorder is the engine's delegate and appends
 * every callback to lists, which the tests poll with QTest::qWaitFor. A child publisher process
 * plays the teacher: tests steer it with text commands and read its output lines back.
 * SetUpTestSuite starts one school server for all the lessons, SetUp builds the engine the way a
 * class does, and TearDown destroys it. Tests that need a broken link route only the engine
 * through a TcpForwarder by overriding ZUV_SFU_URL for their scope.
 */
#include "JanusTestClient.h"
#include "MediaSchool.h"
#include "RtcPublisherProcess.h"
#include "SfuKeys.h"
#include "TcpForwarder.h"
#include "support/ProcessHandles.h"
#include "support/SchoolSimProcess.h"

#include "foundation/ZUVConstants.h"
#include "platform/rtc/ZUVRtcEngine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr quint64 kStudentUid = SchoolSimProcess::kStudentUid;
constexpr quint64 kTeacherUid = SchoolSimProcess::kTeacherUid;
// Both timeouts are in milliseconds, as qWaitFor and waitForLine take them.
constexpr int kJoinTimeoutMs = 15000;
constexpr int kMediaTimeoutMs = 15000;
// Lessons of their own: media tests run side by side on one SFU, each test in its own room.
const char *const kLessons[] = {
    "7201", "7202", "7203", "7204", "7205", "7206", "7207", "7208", "7209", "7210", "7211", "7212"};

// Everything the engine tells its receiver, in order.
struct EventRecorder : ZUVRtcEngineDelegate
{
    // Each handler records its arguments and also bumps events, so a test can prove that nothing
    // of any kind arrived after some point by comparing events before and after a wait.
    void onFirstLocalVideoFrame(const QSize &, int) override { ++firstLocalFrames, ++events; }
    void onRemoteUserJoined(quint64 uid, int) override { joined.append(uid), ++events; }
    void onRemoteUserOffline(quint64 uid, int) override { offline.append(uid), ++events; }
    void onRemoteAudioMuted(bool muted, quint64 uid) override { audioMuted.append({uid, muted}), ++events; }
    void onRejoinedChannel(const QString &, quint64 uid, int) override { rejoined.append(uid), ++events; }
    void onAudioVolumeReport(const QList<ZUVRtcSpeakerVolume> &speakers, int total) override
    {
        volumes.append(speakers), totals.append(total), ++events;
    }
    void onNetworkQuality(quint64 uid, ZUVRtcQuality tx, ZUVRtcQuality rx) override
    {
        qualities.append({uid, tx, rx}), ++events;
    }
    void onConnectionBanned() override
    {
        // The counters are updated before whenBanned runs, so a hook that destroys the engine
        // still leaves banned at its final value.
        ++banned, ++events;
        if (whenBanned)
            whenBanned();
    }
    void onError(ZUVRtcError error, const QString &message) override
    {
        errors.append(error), errorMessages.append(message), ++events;
    }

    // The volume of `uid` in the latest report that has it.
    std::optional<int> latestVolume(quint64 uid) const
    {
        // Walks the reports from newest to oldest, so a later report that omits uid does not hide
        // an earlier one that had it: with reports [{teacher: 5}] then [{student: 3}],
        // latestVolume(teacher) is 5. Returns nullopt only when no report ever named uid.
        for (auto report = volumes.crbegin(); report != volumes.crend(); ++report) {
            for (const ZUVRtcSpeakerVolume &s : *report) {
                if (s.uid == uid)
                    return s.volume;
            }
        }
        return std::nullopt;
    }
    bool measuredQuality(quint64 uid) const
    {
        // True when any recorded sample for uid has its tx quality between Excellent and Down
        // inclusive, by the enum's order; the rx value is not examined.
        return std::any_of(qualities.cbegin(), qualities.cend(), [uid](const auto &q) {
            return std::get<0>(q) == uid && std::get<1>(q) >= ZUVRtcQuality::Excellent
                && std::get<1>(q) <= ZUVRtcQuality::Down;
        });
    }

    // Total number of delegate callbacks of every kind.
    int events = 0;
    int firstLocalFrames = 0;
    int banned = 0;
    QList<quint64> joined;
    QList<quint64> offline;
    // Pairs of (uid, muted) in arrival order.
    QList<QPair<quint64, bool>> audioMuted;
    QList<quint64> rejoined;
    // One entry per volume report, each holding the speakers that report named; totals holds that
    // report's total at the same index.
    QList<QList<ZUVRtcSpeakerVolume>> volumes;
    QList<int> totals;
    // Tuples of (uid, tx quality, rx quality) in arrival order.
    QList<std::tuple<quint64, ZUVRtcQuality, ZUVRtcQuality>> qualities;
    QList<ZUVRtcError> errors;
    QStringList errorMessages;
    // Optional hook run from inside onConnectionBanned; it stays empty unless a test sets it.
    std::function<void()> whenBanned;
};

// The engine in this process is a student of a lesson in the school server of this run (which
// makes the lesson's room on the SFU started beside it by tools/sfu/local-school-net.sh);
// tools/rtc-publisher plays the teacher.
class RtcEngineMediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // With no secret file s_sim stays empty, which makes SetUp skip each test instead of
        // failing it.
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return;
        // Exported before SetUp creates any engine.
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        QString error;
        // The keys are kept for the whole suite; their roomSecret signs the room destroy and kick
        // requests that tests send straight to the server.
        s_keys = SfuKeys::fromSecretFile(qEnvironmentVariable("ZUV_SFU_SECRET_FILE"), &error);
        ASSERT_TRUE(s_keys) << qPrintable(error);
        // Holds the school server's data; TearDownTestSuite resets it last, after the server that
        // writes to it has stopped.
        s_dataDir = std::make_unique<QTemporaryDir>();
        QStringList lessons;
        for (const char *id : kLessons)
            lessons.append(QLatin1String(id));
        // One school server serves every lesson in kLessons, so each test gets a room of its own
        // on the same SFU.
        s_sim = MediaSchool::start(lessons, *s_dataDir);
        ASSERT_TRUE(s_sim);
    }
    static void TearDownTestSuite()
    {
        // The order matters: the server stops before the directory it uses is deleted.
        s_sim.reset();
        s_keys.reset();
        s_dataDir.reset();
    }

    void SetUp() override
    {
        if (!s_sim)
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
        // An ASSERT inside the helper only returns from the helper, so the fatal failure has to be
        // checked here to stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(setUpEngineAsAClassDoes());
    }
    // Runs after every test, including tests that have already destroyed the engine themselves.
    void TearDown() override { ZUVRtcEngine::destroy(); }

    void setUpEngineAsAClassDoes()
    {
        // m_events becomes the delegate, so every callback from here on lands in the recorder.
        m_engine = ZUVRtcEngine::sharedEngine(QString::fromLatin1(kZUVRtcAppId), &m_events);
        ASSERT_NE(m_engine, nullptr);
        m_engine->setVideoProfile(38, false);
        m_engine->enableVideo();
        // The low stream's 320x180 set in the parameters below is the size the first test expects
        // before it asks for the high stream.
        m_engine->enableDualStreamMode(true);
        m_engine->setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType::Low);
        m_engine->setParameters(QStringLiteral(
            R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})"));
        m_engine->setChannelProfile(1);
        m_engine->setClientRole(1);
        // Volume reports every 200 ms; each one becomes one entry in m_events.volumes and
        // m_events.totals.
        m_engine->enableAudioVolumeIndication(200, 3);
        m_engine->startPreview();
        // One log per test, named after the test; the duplicate-join test reads it back to find
        // the refusal reason.
        m_logFile = QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-engine-%1.log").arg(testName());
        QFile::remove(m_logFile); // only this run's lines
        m_engine->setLogFile(m_logFile);
    }

    static QString testName()
    {
        // Used to give every log and picture file the name of the running test.
        return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    static MediaSchool::Grant studentGrant(const char *lessonId)
    {
        // The returned Grant carries the channel key, the channel name and the uid that
        // joinChannel needs.
        return MediaSchool::joinRoom(*s_sim, SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword,
            SchoolSimProcess::kStudentUserk, lessonId);
    }

    // Joins as the student and waits for the join's success.
    void joinAsStudent(const char *lessonId)
    {
        const MediaSchool::Grant grant = studentGrant(lessonId);
        // Later checks on joined and rejoined uids compare with kStudentUid, so the grant must
        // carry that uid.
        ASSERT_EQ(grant.uid, kStudentUid);
        std::optional<quint64> joinedAs;
        // The call only starts the join: it must return ZUVRtcOk, and success arrives later
        // through the callback, which sets joinedAs.
        ASSERT_EQ(m_engine->joinChannel(grant.channelKey, grant.channelName, QString(), grant.uid,
                      [&](const QString &, quint64 uid, int) { joinedAs = uid; }),
            ZUVRtcOk);
        // qWaitFor keeps the event loop running, which is what lets the engine deliver the
        // callback while the test waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return joinedAs.has_value(); }, kJoinTimeoutMs));
        EXPECT_EQ(*joinedAs, kStudentUid);
    }

    // The teacher joins the lesson's room through the school server and publishes the test devices.
    void startTeacher(const char *lessonId, bool reportVolumes = false)
    {
        // Builds the publisher's command line from the school server's address and the teacher's
        // account and lesson.
        QStringList arguments {QStringLiteral("--school"), s_sim->baseUrl().toString(), QStringLiteral("--account"),
            QStringLiteral("teacher1"), QStringLiteral("--userk"), QStringLiteral("tea20001"),
            QStringLiteral("--lesson"), QLatin1String(lessonId)};
        // With --volumes the publisher prints the "volume" lines that some tests match against the
        // student's uid.
        if (reportVolumes)
            arguments.append(QStringLiteral("--volumes"));
        arguments << QStringLiteral("--log")
                  << QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-teacher-%1.log").arg(testName());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The teacher's password reaches the publisher through its environment, not through its
        // arguments.
        environment.insert(QStringLiteral("ZUV_PASSWORD"), QStringLiteral("teacher123"));
        ASSERT_TRUE(m_teacher.start(arguments, environment));
        // Waits for the publisher's own "joined " line; on a timeout the message dumps every line
        // it printed.
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^joined ")), kJoinTimeoutMs), 0)
            << qPrintable(m_teacher.lines().join(QLatin1Char('\n')));
    }

    bool waitForTeacherJoined()
    {
        // Passes once onRemoteUserJoined has reported the teacher's uid.
        return QTest::qWaitFor([&] { return m_events.joined.contains(kTeacherUid); }, kMediaTimeoutMs);
    }

    // Shared by every test of the suite; set in SetUpTestSuite and reset in TearDownTestSuite.
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::optional<SfuKeys> s_keys;
    static inline std::unique_ptr<QTemporaryDir> s_dataDir;

    // The engine keeps a pointer to m_events as its delegate; TearDown destroys the engine before
    // the fixture and this member go away.
    EventRecorder m_events;
    ZUVRtcEngine *m_engine = nullptr;
    QString m_logFile;
    // Its destructor quits the publisher if it is still running.
    RtcPublisherProcess m_teacher;
};

TEST_F(RtcEngineMediaTest, ReceivesTheTeachersMovingPictureAndVoiceAndSeesTheTeacherLeave)
{
    ZUVVideoSurface teacherTile;
    ZUVVideoSurface ownTile;
    // Uid 0 is our own canvas; it is set up before the join so that the first local frames have
    // somewhere to go.
    m_engine->setupLocalVideo(ZUVRtcVideoCanvas {0, &ownTile, ZUVRtcRenderMode::Fit});
    // The teacher's canvas exists before the teacher joins, so the teacher's very first frame is
    // rendered.
    m_engine->setupRemoteVideo({kTeacherUid, &teacherTile, ZUVRtcRenderMode::Fit});
    // The student joins before the teacher starts, so the teacher's arrival is seen as a remote
    // join.
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[0]));
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[0]));
    ASSERT_TRUE(waitForTeacherJoined());
    // Exactly one join: the teacher's, once.
    EXPECT_EQ(m_events.joined, QList<quint64> {kTeacherUid});

    // The picture arrives as the low stream and moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherTile.hasFrame(); }, kMediaTimeoutMs));
    const QImage first = teacherTile.currentFrame();
    // The low stream comes first because setUpEngineAsAClassDoes made Low the default remote
    // stream type.
    EXPECT_EQ(first.size(), QSize(320, 180));
    // A moving picture: within 5 s the tile must show a frame that differs from the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacherTile.currentFrame() != first; }, 5000));
    // Saved to the test output directory.
    first.save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-teacher-low.png"));

    // Our own camera shows in our tile.
    EXPECT_TRUE(ownTile.hasFrame());
    // onFirstLocalVideoFrame must have fired at least once.
    EXPECT_GE(m_events.firstLocalFrames, 1);

    // The full stream after asking for it.
    m_engine->setRemoteVideoStream(kTeacherUid, ZUVRtcVideoStreamType::High);
    // 640x360 is the size expected once the high stream replaces the low one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacherTile.currentFrame().size() == QSize(640, 360); }, 10000));
    // Resizing before grabbing renders the tile at 480x320, the size of the saved picture.
    teacherTile.resize(480, 320);
    teacherTile.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-teacher-tile.png"));

    // The tone is heard; silence is reported as 0. With our own microphone muted, the total is
    // what the speaker plays: every participant mixed.
    m_engine->muteLocalAudioStream(true);
    // value_or(0) counts a teacher not yet reported as silent, so the wait keeps polling until a
    // positive volume comes in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.latestVolume(kTeacherUid).value_or(0) > 0; }, 10000));
    // value(size - 1) yields 0 while no report has arrived yet, so an empty list only means more
    // waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.totals.value(m_events.totals.size() - 1) > 0; }, 5000))
        << "the mixed playback stays silent";
    // After the publisher is told to go silent, the teacher's latest volume must drop to exactly
    // 0, not merely fall.
    m_teacher.send(QStringLiteral("silence"));
    // An optional with no value never equals 0, so a teacher who is absent from every report does
    // not pass this check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.latestVolume(kTeacherUid) == 0; }, 10000))
        << "last volume " << m_events.latestVolume(kTeacherUid).value_or(-1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.totals.last() == 0; }, 5000));

    // Loopback links are measured.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_events.measuredQuality(0) && m_events.measuredQuality(kTeacherUid); }, 10000));

    // quit sends the publisher its quit command and waits for it to exit; the engine must then
    // report the teacher offline.
    m_teacher.quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.offline.contains(kTeacherUid); }, kMediaTimeoutMs));
    // Exactly one offline event, for the teacher, and no errors during the whole call.
    EXPECT_EQ(m_events.offline, QList<quint64> {kTeacherUid});
    EXPECT_TRUE(m_events.errors.isEmpty());
}

TEST_F(RtcEngineMediaTest, MutingOurMicrophoneSilencesUsForTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[1]));
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[1], true));
    // The uid as decimal text, as it appears in the publisher's lines.
    const QString student = QString::number(kStudentUid);
    // Matches a "volume" line whose entry for the student is a positive number, such as
    // "<uid>=37"; "<uid>=0" does not match because the first digit must be 1 to 9.
    const int heard = m_teacher.waitForLine(
        QRegularExpression(QStringLiteral("^volume .*\\b%1=([1-9][0-9]*)").arg(student)), kMediaTimeoutMs);
    ASSERT_GE(heard, 0) << "the teacher never heard the student's tone";

    // The count is taken right after the mute, so only lines printed after it can satisfy the wait
    // below.
    m_engine->muteLocalAudioStream(true);
    const qsizetype mutedAt = m_teacher.lineCount();
    // The \b after 0 rejects values such as "<uid>=05": the volume must be exactly 0.
    EXPECT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^volume .*\\b%1=0\\b").arg(student)), 10000, int(mutedAt)),
        0);
    // Our own entry (uid 0) reads 0 while muted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.latestVolume(0) == 0; }, 5000));
}

TEST_F(RtcEngineMediaTest, OthersLearnWhenAMicrophoneIsMutedAndUnmuted)
{
    // We join muted: the teacher learns it on joining; then the teacher mutes and unmutes.
    m_engine->muteLocalAudioStream(true);
    // The student joins already muted, so the mute state is known before the teacher arrives.
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[7]));
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[7]));
    const QString student = QString::number(kStudentUid);
    // The publisher prints "remote-audio-muted <uid> 1" when it learns that the student is muted,
    // here on joining.
    EXPECT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^remote-audio-muted %1 1$").arg(student)), kMediaTimeoutMs),
        0);
    ASSERT_TRUE(waitForTeacherJoined());
    // The teacher's microphone is live on arrival, so nothing may be reported before the teacher's
    // own mute.
    EXPECT_TRUE(m_events.audioMuted.isEmpty()) << "a live microphone is not announced on joining";

    const QList<QPair<quint64, bool>> expected {{kTeacherUid, true}, {kTeacherUid, false}};
    m_teacher.send(QStringLiteral("mute"));
    // Each step waits for its own event before the next command goes out, so the two events arrive
    // in a known order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_events.audioMuted.size() == 1; }, kMediaTimeoutMs));
    m_teacher.send(QStringLiteral("unmute"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_events.audioMuted.size() == 2; }, kMediaTimeoutMs));
    EXPECT_EQ(m_events.audioMuted, expected);

    // And when we unmute, the teacher hears of it.
    const qsizetype from = m_teacher.lineCount();
    // Only lines from `from` on are searched, so nothing the publisher printed before the unmute
    // can satisfy the wait.
    m_engine->muteLocalAudioStream(false);
    EXPECT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^remote-audio-muted %1 0$").arg(student)),
                  kMediaTimeoutMs, int(from)),
        0);
}

// Points the engine's later joins at another server address for one scope.
class ServerAddressOverride
{
public:
    // Keeps the value that ZUV_SFU_URL had at construction; the destructor writes it back at the
    // end of the scope.
    explicit ServerAddressOverride(const QString &url)
        : m_previous(qgetenv("ZUV_SFU_URL"))
    {
        qputenv("ZUV_SFU_URL", url.toUtf8());
    }
    ~ServerAddressOverride() { qputenv("ZUV_SFU_URL", m_previous); }

private:
    QByteArray m_previous;
};

TEST_F(RtcEngineMediaTest, RejoinsUnderTheSameUidWhenTheServerConnectionIsLost)
{
    ZUVVideoSurface teacherTile;
    m_engine->setupRemoteVideo({kTeacherUid, &teacherTile, ZUVRtcRenderMode::Fit});
    // The teacher starts before the address is overridden, so the publisher inherits the direct
    // address and only the engine goes through the link.
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[8]));
    // Only we reach the server through a link that the test cuts.
    const QUrl server(qEnvironmentVariable("ZUV_SFU_URL"));
    // The port falls back to 8188 when ZUV_SFU_URL names none.
    TcpForwarder link(QHostAddress(server.host()), quint16(server.port(8188)));
    const ServerAddressOverride throughLink(QStringLiteral("ws://127.0.0.1:%1/").arg(link.port()));
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[8]));
    ASSERT_TRUE(waitForTeacherJoined());
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherTile.hasFrame(); }, kMediaTimeoutMs));

    // The teacher's lines are searched only from here on, so the student's first join does not
    // count as coming back.
    const qsizetype cutAt = m_teacher.lineCount();
    // Cutting the link drops the engine's current connection; reconnecting makes a second
    // connection through the forwarder, hence connectionsMade() of at least 2.
    link.cut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.rejoined.isEmpty(); }, kMediaTimeoutMs));
    // The engine rejoins under the student's uid, and only once.
    EXPECT_EQ(m_events.rejoined, QList<quint64> {kStudentUid});
    EXPECT_GE(link.connectionsMade(), 2);
    // The server saw us go and come back under the same uid.
    const QString student = QString::number(kStudentUid);
    // The server sees the old session leave and a new one join with the same uid.
    EXPECT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^remote-offline %1$").arg(student)), kMediaTimeoutMs, int(cutAt)),
        0);
    EXPECT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^remote-joined %1$").arg(student)), kMediaTimeoutMs, int(cutAt)),
        0);
    // For us the teacher never left, and the picture comes back.
    const QImage before = teacherTile.currentFrame();
    // A frame different from the one on show proves that the teacher's stream flows again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacherTile.currentFrame() != before; }, kMediaTimeoutMs));
    // The teacher's departure and second arrival stay hidden from the delegate: no offline event
    // and still a single join.
    EXPECT_TRUE(m_events.offline.isEmpty());
    EXPECT_EQ(m_events.joined, QList<quint64> {kTeacherUid});
    EXPECT_TRUE(m_events.errors.isEmpty());
}

// What a failed join reports: the class goes on without media and nothing else happens.
TEST_F(RtcEngineMediaTest, ARejoinTheServerRefusesEndsTheChannelAsConnectionLost)
{
    // The grant is fetched first because its channel name is the room number that is destroyed
    // below.
    const MediaSchool::Grant grant = studentGrant(kLessons[9]);
    const auto school = JanusTestClient::school(); // straight to the server
    // The video room handle must be open before videoRoom requests can be sent.
    ASSERT_TRUE(school->openVideoRoomHandle());
    const QUrl server(qEnvironmentVariable("ZUV_SFU_URL"));
    // Only the engine's connection runs through this forwarder; the school client above talks to
    // the server directly.
    TcpForwarder link(QHostAddress(server.host()), quint16(server.port(8188)));
    const ServerAddressOverride throughLink(QStringLiteral("ws://127.0.0.1:%1/").arg(link.port()));
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[9]));
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[9]));
    ASSERT_TRUE(waitForTeacherJoined());

    // While we are cut off, the school closes the lesson's room.
    link.setRefusing(true);
    // Refusing is switched on before the cut, so the engine cannot reconnect before the room is
    // gone; it is switched off only after the destroy has succeeded.
    link.cut();
    // The channel name is read as the room number; toULongLong gives 0 when it is not a number.
    const quint64 room = grant.channelName.toULongLong();
    // The destroy request is signed with the room's secret from the suite's keys.
    const QJsonObject destroyed = school->videoRoom({{QStringLiteral("request"), QStringLiteral("destroy")},
        {QStringLiteral("room"), qint64(room)}, {QStringLiteral("secret"), s_keys->roomSecret(room)}});
    ASSERT_EQ(destroyed.value(QLatin1String("videoroom")).toString(), QStringLiteral("destroyed"))
        << QJsonDocument(destroyed).toJson().constData();
    link.setRefusing(false);

    // The rejoin meets a room that no longer exists and must end in exactly one ConnectionLost
    // error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.errors.isEmpty(); }, kMediaTimeoutMs));
    EXPECT_EQ(m_events.errors, QList<ZUVRtcError> {ZUVRtcError::ConnectionLost});
    // No rejoined event: the channel ends instead of coming back.
    EXPECT_TRUE(m_events.rejoined.isEmpty());
    // We receive nobody any more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.offline.contains(kTeacherUid); }, 1000));
    // ZUVRtcNotReady shows that the engine already treats the channel as left.
    EXPECT_EQ(m_engine->leaveChannel({}), ZUVRtcNotReady) << "the channel is already left";
}

TEST_F(RtcEngineMediaTest, RefusedKeysFailTheJoinWithoutHarm)
{
    // A valid grant for the lesson being joined, whose channel name and uid every case reuses.
    const MediaSchool::Grant own = studentGrant(kLessons[2]);
    // A valid key, but issued for another lesson's room.
    const MediaSchool::Grant otherRoom = studentGrant(kLessons[3]);
    QString forged = own.channelKey;
    // The character three places after the first ':' is flipped between 'A' and 'B', so the key
    // always differs from the real one in exactly one character.
    const qsizetype signature = forged.indexOf(QLatin1Char(':')) + 3;
    forged[signature] = forged[signature] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    struct Case
    {
        const char *what;
        QString key;
        ZUVRtcError error;
        int result;
    };
    // The first two keys are accepted by the call (ZUVRtcOk) and refused later with JoinRefused;
    // the last is rejected at the call itself with ZUVRtcInvalidArgument and reported as
    // InvalidChannelKey.
    const Case cases[] {
        {"a forged signature", forged, ZUVRtcError::JoinRefused, ZUVRtcOk},
        {"another room's key", otherRoom.channelKey, ZUVRtcError::JoinRefused, ZUVRtcOk},
        {"no key at all", QStringLiteral("c59aaa7c9e244afc7f6ebf9a8c6d6ad0"), ZUVRtcError::InvalidChannelKey,
            ZUVRtcInvalidArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so only that case's error is compared.
        m_events.errors.clear();
        bool joined = false;
        EXPECT_EQ(m_engine->joinChannel(c.key, own.channelName, QString(), own.uid, [&](auto &&...) { joined = true; }),
            c.result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.errors.isEmpty(); }, kJoinTimeoutMs));
        EXPECT_EQ(m_events.errors, QList<ZUVRtcError> {c.error});
        // Gives a late join success 100 ms to arrive before joined is checked.
        QTest::qWait(100);
        EXPECT_FALSE(joined);
    }
    // The engine is still good for the right key.
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[2]));
}

// The student signed in on a second machine: the room already has the account's uid, so this
// join fails with the server's reason, and the first machine stays in the class.
TEST_F(RtcEngineMediaTest, TheSameAccountJoiningASecondTimeIsRefusedAndTheFirstStays)
{
    const char *const lesson = kLessons[10];
    const MediaSchool::Grant grant = studentGrant(lesson);
    ASSERT_EQ(grant.uid, kStudentUid);
    ASSERT_NO_FATAL_FAILURE(startTeacher(lesson, true));
    // A second publisher, started with the student's own uid and channel key, stands in for the
    // first machine.
    RtcPublisherProcess firstMachine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The channel key reaches that process through its environment, not through its arguments.
    environment.insert(QStringLiteral("ZUV_CHANNEL_KEY"), grant.channelKey);
    ASSERT_TRUE(firstMachine.start(
        {QStringLiteral("--channel"), grant.channelName, QStringLiteral("--uid"), QString::number(grant.uid),
            QStringLiteral("--log"), QStringLiteral(ZUV_TEST_OUTPUT_DIR "/rtc-first-machine-%1.log").arg(testName())},
        environment));
    const QString student = QString::number(kStudentUid);
    // Passes once the first machine prints "joined <uid>", that is, once it holds the student's
    // uid in the room.
    ASSERT_GE(
        firstMachine.waitForLine(QRegularExpression(QStringLiteral("^joined %1$").arg(student)), kJoinTimeoutMs), 0)
        << qPrintable(firstMachine.lines().join(QLatin1Char('\n')));
    // Matches a volume line in which the teacher hears the student's uid at a positive volume.
    const QRegularExpression teacherHearsTheStudent(QStringLiteral("^volume .*\\b%1=[1-9][0-9]*").arg(student));
    ASSERT_GE(m_teacher.waitForLine(teacherHearsTheStudent, kMediaTimeoutMs), 0)
        << "the teacher never heard the first machine";

    bool joined = false;
    // The call returns ZUVRtcOk; the refusal arrives later as an error event.
    ASSERT_EQ(m_engine->joinChannel(
                  grant.channelKey, grant.channelName, QString(), grant.uid, [&](auto &&...) { joined = true; }),
        ZUVRtcOk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.errors.isEmpty(); }, kJoinTimeoutMs))
        << "the second join neither failed nor ended";
    EXPECT_EQ(m_events.errors, QList<ZUVRtcError> {ZUVRtcError::JoinRefused});
    // The first error message is the server's reason, which must name the uid and say it "already
    // exists".
    const QString reason = m_events.errorMessages.value(0);
    EXPECT_TRUE(reason.contains(student) && reason.contains(QLatin1String("already exists"))) << qPrintable(reason);
    QFile log(m_logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    // The engine's log must record the same reason after "channel failed: ".
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("channel failed: ") + reason));
    EXPECT_FALSE(joined);
    // ZUVRtcNotReady shows that the failed join left no channel open.
    EXPECT_EQ(m_engine->leaveChannel({}), ZUVRtcNotReady) << "the failed join left a channel behind";

    // The first machine keeps its place: the teacher goes on hearing it and never saw it leave.
    // (Two seconds of volume reports after the refusal: time for a leave to reach the room.)
    const int refusedAt = int(m_teacher.lineCount());
    // Searching from ten lines after the refusal, a matching line shows that the teacher still
    // hears the student after the refusal.
    EXPECT_GE(m_teacher.waitForLine(teacherHearsTheStudent, kMediaTimeoutMs, refusedAt + 10), 0);
    // No exact "remote-offline <uid>" line appears anywhere in the teacher's output.
    EXPECT_FALSE(m_teacher.lines().contains(QStringLiteral("remote-offline ") + student));
    const QStringList firstMachineLines = firstMachine.lines();
    // The first machine printed no line starting with "error " or "rejoined ": it was neither
    // thrown out nor reconnected.
    EXPECT_FALSE(std::any_of(firstMachineLines.cbegin(), firstMachineLines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("error ")) || line.startsWith(QLatin1String("rejoined "));
    })) << qPrintable(firstMachineLines.join(QLatin1Char('\n')));
}

TEST_F(RtcEngineMediaTest, KickedByTheServerIsBanned)
{
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[4]));
    // As a class ends on a ban: the engine is destroyed from inside the event.
    m_events.whenBanned = [] { ZUVRtcEngine::destroy(); };
    // The grant's channel name gives the room number that the kick request names.
    const MediaSchool::Grant grant = studentGrant(kLessons[4]);
    const auto school = JanusTestClient::school();
    ASSERT_TRUE(school->openVideoRoomHandle());
    const quint64 room = grant.channelName.toULongLong();
    // The kick names the student's uid as the id to remove and is signed with the room's secret.
    const QJsonObject kicked =
        school->videoRoom({{QStringLiteral("request"), QStringLiteral("kick")}, {QStringLiteral("room"), qint64(room)},
            {QStringLiteral("id"), qint64(kStudentUid)}, {QStringLiteral("secret"), s_keys->roomSecret(room)}});
    ASSERT_EQ(kicked.value(QLatin1String("videoroom")).toString(), QStringLiteral("success"))
        << QJsonDocument(kicked).toJson().constData();
    // onConnectionBanned must come exactly once, and the hook destroys the engine from inside it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_events.banned == 1; }, 10000));
    // The engine was destroyed from inside the callback, so no engine remains current.
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    const int events = m_events.events;
    QTest::qWait(300);
    // No callback of any kind arrives during the 300 ms after the ban.
    EXPECT_EQ(m_events.events, events);
}

// An X server of the test's own (Xvfb, black screen) to share.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        // Tries displays :71 to :79 and stops at the first Xvfb that comes up; a display whose
        // socket already exists is taken to be in use.
        for (int display = 71; display < 80 && !m_process; ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
                continue;
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            // If Xvfb cannot be started at all, the search ends and display() stays empty.
            if (!process->waitForStarted(3000))
                return;
            // The server counts as ready once its socket file appears; if that takes longer than 5
            // s, the process object goes out of scope and the next display is tried.
            if (QTest::qWaitFor(
                    [&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 5000)) {
                m_display = QStringLiteral(":%1").arg(display);
                m_process = std::move(process);
            }
        }
    }
    // Terminates Xvfb and waits up to 3 s for it to exit.
    ~PrivateXServer()
    {
        if (m_process) {
            m_process->terminate();
            m_process->waitForFinished(3000);
        }
    }
    // Empty when no display came up.
    QString display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
};

TEST_F(RtcEngineMediaTest, SharedScreenReplacesTheCameraWhileItRuns)
{
    PrivateXServer xserver;
    // Without a private X server the test is skipped, not failed.
    if (xserver.display().isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    const QByteArray previousDisplay = qgetenv("DISPLAY");
    // The previous DISPLAY is kept so it can be put back, or unset if there was none, once the
    // checks are done.
    qputenv("DISPLAY", xserver.display().toUtf8());
    ZUVVideoSurface ownTile;
    m_engine->setupLocalVideo(ZUVRtcVideoCanvas {0, &ownTile, ZUVRtcRenderMode::Fit});
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[6]));
    // The test pattern's background, then the black screen, then the pattern again.
    // (Colours pass through I420: near, not equal.)
    const auto cornerNear = [&](QColor expected) {
        // A tile with no frame yet never counts as a match.
        if (!ownTile.hasFrame())
            return false;
        // Samples the pixel at (4, 4), near the top left corner.
        const QColor c = ownTile.currentFrame().pixelColor(4, 4);
        // Sums the per-channel differences: a pixel of (0x22, 0x30, 0x3E) against the pattern
        // (0x20, 0x30, 0x40) differs by 2 + 0 + 2 = 4, under 24, so it counts as near.
        return std::abs(c.red() - expected.red()) + std::abs(c.green() - expected.green())
            + std::abs(c.blue() - expected.blue())
            < 24;
    };
    // The colour expected in the corner while the camera's test pattern is on show.
    const QColor pattern(0x20, 0x30, 0x40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cornerNear(pattern); }, kMediaTimeoutMs))
        << qPrintable(ownTile.currentFrame().pixelColor(4, 4).name());
    // While the capture runs, the private server's black screen replaces the camera in our own
    // tile.
    EXPECT_EQ(m_engine->startScreenCapture(0, 15, 15, QRect()), ZUVRtcOk);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cornerNear(Qt::black); }, 10000));
    EXPECT_EQ(m_engine->stopScreenCapture(), ZUVRtcOk);
    // After stopping the capture, the camera pattern must come back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cornerNear(pattern); }, 10000));
    if (previousDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", previousDisplay);
}

TEST_F(RtcEngineMediaTest, LastmileProbeFindsTheLocalServerExcellentOrGood)
{
    // The probe is switched on before the delegate is swapped below.
    ASSERT_EQ(m_engine->enableLastmileTest(), ZUVRtcOk);
    QList<ZUVRtcQuality> reports;
    // A delegate that records only last-mile quality; once it is installed, m_events receives
    // nothing more.
    struct : ZUVRtcEngineDelegate
    {
        void onLastmileQuality(ZUVRtcQuality quality) override { reports->append(quality); }
        QList<ZUVRtcQuality> *reports = nullptr;
    } probe;
    probe.reports = &reports;
    // From here on the engine reports to probe instead of m_events.
    m_engine->setDelegate(&probe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 5000));
    // The first report must lie between Excellent and Good by the enum's order.
    EXPECT_LE(reports.first(), ZUVRtcQuality::Good);
    EXPECT_GE(reports.first(), ZUVRtcQuality::Excellent);
    m_engine->disableLastmileTest();
}

TEST_F(RtcEngineMediaTest, DestroyedMidCallReleasesEverythingAndReportsNothingAfter)
{
    ZUVVideoSurface teacherTile;
    m_engine->setupRemoteVideo({kTeacherUid, &teacherTile, ZUVRtcRenderMode::Fit});
    ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[5]));
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[5]));
    // Waits until the teacher sees the student in the room, so that the student's feed is there to
    // be released later.
    ASSERT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^remote-joined %1$").arg(kStudentUid)), kMediaTimeoutMs),
        0);
    // A frame and a volume report have both arrived before destroy, so media and events are
    // flowing when the engine goes away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherTile.hasFrame(); }, kMediaTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.volumes.isEmpty(); }, 5000));

    // The engine is destroyed in the middle of the call, without leaving the channel first.
    ZUVRtcEngine::destroy();
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    const int eventsAtDestroy = m_events.events;
    const QImage lastFrame = teacherTile.currentFrame();
    // Our feed is gone from the room: the publisher and the session were released.
    EXPECT_GE(m_teacher.waitForLine(
                  QRegularExpression(QStringLiteral("^remote-offline %1$").arg(kStudentUid)), kMediaTimeoutMs),
        0);
    // Half a second in which no callback and no new frame may arrive.
    QTest::qWait(500);
    EXPECT_EQ(m_events.events, eventsAtDestroy);
    // The tile gets no new frame after the destroy: it still shows the frame it had at that
    // moment.
    EXPECT_EQ(teacherTile.currentFrame(), lastFrame);
}

// A class hands back what it took: after each class (join, own stream out, the teacher's stream
// in, leave, the engine gone), the process holds no more threads, file handles or UDP sockets than
// after the first one. The first class pays for what stays for good (plugins, the GStreamer
// thread pools); idle pool threads linger a while, so each later class waits for the figures.
TEST_F(RtcEngineMediaTest, EachClassHandsBackItsThreadsFileHandlesAndSockets)
{
    // One teacher serves all three classes in the same lesson.
    ASSERT_NO_FATAL_FAILURE(startTeacher(kLessons[11]));
    std::optional<ProcessHandles> afterFirst;
    // Round 1 uses the engine built by SetUp; rounds 2 and 3 build a new one first.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "class " << round);
        if (round > 1) {
            ASSERT_NO_FATAL_FAILURE(setUpEngineAsAClassDoes());
        }
        ZUVVideoSurface teacherTile;
        ZUVVideoSurface ownTile;
        m_engine->setupLocalVideo(ZUVRtcVideoCanvas {0, &ownTile, ZUVRtcRenderMode::Fit});
        m_engine->setupRemoteVideo({kTeacherUid, &teacherTile, ZUVRtcRenderMode::Fit});
        // The teacher's lines are searched from here, so each round's remote-joined and
        // remote-offline come from that round alone.
        const qsizetype teacherLinesBefore = m_teacher.lineCount();
        ASSERT_NO_FATAL_FAILURE(joinAsStudent(kLessons[11]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return teacherTile.hasFrame(); }, kMediaTimeoutMs))
            << "the teacher's picture never arrived";
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^remote-joined %1$").arg(kStudentUid)),
                      kMediaTimeoutMs, int(teacherLinesBefore)),
            0)
            << "the teacher never saw our stream";

        bool left = false;
        // Leaves properly and waits for the leave callback before destroying, as a class does.
        m_engine->leaveChannel([&] { left = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return left; }, kJoinTimeoutMs));
        ZUVRtcEngine::destroy();
        // Cleared so that no stale pointer to the destroyed engine is kept between rounds.
        m_engine = nullptr;
        // The server must see the student leave before any resources are counted.
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^remote-offline %1$").arg(kStudentUid)),
                      kMediaTimeoutMs, int(teacherLinesBefore)),
            0)
            << "the server still has us";

        // Each media connection's ICE agent runs a thread of its own ("<element>:ice").
        QStringList iceThreads;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Keeps the names of threads ending in ":ice"; the wait passes once none remain,
                // and a failure lists the ones left.
                iceThreads = ProcessHandles::threadNames().filter(QRegularExpression(QStringLiteral(":ice$")));
                return iceThreads.isEmpty();
            },
            kMediaTimeoutMs))
            << qPrintable(iceThreads.join(u' '));
        // Round 1 only records the baseline; its one-time costs are not checked against anything.
        if (!afterFirst) {
            afterFirst = ProcessHandles::of();
            continue;
        }
        ProcessHandles now;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                now = ProcessHandles::of();
                // Polls for up to 30 s until the counts are within the baseline, giving idle pool
                // threads time to exit.
                return now.withinThoseOf(*afterFirst);
            },
            30000))
            << "after the first class: " << *afterFirst << "; now: " << now;
    }
}

} // namespace
