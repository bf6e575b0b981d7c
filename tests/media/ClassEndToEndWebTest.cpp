// The class end to end, every part real: the client's screens in this process, the school server
// with its relay, the SFU, and the scripted teacher (tools/school-teacher) with a test script
// whose "go" steps let the test look at each stage before the teacher goes on. Under an X server
// (a CTest entry runs it in Xvfb) the student's shared screen is the live window itself.
#include "app/AppDelegate.h"
#include "classroom/ZUVLiveViewController.h"
#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomViewController.h"
#include "classroom/ZUVRoomWindowController.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVLoseAlert.h"
#include "kit/ZUVSecureTextField.h"
#include "kit/ZUVTextField.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "platform/rtc/ZUVRtcEngine.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"
#include "screens/login/ZUVLoginViewController.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/AlertAnswerer.h"
#include "support/PageEvaluation.h"
#include "support/SchoolSimProcess.h"
#include "support/ToolProcess.h"
#include "support/WindowShot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

namespace {

using PageEvaluation::evaluate;

// Rooms of their own on the shared SFU: media tests run side by side.
constexpr const char *kScriptedLessonId = "7501";
constexpr const char *kScriptedLessonIdOnX11 = "7504"; // the run under Xvfb may be side by side with this one
constexpr const char *kDefaultLessonId = "7502";
constexpr qint64 kStudentUid = 10001;
// Generous bounds: on a busy two-core machine a page or the first picture may take most of a minute.
constexpr int kMediaTimeoutMs = 60000;
constexpr int kStepTimeoutMs = 60000;
constexpr int kStartTimeoutMs = 45000; // the teacher's media engine starts slowly on a busy machine
const QRect kScreenFrame(0, 0, 1440, 820);

// The class as the test plays it: each "go" waits for the test to have looked.
constexpr char kClassScript[] = R"({"steps": [
    {"waitFor": "student", "timeoutSeconds": 60},
    {"waitFor": "go"},
    {"send": {"opType1": "ppt", "opType2": "open"}},
    {"send": {"opType1": "ppt", "opType2": "goPage", "opParam2": "3"}},
    {"waitFor": "go"},
    {"send": {"opType1": "microphone_request", "opType2": "open", "opParam2": [{"uID": "$student"}]}},
    {"waitFor": "go"},
    {"send": {"opType1": "shareTeacher", "opType2": "open"}},
    {"waitFor": "go"},
    {"send": {"opType1": "coding", "opType2": "open"}},
    {"send": {"opType1": "shareStudent", "opType2": "open", "uID": "$student"}},
    {"waitFor": "go"},
    {"ban": "$student"}
]})";

QString outputPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    return QStringLiteral(ZUV_TEST_OUTPUT_DIR "/") + name;
}

// Whether the picture in `surface` moves: a new frame that differs from the one seen now.
bool pictureMoves(ZUVVideoSurface *surface)
{
    if (!QTest::qWaitFor([&] { return surface->hasFrame(); }, kMediaTimeoutMs))
        return false;
    const QImage first = surface->currentFrame();
    return QTest::qWaitFor([&] { return surface->currentFrame() != first; }, 5000);
}

// How alike two pictures are in their layout: the correlation of their brightness once both are
// shrunk to a thumbnail, from -1 to 1 (0 when either is one flat colour, as a blank window is).
double pictureLikeness(const QImage &a, const QImage &b)
{
    const QSize thumbnail(64, 36);
    const auto brightness = [&](const QImage &picture) {
        const QImage small = picture.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
        QList<double> values;
        for (int row = 0; row < thumbnail.height(); ++row) {
            for (int column = 0; column < thumbnail.width(); ++column)
                values.append(qGray(small.pixel(column, row)));
        }
        return values;
    };
    const QList<double> x = brightness(a);
    const QList<double> y = brightness(b);
    const double meanX = std::accumulate(x.cbegin(), x.cend(), 0.0) / x.size();
    const double meanY = std::accumulate(y.cbegin(), y.cend(), 0.0) / y.size();
    double covariance = 0;
    double varianceX = 0;
    double varianceY = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        covariance += (x[i] - meanX) * (y[i] - meanY);
        varianceX += (x[i] - meanX) * (x[i] - meanX);
        varianceY += (y[i] - meanY) * (y[i] - meanY);
    }
    return varianceX > 0 && varianceY > 0 ? covariance / std::sqrt(varianceX * varianceY) : 0;
}

