/*
 * Tests of the live video manager singleton as it drives a fake RTC engine, a fake signaling
 * client and a fake chat client through the start and the end of a class. The fixture installs an
 * engine factory that hands over one prepared engine and records the app id it was asked for. It
 * also installs a signaling factory, places two tiles in a room widget and points the daily log at
 * a temporary file. Tests call startLiveVideo and then feed engine events straight into the
 * manager's handlers, checking tiles, callbacks, engine calls and log lines. TearDown quits the
 * class and clears every callback and factory, because the singletons outlive each test. Some
 * tests run a school simulator process, or a local websocket relay, to check the chat room
 * shutdown report.
 */
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVConfigManager.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVVideoCanvasDictionary.h"
#include "platform/im/ZUVRelayIMClient.h"
#include "support/MockIMClient.h"
#include "support/MockRtcEngine.h"
#include "support/MockSignalingClient.h"
#include "support/SchoolSimProcess.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Eq;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Optional;
using ::testing::Return;
using ::testing::SaveArg;

// The own user is the only student in makeRoom's rooms, and the teacher is a separate user.
constexpr qint64 kOwnUid = 10001;
constexpr qint64 kTeacherUid = 20001;
// Compared as an exact string with what start passes to setParameters, so spacing and key order
// both matter.
const QString kLowStream = QStringLiteral(
    R"({"che.video.lowBitRateStreamParameter":{"width":320,"height":180,"frameRate":20,"bitRate":140}})");

// An engine fake that says when it is destroyed.
class WatchedEngine : public NiceMock<MockRtcEngine>
{
public:
    // The flag must outlive the engine; the fixture passes its own engineDestroyed field.
    explicit WatchedEngine(bool *destroyed)
        : m_destroyed(destroyed)
    { }
    // The fixture keeps only a raw pointer after hand-over, so this flag is how tests see that
    // quitLiveVideo or deallocVideo really destroyed the engine.
    ~WatchedEngine() override { *m_destroyed = true; }

private:
    bool *m_destroyed;
};

// The own uid is stored as a string on the room but as a number on the student model. The channel
// key later shows up as the join token, and the signaling key as the signaling token. The default
// room id is the one the chat room exit tests expect.
std::shared_ptr<ZUVRoomModel> makeRoom(qint64 ownUid, qint64 teacherUid, const QString &roomId = "90001")
{
    auto room = std::make_shared<ZUVRoomModel>();
    room->setUid(QString::number(ownUid));
    ZUVUserModel teacher;
    teacher.setUid(teacherUid);
    room->setTeacher(teacher);
    ZUVUserModel student;
    student.setUid(ownUid);
    room->setStudents({student});
    room->setRoomid(roomId);
    room->setChannel_name("lesson1001");
    room->setChannel_key("channel-key");
    room->setSignaling_key("signaling-key");
    room->setYunXinToken("chat-token");
    return room;
}

// Matches a canvas bound to the tile's content view rather than the tile itself, in Fit mode. The
// uid is cast so int constants compare with the canvas's quint64.
MATCHER_P2(CanvasOf, uid, tile, "")
{
    return arg.uid == quint64(uid) && arg.view == tile->contentView() && arg.renderMode == ZUVRtcRenderMode::Fit;
}

// The live connection with a fake engine, a fake signaling client and a fake chat client, the
// daily log in a temporary file, and two tiles placed in a class-room view.
class LiveVideoManagerEngineTest : public ::testing::Test
{
protected:
    // Everything here must be in place before a test calls startClass, since the start consults
    // the factories, the room singleton and the saved device ids.
    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        // Each test logs into its own temporary directory, so logLines sees only that test's
        // lines.
        ZUVWrite::setupFilePath(logDir.path(), "log.txt");
        // With no environment there is no configured app id and there are no audio settings,
        // unless a test installs them.
        ZUVConfigManager::shareManager().setEnvironment(nullptr);
        // Cleared so that no saved microphone or camera is applied unless a test saves one.
        ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Microphone_id");
        ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Camera_id");

        // engineDestroyed is reset per fixture instance, and the engine reports into it.
        engine = new WatchedEngine(&engineDestroyed);
        ZUVRtcEngine::setFactory([this](const QString &appId) {
            createdWithAppId = appId;
            // std::exchange hands ownership to the manager and leaves engine null, so TearDown's
            // delete only frees an engine that was never created. A second factory call would
            // return an empty pointer.
            return std::unique_ptr<ZUVRtcEngine>(std::exchange(engine, nullptr));
        });
        // Kept for expectations after the hand-over; it dangles once engineDestroyed is true.
        createdEngine = engine;

        auto chat = std::make_unique<NiceMock<MockIMClient>>();
        chatClient = chat.get();
        // The IM manager singleton owns the chat fake; chatClient is only an observer.
        ZUVIMManager::shareManager().setClient(std::move(chat));
        signaling = std::make_unique<NiceMock<MockSignalingClient>>();
        signalingClient = signaling.get();
        // The factory moves the fake out, so only the first signaling client the manager asks for
        // is the fake; later requests get an empty pointer.
        manager()->setSignalingClientFactory([this](const QString &) { return std::move(signaling); });

