#pragma once

#include "FileInputClick.h"
#include "GeometryPrinters.h"

#include "app/AppDelegate.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "foundation/ZUVConfigManager.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVVideoCanvasDictionary.h"
#include "platform/json/ZUVJsonMapper.h"
#include "support/AlertAnswerer.h"
#include "support/MockIMClient.h"
#include "support/MockRtcEngine.h"
#include "support/MockSignalingClient.h"
#include "support/PageEvaluation.h"
#include "support/SchoolSimProcess.h"
#include "support/WindowShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace RoomScreen {

constexpr qint64 kTeacherUid = 20001;
constexpr qint64 kFirstUid = 10001;
constexpr qint64 kSecondUid = 10002;
constexpr qint64 kOwnUid = 10003;
constexpr qint64 kGuestUid = 30001; // joins the channel, not in the room's list
const QRect kScreenFrame(0, 0, 1440, 820);

// A lesson with three students; the student using the client is the third.
inline std::shared_ptr<ZUVRoomModel> makeRoom(qint64 ownUid = kOwnUid)
{
    auto room = std::make_shared<ZUVRoomModel>();
    room->setUid(QString::number(ownUid));
    ZUVUserModel teacher;
    teacher.setUid(kTeacherUid);
    teacher.setName(QStringLiteral("王老师"));
    room->setTeacher(teacher);
    QList<ZUVUserModel> students;
    const QList<QPair<qint64, QString>> roster {
        {kFirstUid, QStringLiteral("李雷")}, {kSecondUid, QStringLiteral("韩梅梅")}, {kOwnUid, QStringLiteral("小明")}};
    for (const auto &[uid, name] : roster) {
        ZUVUserModel student;
        student.setUid(uid);
        student.setName(name);
        students.append(student);
    }
    room->setStudents(students);
    room->setRoomid(QStringLiteral("90001"));
    room->setChannel_name(QStringLiteral("1234"));
    room->setChannel_key(QStringLiteral("channel-key"));
    room->setSignaling_key(QStringLiteral("signaling-key"));
    room->setYunXinToken(QStringLiteral("chat-token"));
    room->setLessonName(QStringLiteral("第3课 循环与列表"));
    return room;
}

inline QString outputPath(const QString &name)
{
    const QString dir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// An engine fake that says when it is destroyed.
class WatchedEngine : public ::testing::NiceMock<MockRtcEngine>
{
public:
    explicit WatchedEngine(bool *destroyed)
        : m_destroyed(destroyed)
    { }
    ~WatchedEngine() override { *m_destroyed = true; }

private:
    bool *m_destroyed;
};

// The class room opened on a fake engine, fake signaling and chat clients, the daily log in a
// temporary folder. Tests raise the engine's events through events().
class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_logDir.isValid());
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        ZUVConfigManager::shareManager().setEnvironment(nullptr);

        m_engine = new WatchedEngine(&m_engineDestroyed);
        ON_CALL(*m_engine, setDelegate(::testing::_)).WillByDefault([this](ZUVRtcEngineDelegate *delegate) {
            m_events = delegate;
        });
        ZUVRtcEngine::setFactory([this](const QString &) {
            // One engine per test; a second class in the same test gets a plain fake.
            if (m_engine && !m_engineHandedOut) {
                m_engineHandedOut = true;
                return std::unique_ptr<ZUVRtcEngine>(m_engine);
            }
            auto engine = std::make_unique<::testing::NiceMock<MockRtcEngine>>();
            ON_CALL(*engine, setDelegate(::testing::_)).WillByDefault([this](ZUVRtcEngineDelegate *delegate) {
                m_events = delegate;
            });
            return std::unique_ptr<ZUVRtcEngine>(std::move(engine));
        });

        auto chat = std::make_unique<::testing::NiceMock<MockIMClient>>();
        m_chatClient = chat.get();
        ZUVIMManager::shareManager().setClient(std::move(chat));
        manager()->setSignalingClientFactory([this](const QString &) {
            auto client = std::make_unique<::testing::NiceMock<MockSignalingClient>>();
            m_signalingClient = client.get();
            return client;
        });
        ZUVRoomManager::shareManager().setRoom(makeRoom());
    }

    void TearDown() override
    {
        // A class a test left running ends here; what that does to the fakes is not checked.
        if (!m_engineDestroyed && m_engineHandedOut)
            ::testing::Mock::VerifyAndClear(m_engine);
        ::testing::Mock::VerifyAndClear(m_chatClient);
        manager()->quitLiveVideo([](bool) {});
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isWindow())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_rooms.clear();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        manager()->setSignalingClientFactory(nullptr);
        ZUVRtcEngine::setFactory({});
        if (!m_engineHandedOut)
            delete m_engine;
        ZUVRoomManager::shareManager().setRoom(nullptr);
    }

    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // Opens a class room over `before` (none: no window to return to) and returns its content.
    ZUVRoomViewController *openRoom(ZUVBaseWindow *before = nullptr, const QRect &screenFrame = kScreenFrame)
    {
        auto controller = std::make_shared<ZUVRoomWindowController>();
        controller->setScreenFrame(screenFrame);
        controller->setBeforeWindow(before);
        controller->showWindow();
        QCoreApplication::processEvents();
        m_rooms.append(controller);
        return controller->roomViewController();
    }
    ZUVRoomWindowController *roomWindowController() const { return m_rooms.isEmpty() ? nullptr : m_rooms.last().get(); }
    ZUVBaseWindow *roomWindow() const { return roomWindowController()->window(); }

    // The engine the class runs on (until it is destroyed) and its event receiver.
    WatchedEngine *engine() const { return m_engineDestroyed ? nullptr : m_engine; }
    bool engineDestroyed() const { return m_engineDestroyed; }
    ZUVRtcEngineDelegate *events() const { return m_events; }

    QStringList logLines() const
    {
        QFile file(ZUVWrite::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines.append(line.section(u' ', 2)); // without the date and time
        return lines;
    }

    QTemporaryDir m_logDir;
    bool m_engineDestroyed = false;
    bool m_engineHandedOut = false;
    WatchedEngine *m_engine = nullptr; // owned by the engine factory's caller once handed out
    ZUVRtcEngineDelegate *m_events = nullptr;
    MockIMClient *m_chatClient = nullptr;
    MockSignalingClient *m_signalingClient = nullptr;
    QList<std::shared_ptr<ZUVRoomWindowController>> m_rooms;
};