// Where a `pictureSize` picture lands in a `frameSize` video frame: scaled to fit, centred (the
// engine borders the rest in black).
QRect placeInVideoFrame(const QSize &pictureSize, const QSize &frameSize)
{
    const QSize scaled = pictureSize.scaled(frameSize, Qt::KeepAspectRatio);
    return QRect(QPoint((frameSize.width() - scaled.width()) / 2, (frameSize.height() - scaled.height()) / 2), scaled);
}

class ClassEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE"))
            GTEST_SKIP() << "needs the SFU: run through tools/sfu/local-school-net.sh";
        ASSERT_TRUE(m_logDir.isValid());
        ZUVWrite::setupFilePath(m_logDir.path(), QStringLiteral("log.txt"));
        qputenv("ZUV_RTC_TEST_DEVICES", "1");
        ZUVRtcEngine::setFactory({});
        ZUVUser::clearUserAllInfo();
        for (const char *key : {"AutoLogin", "Remember", "account"})
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // A student who has run the device test before: the home screen goes straight to the lessons.
        ZUVUserDefaults::setValue(1, QStringLiteral("Test_Run_First"));
        ZUVUserDefaults::setValue(true, QStringLiteral("stu10001"));
    }

    void TearDown() override
    {
        m_teacher.quit();
        if (ZUVRtcEngine::currentEngine())
            ZUVLiveVideoManager::shareManager()->quitLiveVideo([](bool) {});
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isWindow())
                widget->close();
        }
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        m_room.reset();
        m_signIn.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ZUVRoomManager::shareManager().setRoom(nullptr);
        for (const char *variable : {"ZUV_API_BASE_URL", "ZUV_RELAY_URL"})
            qunsetenv(variable);
    }

    // The school with `lessonId`, and its teacher playing `classScript`.
    void startClass(const char *lessonId, const QByteArray &classScript)
    {
        m_lessonId = QString::fromLatin1(lessonId);
        m_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(m_sim->startWithLessons({m_lessonId}));
        qputenv("ZUV_API_BASE_URL", m_sim->baseUrl().toString().toUtf8());
        qputenv("ZUV_RELAY_URL", m_sim->relayUrl().toString().toUtf8());
        QFile script(m_dataDir.filePath(QStringLiteral("class.json")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(classScript);
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZUV_RELAY_CONTROL_TOKEN"), m_sim->relayControlToken());
        ASSERT_TRUE(m_teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH),
            {QStringLiteral("--school"), m_sim->baseUrl().toString(), QStringLiteral("--relay"),
                m_sim->relayUrl().toString(), QStringLiteral("--lesson"), m_lessonId, QStringLiteral("--script"),
                script.fileName()},
            environment));
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^script start$")), kStartTimeoutMs), 0)
            << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
    }

    // Signs in through the sign-in screen as the student types it.
    void signIn()
    {
        m_signIn = std::make_shared<ZUVLoginWindowController>();
        m_signIn->showWindow();
        QCoreApplication::processEvents();
        auto *form = static_cast<ZUVLoginViewController *>(m_signIn->contentViewController());
        QTest::keyClicks(form->accountTextField(), QStringLiteral("student1"));
        QTest::keyClicks(form->passwordTextField(), QStringLiteral("123456"));
        QTest::mouseClick(form->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto home = AppDelegate::sharedInstance()->mainWindowController();
                return home && home != m_signIn && home->window()->isVisible();
            },
            kStepTimeoutMs));
    }

    // Joins the lesson at the school and opens its class room over the home window.
    ZUVRoomViewController *enterLesson()
    {
        std::shared_ptr<ZUVRoomModel> room;
        ZUVAPIService::joinRoom(m_lessonId, [&](bool ok, std::shared_ptr<ZUVRoomModel> joined) {
            EXPECT_TRUE(ok);
            room = joined ? joined : std::make_shared<ZUVRoomModel>();
        });
        if (!QTest::qWaitFor([&] { return room != nullptr; }, kStepTimeoutMs))
            return nullptr;
        ZUVRoomManager::shareManager().setRoom(room);
        m_room = std::make_shared<ZUVRoomWindowController>();
        m_room->setScreenFrame(kScreenFrame);
        m_room->setBeforeWindow(AppDelegate::sharedInstance()->mainWindowController()->window());
        m_room->showWindow();
        return m_room->roomViewController();
    }

    // Lets the teacher go on to the next stage; the index of the teacher's next line.
    qsizetype go()
    {
        const qsizetype from = m_teacher.lineCount();
        m_teacher.send(QStringLiteral("go"));
        return from;
    }

    // Waits for the teacher's line matching `pattern` from line `from` on.
    bool teacherSays(const QString &pattern, qsizetype from, int timeoutMs = kStepTimeoutMs)
    {
        const bool said = m_teacher.waitForLine(QRegularExpression(pattern), timeoutMs, int(from)) >= 0;
        if (!said)
            ADD_FAILURE() << "the teacher never said " << pattern.toStdString() << "; it said:\n"
                          << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
        return said;
    }

    void saveStage(const QString &name, ZUVRoomViewController *screen) const
    {
        const QImage shot =
            windowWithFloatingWindow(m_room->window(), screen->hasLiveWindow() ? screen->liveWindow() : nullptr);
        EXPECT_TRUE(shot.save(outputPath(name)));
    }

    QTemporaryDir m_dataDir;
    QTemporaryDir m_logDir;
    std::unique_ptr<SchoolSimProcess> m_sim;
    QString m_lessonId;
    ToolProcess m_teacher;
    std::shared_ptr<ZUVLoginWindowController> m_signIn;
    std::shared_ptr<ZUVRoomWindowController> m_room;
};