        room.resize(800, 600);
        // The tiles are children of room, and their QPointer fields turn null if the manager
        // deletes them.
        teacherTile = new ZUVVideoCanvasView(QRectF(0, 0, 320, 180), &room);
        ownTile = new ZUVVideoCanvasView(QRectF(0, 200, 320, 180), &room);
        // Own uid 10001 and teacher 20001 in room 90001 are the defaults most tests rely on.
        ZUVRoomManager::shareManager().setRoom(makeRoom(kOwnUid, kTeacherUid));
        // The manager's app id is what the engine factory is expected to receive at start.
        manager()->setAgora_appID("app-under-test");
    }

    void TearDown() override
    {
        // What the tear-down does to the fakes is not the test's business.
        if (manager()->agoraKit())
            ::testing::Mock::VerifyAndClear(createdEngine);
        ::testing::Mock::VerifyAndClear(chatClient);
        // The no-op completion makes sure the manager releases the engine and the clients before
        // the factories are cleared below.
        manager()->quitLiveVideo([](bool) {});
        // Tiles taken out of the room by a tear-down are the test's to delete.
        for (ZUVVideoCanvasView *tile : {teacherTile.data(), ownTile.data()}) {
            // The QPointer is null if the manager already deleted the tile, so a tile is deleted
            // at most once.
            if (tile && !tile->parentWidget())
                delete tile;
        }
        // The manager is shared by all tests, and these callbacks capture test locals by reference
        // that are about to go out of scope.
        manager()->setRemoteDidJoin(nullptr);
        manager()->setRemoteDidOffline(nullptr);
        manager()->setAudioVolume(nullptr);
        manager()->setNetworkQuality(nullptr);
        manager()->setTestMicrophone(nullptr);
        manager()->setTestNetworkQuality(nullptr);
        manager()->setAccountDidBanned(nullptr);
        manager()->setMicrophoneTest(false);
        manager()->setSignalingClientFactory(nullptr);
        // An empty factory, so a later engine creation cannot reach this fixture's pointers.
        ZUVRtcEngine::setFactory({});
        // Deletes the engine only if the factory never handed it out; otherwise engine is null
        // here.
        delete engine;
        ZUVRoomManager::shareManager().setRoom(nullptr);
        ZUVConfigManager::shareManager().setEnvironment(nullptr);
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // The teacher's tile comes first and the own tile second.
    void startClass() { manager()->startLiveVideo(teacherTile, ownTile); }

    // Reads the whole log file again on each call and returns an empty list when it cannot be
    // opened. section(' ', 2) keeps everything from the third space-separated field on, so "D T
    // agora -- joinChannel" becomes "agora -- joinChannel" while spaces inside the message
    // survive.
    QStringList logLines() const
    {
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            lines.append(line.section(' ', 2)); // without the date and time
        return lines;
    }

    QTemporaryDir logDir;
    // Set by WatchedEngine's destructor.
    bool engineDestroyed = false;
    // Until the live connection creates the engine it is owned here.
    WatchedEngine *engine = nullptr;
    // A raw observer used for expectations once the manager owns the engine.
    WatchedEngine *createdEngine = nullptr;
    // Filled in by the engine factory with the app id the manager passed.
    QString createdWithAppId;
    // Owned here until the signaling factory moves it to the manager.
    std::unique_ptr<NiceMock<MockSignalingClient>> signaling;
    // A raw observer of the signaling fake, valid while the manager holds it.
    NiceMock<MockSignalingClient> *signalingClient = nullptr;
    // Set to nullptr by the relay test, where the IM manager holds a real relay client instead.
    MockIMClient *chatClient = nullptr;
    // The class room widget that is the parent of both tiles until a tear-down takes them out.
    QWidget room;
    QPointer<ZUVVideoCanvasView> teacherTile;
    QPointer<ZUVVideoCanvasView> ownTile;
};

