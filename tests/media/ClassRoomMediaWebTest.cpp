#include "app/AppDelegate.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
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

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A lesson of its own, so that media tests running at the same time on the same SFU never meet
// these participants in a room.
constexpr const char *kLessonId = "7401";
constexpr qint64 kRoom = 7401; // the SFU room of that lesson
constexpr int kMediaTimeoutMs = 30000;
const QRect kScreenFrame(0, 0, 1440, 820);

// The publisher is built beside the school server.
QString publisherPath()
{
    const QDir tools = QFileInfo(QStringLiteral(ZUV_SCHOOL_SIM_PATH)).dir();
    return QDir::cleanPath(tools.filePath(QStringLiteral("../rtc-publisher/rtc-publisher")));
}

QString outputPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    return QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name;
}

// A student's class room on the real engine, signaling and chat room, against the school server
// of this run and the SFU beside it (tools/sfu/local-school-net.sh). The teacher is played by
// rtc-publisher with the engine's test devices: a moving test pattern and a test tone.
class ClassRoomMediaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            return;
        // The default school with its first lesson renumbered.
        QFile defaults(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(defaults.readAll()).object();
        QJsonArray lessons = data.value(QLatin1String("lessons")).toArray();
        QJsonObject lesson = lessons.at(0).toObject();
        lesson.insert(QStringLiteral("lessonId"), QLatin1String(kLessonId));
        lessons.replace(0, lesson);
        data.insert(QStringLiteral("lessons"), lessons);
        s_dataDir = std::make_unique<QTemporaryDir>();
        QFile file(s_dataDir->filePath(QStringLiteral("school.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(data).toJson());
        file.close();
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start({QStringLiteral("--data"), file.fileName()}));
    }
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_dataDir.reset();
    }

    void SetUp() override
    {
        if (!s_sim)
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
        ASSERT_TRUE(m_logDir.isValid());
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        ZUVRtcEngine::setFactory({});
        ZUVIMManager::shareManager().setClient(std::make_unique<ZUVRelayIMClient>(s_sim->relayUrl()));
        manager()->setSignalingClientFactory([url = s_sim->relayUrl()](const QString &appId) {
            return std::make_unique<ZUVRelaySignalingClient>(appId, url);
        });
    }

    void TearDown() override
    {
        for (QProcess *publisher : {&m_publisher, &m_classmate}) {
            if (publisher->state() != QProcess::NotRunning) {
                publisher->kill();
                publisher->waitForFinished(5000);
            }
        }
        manager()->quitLiveVideo([](bool) {});
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isWindow())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_room.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        manager()->setSignalingClientFactory(nullptr);
        ZUVIMManager::shareManager().setClient(nullptr);
        ZUVRoomManager::shareManager().setRoom(nullptr);
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // A participant's camera and voice from another process, through the school's join room.
    static void startPublisher(QProcess &publisher, const char *account, const char *password, const char *userk)
    {
        publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The password through the environment: never on a command line.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZUV_PASSWORD"), QString::fromUtf8(password));
        publisher.setProcessEnvironment(environment);
        publisher.start(publisherPath(),
            {"--school", s_sim->baseUrl().toString(), "--account", account, "--userk", userk, "--lesson", kLessonId});
        ASSERT_TRUE(publisher.waitForStarted(5000)) << qPrintable(publisherPath());
    }

    QImage tileShot(ZUVVideoCanvasView *tile) const
    {
        ZUVBaseWindow *window = m_room->window();
        return window->grab(QRect(tile->mapTo(window, QPoint(0, 0)), tile->size())).toImage();
    }

    static inline std::unique_ptr<SchoolSimProcess> s_sim;
    static inline std::unique_ptr<QTemporaryDir> s_dataDir;
    QTemporaryDir m_logDir;
    QProcess m_publisher; // the teacher
    QProcess m_classmate;
    std::shared_ptr<ZUVRoomWindowController> m_room;
};