TEST_F(ClassEndToEndTest, TheStudentFollowsTheScriptedTeachersClassUntilBanned)
{
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    ASSERT_NO_FATAL_FAILURE(startClass(onX11 ? kScriptedLessonIdOnX11 : kScriptedLessonId, kClassScript));
    ASSERT_NO_FATAL_FAILURE(signIn());
    ZUVRoomViewController *screen = enterLesson();
    ASSERT_NE(screen, nullptr);

    // The teacher's moving picture in the teacher's tile.
    ZUVVideoCanvasView *teacher = screen->teacherView();
    ASSERT_TRUE(teacherSays(QStringLiteral("^student-joined %1$").arg(kStudentUid), 0, kMediaTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !teacher->placeholderView()->isVisible(); }, kMediaTimeoutMs));
    ASSERT_TRUE(pictureMoves(teacher->contentView())) << "the teacher's picture does not move";
    ZUVWebView *course = screen->courseWebView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(course, QStringLiteral("typeof course !== 'undefined'")).toBool(); }, kMediaTimeoutMs));
    QTest::qWait(200);
    saveStage(QStringLiteral("e2e_class_1_teacher.png"), screen);
    ZUVVideoSurface *ownPicture = screen->localView()->contentView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownPicture->hasFrame(); }, kMediaTimeoutMs));
    const QImage cameraFrame = ownPicture->currentFrame();

    // The teacher opens the course and turns to page 3.
    qsizetype from = go();
    ASSERT_TRUE(teacherSays(QStringLiteral("^sent ppt goPage "), from));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return evaluate(course, QStringLiteral("course.page")).toInt() == 3; }, kStepTimeoutMs));
    EXPECT_EQ(screen->type(), 0);
    QTest::qWait(200);
    saveStage(QStringLiteral("e2e_class_2_page3.png"), screen);

    // The teacher grants the microphone: the student answers over its class line.
    from = go();
    EXPECT_TRUE(teacherSays(
        QStringLiteral("^response microphone_response open uID %1 from %1 via signaling$").arg(kStudentUid), from));
    EXPECT_TRUE(screen->localView()->isCloseMicrophone());

    // The teacher shares the screen: its video moves into the live window, still moving.
    from = go();
    ASSERT_TRUE(teacherSays(QStringLiteral("^sent shareTeacher open "), from));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->type() == 3; }, kStepTimeoutMs));
    ASSERT_TRUE(screen->hasLiveWindow());
    EXPECT_TRUE(screen->liveWindow()->isVisible());
    EXPECT_EQ(screen->liveVC()->liveView(), teacher->contentView());
    EXPECT_EQ(teacher->contentView()->window(), screen->liveWindow());
    EXPECT_TRUE(pictureMoves(teacher->contentView()));
    QTest::qWait(200);
    saveStage(QStringLiteral("e2e_class_3_teacher_shares.png"), screen);

    // Coding: the live window shows the coding page, and the teacher watches the student's screen.
    from = go();
    ASSERT_TRUE(teacherSays(QStringLiteral("^sent shareStudent open "), from));
    const qsizetype shared = m_teacher.lineCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->type() == 4; }, kStepTimeoutMs));
    EXPECT_TRUE(screen->liveWindow()->isVisible());
    EXPECT_EQ(screen->liveVC()->liveView(), nullptr);
    EXPECT_EQ(teacher->contentView()->parentWidget(), teacher->liveView()) << "the teacher's video is back";
    ZUVWebView *coding = screen->liveVC()->liveWebView();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(coding, QStringLiteral("typeof coding !== 'undefined'")).toBool(); }, kStepTimeoutMs));
    EXPECT_TRUE(coding->engineView()->url().path().endsWith(QLatin1String("/coding.html")));
    EXPECT_TRUE(teacherSays(QStringLiteral("^remote-frames %1 [1-9]").arg(kStudentUid), shared));
    if (onX11) {
        // On an X server the engine captures the live window: the one picture it sends (and shows
        // the student as the own preview) turns from the camera into the coding page, and the
        // teacher goes on receiving it.
        double likeWindow = 0;
        double likeCamera = 0;
        const bool showsWindow = QTest::qWaitFor(
            [&] {
                const QImage sent = ownPicture->currentFrame();
                const QImage window = screen->liveWindow()->grab().toImage();
                const QRect place = placeInVideoFrame(window.size(), sent.size());
                likeWindow = pictureLikeness(sent.copy(place), window);
                likeCamera = pictureLikeness(sent.copy(place), cameraFrame.copy(place));
                return likeWindow > 0.7 && likeCamera < 0.5;
            },
            kMediaTimeoutMs);
        ownPicture->currentFrame().save(outputPath(QStringLiteral("e2e_class_4_sent_frame.png")));
        EXPECT_TRUE(showsWindow) << "the sent picture's likeness to the live window is " << likeWindow
                                 << ", to the camera's " << likeCamera;
        const qsizetype sharing = m_teacher.lineCount();
        EXPECT_TRUE(teacherSays(QStringLiteral("^remote-frames %1 [1-9]").arg(kStudentUid), sharing));
    }
    QTest::qWait(200);
    saveStage(QStringLiteral("e2e_class_4_coding.png"), screen);

    // The ban: the class ends at the sign-in window with the forced-offline notice.
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"),
        [](ZUVLoseAlert *alert) { alert->grab().save(outputPath(QStringLiteral("e2e_class_5_banned_notice.png"))); });
    from = go();
    EXPECT_TRUE(teacherSays(QStringLiteral("^banned %1 relay [1-9]").arg(kStudentUid), from));
    EXPECT_TRUE(teacherSays(QStringLiteral("^kicked %1 sfu$").arg(kStudentUid), from));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.shown() > 0; }, kStepTimeoutMs)) << "no forced-offline notice";
    EXPECT_EQ(notice.title(), QStringLiteral("下线提示"));
    EXPECT_EQ(notice.message(), QStringLiteral("该账号在其他设备上登录，您已被迫下线！"));
    EXPECT_TRUE(screen == nullptr || !m_room->window()->isVisible());
    EXPECT_TRUE(m_signIn->window()->isVisible());
    // The class's screen went with its window; no other screen of the session is current and shown.
    const std::shared_ptr<ZUVBaseWindowController> current = AppDelegate::sharedInstance()->mainWindowController();
    EXPECT_FALSE(current && current != m_signIn && current->window()->isVisible());
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr) << "the class's media ended";
    m_signIn->window()->grab().save(outputPath(QStringLiteral("e2e_class_6_sign_in.png")));
}