// Each fake's calls go into one list, so one comparison checks the order across the engine,
// signaling and chat.
TEST_F(LiveVideoManagerEngineTest, StartOfAClassSetsTheEngineUpInOrderThenStartsSignalingAndTheChatRoom)
{
    // Saved ids make start apply the devices; the expected list shows them applied twice, once
    // before the preview and once after it.
    ZUVUserDefaults::setValue("mic-7", "Test_Selected_Microphone_id");
    ZUVUserDefaults::setValue("cam-3", "Test_Selected_Camera_id");
    // Every call of the three services, in the order made.
    QStringList calls;
    // Returns 0 so the engine calls that return a code get success.
    auto record = [&calls](const QString &call) {
        calls.append(call);
        return 0;
    };
    WatchedEngine &e = *createdEngine;
    // setDelegate returns nothing, so the recorded value is discarded; the text tells whether the
    // manager itself became the delegate.
    ON_CALL(e, setDelegate(_)).WillByDefault([&](ZUVRtcEngineDelegate *d) {
        record(d == manager() ? "setDelegate manager" : "setDelegate other");
    });
    ON_CALL(e, setVideoProfile(_, _)).WillByDefault([&](int p, bool swap) {
        return record(QStringLiteral("setVideoProfile %1 %2").arg(p).arg(swap));
    });
    ON_CALL(e, enableVideo()).WillByDefault([&] { return record("enableVideo"); });
    ON_CALL(e, monitorDeviceChange(_)).WillByDefault([&](bool on) {
        return record(QStringLiteral("monitorDeviceChange %1").arg(on));
    });
    ON_CALL(e, setDevice(_, _)).WillByDefault([&](ZUVRtcDeviceType type, const QString &id) {
        return record(QStringLiteral("setDevice %1 %2").arg(int(type)).arg(id));
    });
    ON_CALL(e, enableDualStreamMode(_)).WillByDefault([&](bool on) {
        return record(QStringLiteral("enableDualStreamMode %1").arg(on));
    });
    ON_CALL(e, setRemoteDefaultVideoStreamType(_)).WillByDefault([&](ZUVRtcVideoStreamType type) {
        return record(QStringLiteral("setRemoteDefaultVideoStreamType %1").arg(int(type)));
    });
    ON_CALL(e, setParameters(_)).WillByDefault([&](const QString &json) { return record("setParameters " + json); });
    ON_CALL(e, setLogFile(_)).WillByDefault([&](const QString &path) {
        // Compared with the manager's own path so the expected list need not spell out a platform
        // path.
        return record(path == ZUVLiveVideoManager::engineLogFilePath() ? "setLogFile documents" : "setLogFile " + path);
    });
    ON_CALL(e, setChannelProfile(_)).WillByDefault([&](int p) {
        return record(QStringLiteral("setChannelProfile %1").arg(p));
    });
    ON_CALL(e, setClientRole(_)).WillByDefault([&](int r) {
        return record(QStringLiteral("setClientRole %1").arg(r));
    });
    ON_CALL(e, setupLocalVideo(_)).WillByDefault([&](const std::optional<ZUVRtcVideoCanvas> &canvas) {
        // Checks that the local canvas goes to the own tile's content view, not to the teacher
        // tile.
        const bool own = canvas && canvas->view == ownTile->contentView();
        return record(
            QStringLiteral("setupLocalVideo %1 %2").arg(canvas ? canvas->uid : 0).arg(own ? "own tile" : "?"));
    });
    ON_CALL(e, setLocalRenderMode(_)).WillByDefault([&](ZUVRtcRenderMode mode) {
        return record(QStringLiteral("setLocalRenderMode %1").arg(int(mode)));
    });
    ON_CALL(e, enableAudioVolumeIndication(_, _)).WillByDefault([&](int interval, int smooth) {
        return record(QStringLiteral("enableAudioVolumeIndication %1 %2").arg(interval).arg(smooth));
    });
    ON_CALL(e, startPreview()).WillByDefault([&] { return record("startPreview"); });
    ON_CALL(e, joinChannel(_, _, _, _, _))
        .WillByDefault(
            [&](const QString &token, const QString &channel, const QString &info, quint64 uid, ZUVRtcJoinSuccess) {
                return record(QStringLiteral("joinChannel %1 %2 '%3' %4").arg(token, channel, info).arg(uid));
            });
    ON_CALL(*signalingClient, login(_, _, _, _, _, _, _))
        .WillByDefault([&](const QString &appId, const QString &account, const QString &token, quint32 uid,
                           const QString &deviceId, int retryTime, int retries) {
            record(QStringLiteral("signaling login %1 %2 %3 %4 '%5' %6 %7")
                       .arg(appId, account, token)
                       .arg(uid)
                       .arg(deviceId)
                       .arg(retryTime)
                       .arg(retries));
        });
    ON_CALL(*signalingClient, channelJoin(_)).WillByDefault([&](const QString &channel) {
        record("signaling channelJoin " + channel);
    });
    ON_CALL(*chatClient, login(_, _, _))
        .WillByDefault([&](const QString &account, const QString &token, ZUVIMCompletion) {
            record(QStringLiteral("chat login %1 %2").arg(account, token));
        });

    startClass();

    // Signaling logs in with uid 0, an empty device id and the retry values shown. The chat login
    // comes last, using the own uid and the room's chat token.
    const QStringList expected {
        "setDelegate manager",
        "setVideoProfile 38 0",
        "enableVideo",
        "monitorDeviceChange 1",
        "setDevice 0 mic-7",
        "setDevice 3 cam-3",
        "enableDualStreamMode 1",
        "setRemoteDefaultVideoStreamType 1",
        "setParameters " + kLowStream,
        "setLogFile documents",
        "setChannelProfile 1",
        "setClientRole 1",
        "setupLocalVideo 10001 own tile",
        "setLocalRenderMode 2",
        "enableAudioVolumeIndication 200 3",
        "startPreview",
        "setDevice 0 mic-7",
        "setDevice 3 cam-3",
        "joinChannel channel-key lesson1001 '' 10001",
        "signaling login app-under-test 10001 signaling-key 0 '' 30 5",
        "signaling channelJoin lesson1001",
        "chat login 10001 chat-token",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(createdWithAppId, "app-under-test");
    EXPECT_EQ(manager()->agoraKit(), createdEngine);
    // The dictionary keys list the own uid before the teacher's.
    EXPECT_EQ(manager()->videoCanvasDict().keys(), (QList<quint64> {quint64(kOwnUid), quint64(kTeacherUid)}));
    EXPECT_EQ(manager()->videoCanvasDict().tile(kTeacherUid), teacherTile);
    EXPECT_THAT(teacherTile->videoCanvas(), Optional(CanvasOf(kTeacherUid, teacherTile.data())));
    EXPECT_THAT(ownTile->videoCanvas(), Optional(CanvasOf(kOwnUid, ownTile.data())));
    // The first two agora log lines are the device settings, so nothing else in start logs under
    // that prefix before them.
    EXPECT_EQ(logLines().filter("agora -- ").mid(0, 2),
        (QStringList {"agora -- setDevice:mic-7", "agora -- setDevice:cam-3"}));
    EXPECT_TRUE(logLines().contains("agora -- joinChannel"));
}

TEST_F(LiveVideoManagerEngineTest, JoinSuccessAppliesTheConfiguredAudioSettings)
{
    auto environment = ZUVConfigManager::buildEnvironment();
    environment->setPlay_volume(80);
    environment->setRecord_volume(120);
    environment->setAudio_profile(3);
    environment->setAudio_scenario(5);
    ZUVConfigManager::shareManager().setEnvironment(environment);
    // Captured from joinChannel's fifth argument; the audio settings are only applied when this is
    // invoked.
    ZUVRtcJoinSuccess joined;
    EXPECT_CALL(*createdEngine, joinChannel(_, _, _, _, _)).WillOnce(DoAll(SaveArg<4>(&joined), Return(0)));
    startClass();
    ASSERT_TRUE(joined);

    WatchedEngine &e = *createdEngine;
    {
        // Set after startClass, so only calls made by the join callback are checked, and in this
        // order.
        InSequence order;
        EXPECT_CALL(e, adjustPlaybackSignalVolume(80));
        EXPECT_CALL(e, adjustRecordingSignalVolume(120));
        EXPECT_CALL(e, setAudioProfile(3, 5));
    }
    // Simulates the engine reporting the join, with channel, uid and elapsed time.
    joined("lesson1001", kOwnUid, 40);
}

// When the own uid equals the teacher's, the local video goes to the teacher tile under the
// teacher uid, and the own tile stays without a canvas.
TEST_F(LiveVideoManagerEngineTest, TeacherWhoIsTheOwnUserGetsTheLocalPreviewAndOnlyOneTile)
{
    ZUVRoomManager::shareManager().setRoom(makeRoom(kTeacherUid, kTeacherUid));
    EXPECT_CALL(*createdEngine, setupLocalVideo(Optional(CanvasOf(kTeacherUid, teacherTile.data()))));
    EXPECT_CALL(*createdEngine, joinChannel(_, _, _, quint64(kTeacherUid), _));
    startClass();
    EXPECT_EQ(manager()->videoCanvasDict().keys(), QList<quint64> {quint64(kTeacherUid)});
    EXPECT_FALSE(ownTile->videoCanvas());
}

TEST_F(LiveVideoManagerEngineTest, WithoutARoomTheClassJoinsTheLiteralChannelAsUserZeroWithTheConfiguredAppId)
{
    auto environment = ZUVConfigManager::buildEnvironment();
    environment->setAgoraAppId("configured-app");
    ZUVConfigManager::shareManager().setEnvironment(environment);
    // With no room, the values used for the join are expected to come from empty defaults.
    ZUVRoomManager::shareManager().setRoom(nullptr);
    // The class before had a teacher of its own.
    manager()->bindingRoomInfo(makeRoom(kOwnUid, kTeacherUid));

    EXPECT_CALL(*createdEngine, setupLocalVideo(Optional(CanvasOf(0, teacherTile.data()))));
    // An empty token, the literal channel name, a null info string and uid 0.
    EXPECT_CALL(*createdEngine, joinChannel(QString(""), QString("agora_channelName"), QString(), 0u, _));
    // The configured app id reaches signaling, and the account is the text "0".
    EXPECT_CALL(*signalingClient, login(QString("configured-app"), QString("0"), QString(""), _, _, _, _));
    startClass();

    EXPECT_EQ(createdWithAppId, "configured-app");
    // The teacher bound from the earlier room is replaced by user 0.
    EXPECT_EQ(manager()->teacher().uid(), 0) << "the teacher is user 0, as the own user then is";
    EXPECT_EQ(manager()->roomid(), "");
    EXPECT_EQ(manager()->yunXinToken(), "");
    // The configured id stays for the process, also when a room is bound later.
    manager()->bindingRoomInfo(makeRoom(kOwnUid, kTeacherUid));
    EXPECT_EQ(manager()->agora_appID(), "configured-app");
    EXPECT_EQ(manager()->agora_channelName(), "lesson1001");
}

TEST_F(LiveVideoManagerEngineTest, RemoteUsersGetTheirTileOnceAndKeepItWhenTheyComeBack)
{
    startClass();
    QList<std::pair<quint64, ZUVVideoCanvasView *>> joined;
    QList<quint64> left;
    manager()->setRemoteDidJoin([&](quint64 uid, ZUVVideoCanvasView *tile) { joined.append({uid, tile}); });
    manager()->setRemoteDidOffline([&](quint64 uid) { left.append(uid); });

    // The teacher finds the tile the class room made.
    EXPECT_CALL(*createdEngine, setupRemoteVideo(CanvasOf(kTeacherUid, teacherTile.data())));
    manager()->onRemoteUserJoined(kTeacherUid, 10);
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined[0].second, teacherTile);
    // Remote tiles get type 1; the own tile's first local frame sets type 0.
    EXPECT_EQ(teacherTile->type(), 1);
    EXPECT_TRUE(teacherTile->isOnline());

    // Another student gets a new tile, bound to it, stored under its id.
    ZUVRtcVideoCanvas bound;
    // Saves every later bound canvas, so each join's binding can be checked.
    EXPECT_CALL(*createdEngine, setupRemoteVideo(_)).WillRepeatedly(DoAll(SaveArg<0>(&bound), Return(0)));
    manager()->onRemoteUserJoined(10002, 20);
    ASSERT_EQ(joined.size(), 2);
    QPointer<ZUVVideoCanvasView> other = joined[1].second;
    ASSERT_TRUE(other);
    EXPECT_NE(other, teacherTile);
    EXPECT_NE(other, ownTile);
    EXPECT_EQ(manager()->videoCanvasDict().tile(10002), other);
    EXPECT_THAT(bound, CanvasOf(10002, other.data()));
    EXPECT_TRUE(other->isOnline());

    // Going offline marks the tile offline but keeps it in the dictionary under the same id.
    manager()->onRemoteUserOffline(10002, 0);
    EXPECT_EQ(left, QList<quint64> {10002});
    EXPECT_FALSE(other->isOnline());
    EXPECT_EQ(manager()->videoCanvasDict().tile(10002), other);

    // Reset so that the check below proves the rejoin bound the same tile again.
    bound = {};
    manager()->onRemoteUserJoined(10002, 30);
    ASSERT_EQ(joined.size(), 3);
    EXPECT_EQ(joined[2].second, other);
    EXPECT_THAT(bound, CanvasOf(10002, other.data()));
    EXPECT_TRUE(other->isOnline());

    // Offline for a user without a tile: no tile changes, the callback still hears it.
    manager()->onRemoteUserOffline(55555, 0);
    EXPECT_EQ(left, (QList<quint64> {10002, 55555}));
}

