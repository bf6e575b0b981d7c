#include "JanusTestClient.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "platform/im/ZUVRelayIMClient.h"
#include "platform/json/ZUVJsonMapper.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "support/SchoolSimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A lesson of its own, so that media tests running at the same time in the same SFU never meet
// these participants in a room.
constexpr const char *kLessonId = "7301";
constexpr qint64 kRoom = 7301;
constexpr int kMediaTimeoutMs = 30000;

// A student's class through the live connection with the real engine, signaling and chat room,
// against the school server of this run and the SFU beside it (tools/sfu/local-school-net.sh).
// The other participant is the teacher, played by rtc-publisher with the engine's test devices:
// a moving test pattern and a test tone.
class LiveClassMediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return;
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->startWithLessons({QLatin1String(kLessonId)}));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override
    {
        if (!s_sim)
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        // The chat-room exit report goes to this run's school.
        qputenv("ZUV_API_BASE_URL", s_sim->baseUrl().toString().toUtf8());
        ZUVRtcEngine::setFactory({});
        ZUVIMManager::shareManager().setClient(std::make_unique<ZUVRelayIMClient>(s_sim->relayUrl()));
        manager()->setSignalingClientFactory([url = s_sim->relayUrl()](const QString &appId) {
            return std::make_unique<ZUVRelaySignalingClient>(appId, url);
        });
    }

    void TearDown() override
    {
        if (publisher.state() != QProcess::NotRunning) {
            publisher.kill();
            publisher.waitForFinished(5000);
        }
        manager()->setRemoteDidJoin(nullptr);
        manager()->setRemoteDidOffline(nullptr);
        manager()->setAudioVolume(nullptr);
        manager()->setNetworkQuality(nullptr);
        manager()->setSignalingClientFactory(nullptr);
        ZUVIMManager::shareManager().setClient(nullptr);
        ZUVRoomManager::shareManager().setRoom(nullptr);
        qunsetenv("ZUV_API_BASE_URL");
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // The teacher's camera and voice from another process, through the school's join room.
    void startTeacher()
    {
        publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZUV_PASSWORD"), QStringLiteral("teacher123"));
        publisher.setProcessEnvironment(environment);
        publisher.start(QStringLiteral(ZUV_RTC_PUBLISHER_PATH),
            {"--school", s_sim->baseUrl().toString(), "--account", "teacher1", "--userk", "tea20001", "--lesson",
                kLessonId});
        ASSERT_TRUE(publisher.waitForStarted(5000));
    }

    // The participants the SFU lists in the lesson's room.
    QList<qint64> sfuParticipants(const QString &apiToken)
    {
        Q_UNUSED(apiToken) // the participant's key lists nothing: the school looks
        const auto janus = JanusTestClient::school();
        if (!janus->openVideoRoomHandle())
            return {-1};
        const QJsonObject answer = janus->videoRoom(
            {{QStringLiteral("request"), QStringLiteral("listparticipants")}, {QStringLiteral("room"), kRoom}});
        QList<qint64> ids;
        for (const QJsonValue &participant : answer.value(QLatin1String("participants")).toArray())
            ids.append(participant.toObject().value(QLatin1String("id")).toInteger());
        return ids;
    }

    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    QProcess publisher;
};