// The shipped class script, its pauses shortened, from the student's entering to "exit": every
// message is obeyed without a fault, the student answers each request, and the class goes on.
TEST_F(ClassEndToEndTest, TheShippedScriptPlaysThroughInTheClassRoom)
{
    QFile shipped(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/../school-teacher/scripts/default-class.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QJsonObject script = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonArray steps;
    for (const QJsonValue &step : script.value(QLatin1String("steps")).toArray()) {
        QJsonObject shortened = step.toObject();
        if (shortened.contains(QLatin1String("delayMs")))
            shortened.insert(QStringLiteral("delayMs"), 300);
        steps.append(shortened);
        // The pages load before the class begins, as they do in the minutes the real pauses give.
        if (steps.size() == 1)
            steps.append(QJsonObject {{QStringLiteral("waitFor"), QStringLiteral("go")}});
    }
    script.insert(QStringLiteral("steps"), steps);
    ASSERT_NO_FATAL_FAILURE(startClass(kDefaultLessonId, QJsonDocument(script).toJson()));
    ASSERT_NO_FATAL_FAILURE(signIn());
    ZUVRoomViewController *screen = enterLesson();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(teacherSays(QStringLiteral("^student-joined %1$").arg(kStudentUid), 0, kMediaTimeoutMs));
    for (auto [page, state] :
        {std::pair {screen->courseWebView(), "course"}, std::pair {screen->whiteboardWebView(), "board"}}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluate(page, QStringLiteral("typeof %1 !== 'undefined'").arg(QLatin1String(state))).toBool();
            },
            kMediaTimeoutMs))
            << state;
    }
    go();

    ASSERT_TRUE(teacherSays(QStringLiteral("^sent exit "), 0, 60000));
    for (const char *answer :
        {"microphone_response open", "microphone_response close", "brush_response open", "brush_response close"})
        EXPECT_TRUE(teacherSays(QStringLiteral("^response %1 uID %2 ").arg(QLatin1String(answer)).arg(kStudentUid), 0));
    EXPECT_TRUE(teacherSays(QStringLiteral("^script done$"), 0));
    QTest::qWait(500);
    EXPECT_EQ(m_teacher.lines().filter(QRegularExpression(QStringLiteral("^error "))), QStringList {});
    EXPECT_EQ(screen->type(), 0) << "back at the course";
    EXPECT_FALSE(screen->hasLiveWindow() && screen->liveWindow()->isVisible());
    EXPECT_FALSE(screen->localView()->isCloseMicrophone());
    EXPECT_EQ(evaluate(screen->courseWebView(), QStringLiteral("course.page")).toInt(), 3);
    EXPECT_EQ(evaluate(screen->whiteboardWebView(), QStringLiteral("board.strokes.length")).toInt(), 2);
    EXPECT_FALSE(screen->isTearingDown());
    EXPECT_TRUE(m_room->window()->isVisible()) << "\"exit\" does not end the class";
    saveStage(QStringLiteral("e2e_class_default_script_end.png"), screen);
}

} // namespace