TEST_F(LiveVideoManagerEngineTest, TileEventsFollowTheEngine)
{
    startClass();
    // The first local frame sets the own tile to type 0, puts it online and writes a log line.
    manager()->onFirstLocalVideoFrame(QSize(640, 360), 5);
    EXPECT_EQ(ownTile->type(), 0);
    EXPECT_TRUE(ownTile->isOnline());
    EXPECT_TRUE(logLines().contains("agora -- 本地首帧"));

    // The tile's flag is expected to be the opposite of the muted argument: muted true leaves
    // isCloseMicrophone false.
    manager()->onRemoteAudioMuted(true, kTeacherUid);
    EXPECT_FALSE(teacherTile->isCloseMicrophone());
    manager()->onRemoteAudioMuted(false, kTeacherUid);
    EXPECT_TRUE(teacherTile->isCloseMicrophone());

    // Taken offline by hand, so the rejoin is what puts it back online with type 1.
    ownTile->setOnline(false);
    manager()->onRejoinedChannel("lesson1001", kOwnUid, 3);
    EXPECT_EQ(ownTile->type(), 1);
    EXPECT_TRUE(ownTile->isOnline());

    // Users without a tile change nothing.
    manager()->onRemoteAudioMuted(true, 777);
    manager()->onRejoinedChannel("lesson1001", 777, 3);
    EXPECT_FALSE(manager()->videoCanvasDict().tile(777));
}