// The same class room with its pages (course, whiteboard and coding page) from one local school
// server for the suite.
class PagesFixture : public Fixture
{
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start());
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    // Waits until both class pages of the screen have their scripts running.
    static void waitForPages(ZUVRoomViewController *screen)
    {
        for (auto [view, state] :
            {std::pair {screen->courseWebView(), "course"}, std::pair {screen->whiteboardWebView(), "board"}}) {
            EXPECT_TRUE(PageEvaluation::waitUntil([&] {
                return PageEvaluation::evaluate(
                    view, QStringLiteral("typeof %1 !== 'undefined'").arg(QLatin1String(state)))
                    .toBool();
            })) << state;
        }
    }

    void SetUp() override
    {
        Fixture::SetUp();
        auto room = makeRoom();
        setClassPages(*room);
        ZUVRoomManager::shareManager().setRoom(room);
    }

    // The class pages of the suite's school server on `room`.
    static void setClassPages(ZUVRoomModel &room)
    {
        const QString pages = s_sim->baseUrl().toString() + QStringLiteral("pages/");
        room.setPpturl(pages + QStringLiteral("course.html"));
        room.setWhiteboardurl(pages + QStringLiteral("whiteboard.html"));
        room.setIntoLessonurl(pages + QStringLiteral("coding.html"));
    }

    // Makes the room of student1's join-room answer from the school server the class's room, with
    // the class pages: its channel, room and keys are those the server's relay admits. Null when
    // the sign-in or the join failed.
    static std::shared_ptr<ZUVRoomModel> useTheSchoolsRoom()
    {
        const QJsonObject answer = s_sim->signInAndJoinRoom(
            SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword, SchoolSimProcess::kStudentUserk);
        if (answer.isEmpty())
            return nullptr;
        auto room = std::make_shared<ZUVRoomModel>(ZUVJsonMapper::fromJson<ZUVRoomModel>(answer));
        setClassPages(*room);
        ZUVRoomManager::shareManager().setRoom(room);
        return room;
    }

    static inline std::unique_ptr<SchoolSimProcess> s_sim;
};

// A stand-in camera picture: a figure in front of a wall of the given colour.
inline QImage cameraPicture(const QColor &wall, const QColor &figure)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(wall);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(figure);
    painter.drawEllipse(QPointF(320, 150), 58, 68);
    painter.drawRoundedRect(QRectF(200, 230, 240, 200), 60, 60);
    return image;
}

} // namespace RoomScreen