TEST_F(LiveClassMediaTest, StudentSeesAndHearsTheTeacherAndLeavesNothingOpen)
{
    const QJsonObject answer = s_sim->signInAndJoinRoom(SchoolSimProcess::kStudentAccount,
        SchoolSimProcess::kStudentPassword, SchoolSimProcess::kStudentUserk, kLessonId);
    ASSERT_EQ(answer.value("channel_name").toString(), QString::number(kRoom));
    ZUVRoomManager::shareManager().setRoom(
        std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(answer)));
    const QString apiToken =
        QJsonDocument::fromJson(answer.value("channel_key").toString().toUtf8()).object().value("token").toString();

    QWidget classRoom;
    classRoom.resize(800, 600);
    auto *teacherTile = new ZUVVideoCanvasView(QRectF(0, 300, 480, 270), &classRoom);
    auto *ownTile = new ZUVVideoCanvasView(QRectF(0, 0, 480, 270), &classRoom);

    QList<quint64> joined;
    ZUVVideoCanvasView *teacherJoinedWith = nullptr;
    QList<quint64> offline;
    int loudestTeacherVolume = 0;
    QList<uint> qualities;
    manager()->setRemoteDidJoin([&](quint64 uid, ZUVVideoCanvasView *tile) {
        joined.append(uid);
        if (uid == quint64(SchoolSimProcess::kTeacherUid))
            teacherJoinedWith = tile;
    });
    manager()->setRemoteDidOffline([&](quint64 uid) { offline.append(uid); });
    manager()->setAudioVolume([&](int, const QList<ZUVRtcSpeakerVolume> &speakers) {
        for (const ZUVRtcSpeakerVolume &speaker : speakers) {
            if (speaker.uid == quint64(SchoolSimProcess::kTeacherUid))
                loudestTeacherVolume = std::max(loudestTeacherVolume, speaker.volume);
        }
    });
    manager()->setNetworkQuality([&](quint64, uint tx, uint rx) {
        qualities.append(tx);
        qualities.append(rx);
    });

    manager()->startLiveVideo(teacherTile, ownTile);
    ASSERT_NE(manager()->agoraKit(), nullptr);
    startTeacher();

    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherJoinedWith != nullptr; }, kMediaTimeoutMs))
        << "the teacher never joined; the publisher said: " << publisher.readAllStandardOutput().constData();
    EXPECT_EQ(teacherJoinedWith, teacherTile);
    EXPECT_TRUE(teacherTile->isOnline());

    // The test pattern moves: the tile gets one picture, then a different one.
    ZUVVideoSurface *teacherVideo = teacherTile->contentView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherVideo->hasFrame(); }, kMediaTimeoutMs)) << "no frame";
    const QImage first = teacherVideo->currentFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacherVideo->currentFrame() != first; }, kMediaTimeoutMs))
        << "the picture does not move";
    EXPECT_TRUE(QTest::qWaitFor([&] { return loudestTeacherVolume > 0; }, kMediaTimeoutMs)) << "no teacher voice";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(qualities.cbegin(), qualities.cend(), [](uint q) { return q >= 1 && q <= 6; }); },
        kMediaTimeoutMs))
        << "no network quality";
    EXPECT_TRUE(std::all_of(qualities.cbegin(), qualities.cend(), [](uint q) { return q <= 6; }));
    EXPECT_TRUE(sfuParticipants(apiToken).contains(SchoolSimProcess::kStudentUid));
    // What the student sees: the teacher's tile above the own preview.
    classRoom.grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/live_class_tiles.png"));

    // The teacher leaves.
    publisher.write("quit\n");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return offline.contains(quint64(SchoolSimProcess::kTeacherUid)); }, kMediaTimeoutMs));
    EXPECT_FALSE(teacherTile->isOnline());

    bool completed = false;
    manager()->quitLiveVideo([&](bool done) {
        completed = done;
        EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
        EXPECT_EQ(teacherTile->parentWidget(), nullptr);
    });
    EXPECT_TRUE(completed);
    EXPECT_EQ(manager()->agoraKit(), nullptr);
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    EXPECT_EQ(manager()->signaling(), nullptr);
    // The SFU has let the student go.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !sfuParticipants(apiToken).contains(SchoolSimProcess::kStudentUid); }, 10000));
    // Nothing draws into the tiles any more.
    const QImage last = ownTile->contentView()->currentFrame();
    QTest::qWait(500);
    EXPECT_EQ(ownTile->contentView()->currentFrame(), last);
    delete teacherTile;
    delete ownTile;
}

} // namespace