TEST_F(LiveVideoManagerEngineTest, VolumeReportsGoToTheMicrophoneTestOnceThenToTheClass)
{
    startClass();
    // Two speakers, uid 0 and the teacher, passed through unchanged to both callbacks.
    const QList<ZUVRtcSpeakerVolume> speakers {{0, 120}, {kTeacherUid, 30}};
    QStringList heard;
    struct Case
    {
        const char *name;
        bool testMicrophoneInstalled;
        QStringList expected;
    };
    // With a test callback, report 150 goes to it and to the class, and report 151 goes only to
    // the class. Without one, report 150 is consumed by the microphone test and reaches no one.
    // Either way the first report ends the test.
    for (const Case &c : {Case {"with testMicrophone", true, {"test 150", "class 150", "class 151"}},
             Case {"without testMicrophone", false, {"class 151"}}}) {
        heard.clear();
        manager()->setAudioVolume([&](int total, const QList<ZUVRtcSpeakerVolume> &list) {
            EXPECT_EQ(list, speakers);
            heard.append(QStringLiteral("class %1").arg(total));
        });
        manager()->setTestMicrophone(nullptr);
        if (c.testMicrophoneInstalled) {
            manager()->setTestMicrophone([&](int total, const QList<ZUVRtcSpeakerVolume> &list) {
                EXPECT_EQ(list, speakers);
                heard.append(QStringLiteral("test %1").arg(total));
            });
        }
        // The device test is started with 2500.
        EXPECT_CALL(*createdEngine, startRecordingDeviceTest(2500));
        manager()->beginTestMicrophone();
        EXPECT_TRUE(manager()->microphoneTest());
        // Exactly once, although two reports follow: only the first report ends the test.
        EXPECT_CALL(*createdEngine, stopRecordingDeviceTest()).Times(1);
        manager()->onAudioVolumeReport(speakers, 150);
        manager()->onAudioVolumeReport(speakers, 151);
        EXPECT_FALSE(manager()->microphoneTest());
        EXPECT_EQ(heard, c.expected) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(createdEngine);
    }
    EXPECT_TRUE(logLines().contains("agora -- beginTestMicrophone"));
    EXPECT_TRUE(logLines().contains("agora -- endTestMicrophone"));

    // A test ended before any report hands nothing to the device test.
    int tests = 0;
    manager()->setTestMicrophone([&tests](int, const QList<ZUVRtcSpeakerVolume> &) { ++tests; });
    manager()->beginTestMicrophone();
    manager()->endTestMicrophone();
    manager()->onAudioVolumeReport(speakers, 3);
    EXPECT_EQ(tests, 0);
}