TEST_F(ClassRoomMediaTest, TeacherTileShowsTheTeachersMovingPictureUntilTheTeacherLeaves)
{
    const QJsonObject answer = s_sim->signInAndJoinRoom(SchoolSimProcess::kStudentAccount,
        SchoolSimProcess::kStudentPassword, SchoolSimProcess::kStudentUserk, kLessonId);
    ASSERT_EQ(answer.value("channel_name").toString(), QString::number(kRoom));
    ZUVRoomManager::shareManager().setRoom(
        std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(answer)));

    m_room = std::make_shared<ZUVRoomWindowController>();
    m_room->setScreenFrame(kScreenFrame);
    m_room->showWindow();
    ZUVRoomViewController *screen = m_room->roomViewController();
    ASSERT_NE(manager()->agoraKit(), nullptr) << "the class started the engine";
    ZUVVideoCanvasView *teacher = screen->teacherView();
    EXPECT_TRUE(teacher->placeholderView()->isVisible());

    startPublisher(m_publisher, "teacher1", "teacher123", "tea20001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !teacher->placeholderView()->isVisible(); }, kMediaTimeoutMs))
        << "the teacher never joined";
    EXPECT_TRUE(teacher->isOnline());

    // Moving pictures inside the teacher's tile: two screenshots of it differ.
    ZUVVideoSurface *teacherVideo = teacher->contentView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherVideo->hasFrame(); }, kMediaTimeoutMs)) << "no picture";
    QTest::qWait(200);
    const QImage first = tileShot(teacher);
    const QImage firstFrame = teacherVideo->currentFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return teacherVideo->currentFrame() != firstFrame; }, kMediaTimeoutMs));
    QTest::qWait(200);
    const QImage second = tileShot(teacher);
    EXPECT_NE(first, second) << "the teacher's tile does not move";
    // The student's own camera shows in the own tile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->localView()->contentView()->hasFrame(); }, kMediaTimeoutMs));

    // A classmate, second in the room's list, joins: the row under the own tile, with the picture.
    startPublisher(m_classmate, SchoolSimProcess::kChatStudentAccount, "abc+/=密码", "stu10002");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->liveViews().contains(10002); }, kMediaTimeoutMs))
        << "the classmate never joined";
    ZUVVideoCanvasView *classmate = screen->liveViews().value(10002);
    EXPECT_EQ(screen->localView()->frame(), QRectF(0, 459, 272, 153));
    EXPECT_EQ(classmate->frame(), QRectF(0, 306, 272, 153));
    EXPECT_EQ(classmate->name(), QStringLiteral("王小红"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return classmate->contentView()->hasFrame(); }, kMediaTimeoutMs));
    QTest::qWait(300);
    first.save(outputPath(QStringLiteral("classroom_media_teacher_1.png")));
    second.save(outputPath(QStringLiteral("classroom_media_teacher_2.png")));
    m_room->window()->grab().save(outputPath(QStringLiteral("classroom_media_room.png")));

    m_classmate.write("quit\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->liveViews().contains(10002); }, kMediaTimeoutMs));

    // The teacher leaves: the placeholder returns.
    m_publisher.write("quit\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return teacher->placeholderView()->isVisible(); }, kMediaTimeoutMs))
        << "the teacher's leaving was not seen";
    EXPECT_EQ(teacher->title(), QStringLiteral("等待老师进入教室"));
    // How fast the publisher then ends is its own affair (a busy machine slows it).
    m_publisher.waitForFinished(20000);

    // The student closes the class: the engine goes.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto *alert = qobject_cast<ZUVAlert *>(QApplication::activeModalWidget()))
            alert->addedButtons().value(0)->click(); // "确定"
    });
    answerer.start(20);
    m_room->window()->didTapClose();
    answerer.stop();
    EXPECT_TRUE(screen->isTearingDown());
    EXPECT_FALSE(m_room->window()->isVisible());
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
}

} // namespace