TEST_F(LiveVideoManagerEngineTest, QualityReportsPassUnchanged)
{
    startClass();
    QList<uint> lastMile;
    QList<QList<quint64>> network;
    manager()->setTestNetworkQuality([&](uint quality) { lastMile.append(quality); });
    manager()->setNetworkQuality([&](quint64 uid, uint tx, uint rx) { network.append({uid, tx, rx}); });
    // Every quality value from 0 to 6 is cast from int and must reach the callback as the same
    // number.
    for (int q = 0; q <= 6; ++q)
        manager()->onLastmileQuality(ZUVRtcQuality(q));
    // Good and Down arrive as 2 and 6, so the enum values pass through uncast.
    manager()->onNetworkQuality(kTeacherUid, ZUVRtcQuality::Good, ZUVRtcQuality::Down);
    EXPECT_EQ(lastMile, (QList<uint> {0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(network, (QList<QList<quint64>> {{quint64(kTeacherUid), 2, 6}}));
}

TEST_F(LiveVideoManagerEngineTest, DeviceChangesReapplyOnlyTheSavedMicrophoneOrCamera)
{
    startClass();
    ZUVUserDefaults::setValue("mic-7", "Test_Selected_Microphone_id");
    ZUVUserDefaults::setValue("cam-3", "Test_Selected_Camera_id");
    struct Case
    {
        QString deviceId;
        ZUVRtcDeviceType type;
        ZUVRtcDeviceState state;
        int reapplied;
    };
    // Only a device whose id and type both match the saved microphone (Recording) or camera
    // (Capture) is applied again, on Added or Removed alike. A Playout device, or a mismatched id
    // or type, is never applied.
    const QList<Case> cases {
        {"mic-7", ZUVRtcDeviceType::Recording, ZUVRtcDeviceState::Added, 1},
        {"mic-7", ZUVRtcDeviceType::Recording, ZUVRtcDeviceState::Removed, 1},
        {"cam-3", ZUVRtcDeviceType::Capture, ZUVRtcDeviceState::Added, 1},
        {"mic-8", ZUVRtcDeviceType::Recording, ZUVRtcDeviceState::Added, 0},
        {"cam-3", ZUVRtcDeviceType::Recording, ZUVRtcDeviceState::Added, 0},
        {"mic-7", ZUVRtcDeviceType::Playout, ZUVRtcDeviceState::Added, 0},
        {"", ZUVRtcDeviceType::Capture, ZUVRtcDeviceState::Added, 0},
    };
    for (const Case &c : cases) {
        // Times(0) for the other cases checks that no setDevice call is made with that type and
        // id.
        EXPECT_CALL(*createdEngine, setDevice(c.type, c.deviceId)).Times(c.reapplied);
        manager()->onDeviceStateChanged(c.deviceId, c.type, c.state);
        ::testing::Mock::VerifyAndClearExpectations(createdEngine);
    }
    // Nothing saved: nothing re-applied.
    ZUVUserDefaults::setValue(QVariant(), "Test_Selected_Camera_id");
    EXPECT_CALL(*createdEngine, setDevice(_, _)).Times(0);
    manager()->onDeviceStateChanged("", ZUVRtcDeviceType::Capture, ZUVRtcDeviceState::Added);
}

TEST_F(LiveVideoManagerEngineTest, SwitchesAndSharingReachTheEngineAndReturnItsCodes)
{
    startClass();
    WatchedEngine &e = *createdEngine;
    // Opening a stream means unmuting it, so openLocalAudioStream(false) expects
    // muteLocalAudioStream(true).
    EXPECT_CALL(e, muteLocalAudioStream(true));
    EXPECT_CALL(e, muteLocalAudioStream(false));
    EXPECT_CALL(e, muteLocalVideoStream(true));
    // Stream choice 0 is expected to select the high stream.
    EXPECT_CALL(e, setRemoteVideoStream(quint64(kTeacherUid), ZUVRtcVideoStreamType::High));
    manager()->openLocalAudioStream(false);
    manager()->openLocalAudioStream(true);
    manager()->openLocalVideoStream(false);
    manager()->setRemoteVideoStream(kTeacherUid, 0);
    const QStringList lines = logLines();
    EXPECT_EQ(lines.count("agora -- openLocalAudioStream"), 2);
    EXPECT_TRUE(lines.contains("agora -- openLocalVideoStream"));
    EXPECT_TRUE(lines.contains("agora -- setRemoteVideoStream"));

    const QRect part(10, 20, 300, 200);
    struct Case
    {
        std::function<int()> share;
        quint64 windowId;
        int freq;
        int bitRate;
        QRect rect;
    };
    // Each case lists the arguments startScreenCapture must receive. Calls without a frequency or
    // bit rate use 15 and 15, full-screen calls use window 0, and calls without a region pass an
    // empty QRect.
    const QList<Case> cases {
        {[] { return manager()->sharedScreenWindowId(0x3a00007); }, 0x3a00007, 15, 15, QRect()},
        {[] { return manager()->sharedScreenWindowId(9, 5, 400); }, 9, 5, 400, QRect()},
        {[&] { return manager()->sharedScreenCapture(9, 5, 400, part); }, 9, 5, 400, part},
        {[&] { return manager()->sharedScreenCapture(9, part); }, 9, 15, 15, part},
        {[] { return manager()->sharedFullScreen(); }, 0, 15, 15, QRect()},
        {[] { return manager()->sharedFullScreenCaptureFreq(5, 400); }, 0, 5, 400, QRect()},
        {[&] { return manager()->sharedFullScreenCaptureFreq(5, 400, part); }, 0, 5, 400, part},
        {[&] { return manager()->sharedFullScreenRect(part); }, 0, 15, 15, part},
    };
    // Each case returns a different code (-7, -6 and so on), so every call is shown to return its
    // own engine result.
    int code = -7;
    for (const Case &c : cases) {
        EXPECT_CALL(e, startScreenCapture(c.windowId, c.freq, c.bitRate, c.rect)).WillOnce(Return(code));
        EXPECT_EQ(c.share(), code);
        ++code;
    }
    // Share calls add no log lines, while stopScreenCapture does.
    EXPECT_EQ(logLines().size(), lines.size()) << "starting a share writes no log line";

    EXPECT_CALL(e, stopScreenCapture()).WillOnce(Return(-3));
    EXPECT_EQ(manager()->stopScreenCapture(), -3);
    EXPECT_TRUE(logLines().contains("agora -- stopScreenCapture"));
}

TEST_F(LiveVideoManagerEngineTest, SharingWithoutAnEngineIsNotReportedAsSuccess)
{
    // No class has started, so there is no engine to share with.
    EXPECT_EQ(manager()->agoraKit(), nullptr);
    EXPECT_EQ(manager()->sharedScreenWindowId(5), ZUVRtcNotReady);
    EXPECT_EQ(manager()->stopScreenCapture(), ZUVRtcNotReady);
}

TEST_F(LiveVideoManagerEngineTest, TearDownRunsInOrderAndHandsTheCompletionAClassWithoutEngineOrParents)
{
    startClass();
    // Creates a third tile for a remote student, which the manager made itself.
    manager()->onRemoteUserJoined(10002, 1);
    WatchedEngine &e = *createdEngine;
    {
        // The expected tear-down order: unbind the local view, leave the channel, log signaling
        // out and destroy it, exit the chat room, then stop the preview.
        InSequence order;
        EXPECT_CALL(e, setupLocalVideo(Eq(std::nullopt)));
        EXPECT_CALL(e, leaveChannel(_));
        EXPECT_CALL(*signalingClient, logout());
        EXPECT_CALL(*signalingClient, destroy());
        EXPECT_CALL(*chatClient, exitChatroom(QString("90001"), _));
        EXPECT_CALL(e, stopPreview());
    }
    // Unlike deallocVideo, this tear-down never disables video.
    EXPECT_CALL(e, disableVideo()).Times(0);

    int calls = 0;
    // Inside the completion the engine is already destroyed and the three tiles have lost their
    // parents, but the students list is still filled. Both are cleared only after the completion
    // returns.
    manager()->quitLiveVideo([&](bool done) {
        ++calls;
        EXPECT_TRUE(done);
        EXPECT_TRUE(engineDestroyed);
        EXPECT_EQ(manager()->agoraKit(), nullptr);
        EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
        EXPECT_EQ(manager()->videoCanvasDict().tiles().size(), 3);
        for (ZUVVideoCanvasView *tile : manager()->videoCanvasDict().tiles())
            EXPECT_EQ(tile->parentWidget(), nullptr);
        EXPECT_EQ(manager()->students().size(), 1);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(manager()->students().isEmpty());
    EXPECT_TRUE(manager()->videoCanvasDict().isEmpty());
    EXPECT_EQ(manager()->signaling(), nullptr);
    EXPECT_TRUE(logLines().contains("agora -- quitLiveVideo"));

    // The class room's own tiles stay its own; a second tear-down finds nothing to do.
    EXPECT_TRUE(teacherTile);
    // After a tear-down there is nothing left to end, so the completion is not called again.
    manager()->quitLiveVideo([&](bool) { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST_F(LiveVideoManagerEngineTest, TheChatRoomExitIsReportedForTheEndedClassOnceTheChatClientAnswers)
{
    SchoolSimProcess sim;
    ASSERT_TRUE(sim.start());
    // The manager's web API calls go to the simulator, so its requests can be inspected.
    qputenv("ZUV_API_BASE_URL", sim.baseUrl().toString().toUtf8());
    // Collects "room creator" pairs from the shutdown requests the simulator received.
    auto shutdownReports = [&sim] {
        QStringList reports;
        for (const SchoolSimProcess::Request &request : sim.requests()) {
            if (request.path == "yunXin/QJ/shutdownChatRoom") {
                reports.append(QStringLiteral("%1 %2").arg(
                    request.parameters.value("roomid"), request.parameters.value("creater")));
            }
        }
        return reports;
    };
    struct Case
    {
        const char *name;
        std::optional<ZUVIMError> exitResult;
    };
    // The failed exit reports right after its answer. The successful exit first logs the chat
    // client out, and reports even when that logout fails.
    for (const Case &c : {Case {"exit fails", ZUVIMError {404, "not in room"}}, Case {"exit succeeds", std::nullopt}}) {
        ASSERT_TRUE(sim.reset());
        ZUVRoomManager::shareManager().setRoom(makeRoom(kOwnUid, kTeacherUid, "90001"));
        // The previous quit took the tiles out of the room, so each case puts them back.
        teacherTile->setParent(&room);
        ownTile->setParent(&room);
        ZUVIMCompletion exited;
        ZUVIMCompletion loggedOut;
        // The exit's completion is held back, so the test decides when the chat client answers.
        EXPECT_CALL(*chatClient, exitChatroom(QString("90001"), _)).WillOnce(SaveArg<1>(&exited));
        ON_CALL(*chatClient, logout(_)).WillByDefault(SaveArg<0>(&loggedOut));
        startClass();
        manager()->quitLiveVideo([](bool) {});
        ASSERT_TRUE(exited);

        // A new join-room answer arrives and is bound before the chat client answers.
        ZUVRoomManager::shareManager().setRoom(makeRoom(kOwnUid, 20002, "90002"));
        manager()->bindingRoomInfo(ZUVRoomManager::shareManager().room());
        // Gives the event loop time to show that nothing is reported before the exit is answered.
        QTest::qWait(100);
        EXPECT_TRUE(shutdownReports().isEmpty()) << c.name;

        exited(c.exitResult);
        if (!c.exitResult) {
            ASSERT_TRUE(loggedOut) << "a successful exit logs the chat client out before the report";
            loggedOut(ZUVIMError {1, "connection lost"});
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shutdownReports().isEmpty(); }, 5000)) << c.name;
        EXPECT_EQ(shutdownReports(), QStringList {"90001 20001"}) << c.name;
        ::testing::Mock::VerifyAndClear(chatClient);
    }
    qunsetenv("ZUV_API_BASE_URL");
}

TEST_F(LiveVideoManagerEngineTest, AChatLogInAnsweredOnlyAfterItsClassEndedEntersNoRoom)
{
    struct Case
    {
        const char *name;
        bool nextClassStarted;
    };
    // The login answers are held until after the quit. The ended class must enter no room; if a
    // next class started, only its room 90002 is entered, once.
    for (const Case &c : {Case {"class ended", false}, Case {"next class in another room started", true}}) {
        ZUVRoomManager::shareManager().setRoom(makeRoom(kOwnUid, kTeacherUid, "90001"));
        teacherTile->setParent(&room);
        ownTile->setParent(&room);
        QList<ZUVIMCompletion> logIns;
        // Every chat login's completion is kept and answered later in one go.
        ON_CALL(*chatClient, login(_, _, _))
            .WillByDefault([&logIns](const QString &, const QString &, ZUVIMCompletion done) { logIns.append(done); });
        EXPECT_CALL(*chatClient, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "90001"), _)).Times(0);
        startClass();
        manager()->quitLiveVideo([](bool) {});
        if (c.nextClassStarted) {
            EXPECT_CALL(*chatClient, enterChatroom(Field(&ZUVIMChatroomEnterRequest::roomId, "90002"), _)).Times(1);
            ZUVRoomManager::shareManager().setRoom(makeRoom(kOwnUid, kTeacherUid, "90002"));
            teacherTile->setParent(&room);
            ownTile->setParent(&room);
            startClass();
        }
        for (const ZUVIMCompletion &done : std::as_const(logIns))
            done(std::nullopt);
        ::testing::Mock::VerifyAndClearExpectations(chatClient);
        // Ends the next class, if any, so each case starts without a live connection.
        manager()->quitLiveVideo([](bool) {});
    }
}

// A relay that lets the chat client log in and enter its room, then answers nothing more.
class SilentRelay
{
public:
    // Port 0 lets the system choose a free port, which url() reads back.
    SilentRelay()
        : m_server(QStringLiteral("silent"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            QWebSocket *socket = m_server.nextPendingConnection();
            // Records each frame's op and answers only login and enterRoom with an ok frame that
            // echoes the request's seq; exitRoom and anything else get no reply.
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString op = frame.value("op").toString();
                m_received.append(op);
                if (op == "login" || op == "enterRoom") {
                    const QJsonObject ok {{"op", "ok"}, {"seq", frame.value("seq")}};
                    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(ok).toJson(QJsonDocument::Compact)));
                }
            });
        });
    }
    // Built from the port the server actually listens on.
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }
    QStringList received() const { return m_received; }

private:
    QWebSocketServer m_server;
    QStringList m_received;
};

TEST_F(LiveVideoManagerEngineTest, TheChatRoomExitIsReportedWhenTheRelayNeverAnswersIt)
{
    SchoolSimProcess sim;
    ASSERT_TRUE(sim.start());
    qputenv("ZUV_API_BASE_URL", sim.baseUrl().toString().toUtf8());
    SilentRelay relay;
    // A real relay client talks to the silent relay instead of the chat fake.
    ZUVIMManager::shareManager().setClient(std::make_unique<ZUVRelayIMClient>(relay.url()));
    // The fixture's mock pointer is dropped, since that fake is no longer installed.
    chatClient = nullptr;
    startClass();
    ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.received().contains("enterRoom"); }, 10000));
    manager()->quitLiveVideo([](bool) {});
    ASSERT_TRUE(QTest::qWaitFor([&relay] { return relay.received().contains("exitRoom"); }, 10000));
    // Waits up to 30 seconds; the report has to come even though exitRoom is never answered.
    const bool reported = QTest::qWaitFor(
        [&sim] {
            for (const SchoolSimProcess::Request &request : sim.requests()) {
                if (request.path == "yunXin/QJ/shutdownChatRoom")
                    return request.parameters.value("roomid") == "90001";
            }
            return false;
        },
        30000);
    EXPECT_TRUE(reported) << "the exit's report waits for an answer that never comes";
    ZUVIMManager::shareManager().setClient(nullptr);
    qunsetenv("ZUV_API_BASE_URL");
}

TEST_F(LiveVideoManagerEngineTest, TearDownWithoutCompletionKeepsStudentsAndTilesUntilTheNextStart)
{
    startClass();
    manager()->onRemoteUserJoined(10002, 1);
    QPointer<ZUVVideoCanvasView> remote = manager()->videoCanvasDict().tile(10002);
    // Without a completion, the engine is still destroyed, but students and tiles stay until the
    // next start.
    manager()->quitLiveVideo(nullptr);
    EXPECT_TRUE(engineDestroyed);
    EXPECT_EQ(manager()->students().size(), 1);
    EXPECT_EQ(manager()->videoCanvasDict().tiles().size(), 3);
    EXPECT_EQ(teacherTile->parentWidget(), nullptr);

    // The next start drops them: the tile made for the remote student goes with the dictionary.
    teacherTile->setParent(&room);
    ownTile->setParent(&room);
    // The start rebuilds the dictionary with only the own and teacher tiles.
    startClass();
    EXPECT_EQ(manager()->videoCanvasDict().keys(), (QList<quint64> {quint64(kOwnUid), quint64(kTeacherUid)}));
    // The remote tile is deleted later, through deferred deletion; delivering those events lets
    // the QPointer show it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(remote);
}

TEST_F(LiveVideoManagerEngineTest, NoEngineEventIsHandledOnceTheEngineIsGone)
{
    startClass();
    int callbacks = 0;
    manager()->setRemoteDidJoin([&](quint64, ZUVVideoCanvasView *) { ++callbacks; });
    manager()->setRemoteDidOffline([&](quint64) { ++callbacks; });
    manager()->setAudioVolume([&](int, const QList<ZUVRtcSpeakerVolume> &) { ++callbacks; });
    manager()->setAccountDidBanned([&] { ++callbacks; });
    // The engine is gone, so every handler below must return without calling back or creating
    // tiles.
    manager()->quitLiveVideo(nullptr);

    manager()->onRemoteUserJoined(10002, 1);
    manager()->onRemoteUserOffline(kTeacherUid, 0);
    manager()->onAudioVolumeReport({{0, 9}}, 9);
    manager()->onConnectionBanned();
    manager()->onFirstLocalVideoFrame({}, 0);
    EXPECT_EQ(callbacks, 0);
    EXPECT_FALSE(manager()->videoCanvasDict().tile(10002));
}

TEST_F(LiveVideoManagerEngineTest, ABannedConnectionCallsTheBan)
{
    startClass();
    int bans = 0;
    manager()->setAccountDidBanned([&bans] { ++bans; });
    manager()->onConnectionBanned();
    EXPECT_EQ(bans, 1);
}

TEST_F(LiveVideoManagerEngineTest, DeallocVideoDisablesVideoAndReleasesTheEngine)
{
    // Creates the engine without starting a class.
    manager()->setupVideo();
    ASSERT_EQ(manager()->agoraKit(), createdEngine);
    EXPECT_CALL(*createdEngine, disableVideo());
    // Disables video first and then destroys the engine.
    manager()->deallocVideo();
    EXPECT_TRUE(engineDestroyed);
    EXPECT_EQ(manager()->agoraKit(), nullptr);
    manager()->deallocVideo(); // nothing left to release
}

} // namespace
