#include "ClassPagesFixture.h"

#include "app/AppDelegate.h"
#include "classroom/ZUVLiveViewController.h"
#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVLiveWindowController.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVUser.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVView.h"
#include "live/ZUVRoomManager.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "support/PixelCount.h"
#include "support/StandInScreen.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// The class room's page area in a 1280 x 800 class-room window: the course page's frame.
const QRectF kCoursePageFrame(0, 0, 1010, 706);

// The floating live window as the class room makes and shows it, over a class-room-sized window
// (a stand-in screen plays the class room: same kind of window, current screen).
class LiveWindow : public ClassPagesFixture
{
protected:
    void SetUp() override
    {
        ZUVUser::saveToken(QStringLiteral("tok-42"));
        ZUVRoomManager::shareManager().setRoom(room());
        classRoom = std::make_shared<StandInScreen>();
        classRoom->showWindow();
        ASSERT_EQ(AppDelegate::sharedInstance()->mainWindowController(), classRoom);

        window = ZUVLiveWindow::windowWithContentViewController(std::make_unique<ZUVLiveViewController>());
        content = window->contentViewController();
    }

    void TearDown() override
    {
        window.reset();
        classRoom->window()->close();
        // Nothing of the screens may outlive the application object.
        AppDelegate::sharedInstance()->setMainWindowController(nullptr);
        classRoom.reset();
        QCoreApplication::processEvents();
        ZUVRoomManager::shareManager().setRoom(nullptr);
        ZUVUser::saveToken(QString());
    }

    // Step by step as the class room shows it: size and origin over the page area, the content's
    // frame, child window of the class room, a plain controller that is not kept.
    void showOverCoursePage()
    {
        ZUVBaseWindow *roomWindow = classRoom->window();
        const QRectF roomFrame = ZUVGeometry::frame(roomWindow);
        ZUVGeometry::setFrame(window.get(), QRectF(roomFrame.topLeft(), kCoursePageFrame.size()));
        content->setFrame(kCoursePageFrame);
        window->setParentWindow(roomWindow);
        ZUVLiveWindowController(window.get()).showWindow();
    }

    bool waitForCodingPage() { return waitForClassPage(content->liveWebView(), QStringLiteral("coding")); }

    // The class-room window with the live window painted where it stands over it.
    QImage screenshot() const
    {
        ZUVBaseWindow *roomWindow = classRoom->window();
        QImage shot = roomWindow->grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(window->pos() - roomWindow->pos(), window->grab().toImage());
        return shot;
    }

    std::shared_ptr<StandInScreen> classRoom;
    std::unique_ptr<ZUVLiveWindow> window;
    ZUVLiveViewController *content = nullptr;
};

TEST_F(LiveWindow, isAShadowlessFramelessChildWindowThatTakesFocusAndIsNeverTheCurrentScreen)
{
    EXPECT_FALSE(window->hasShadow());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_TRUE(window->canBecomeMainWindow());

    showOverCoursePage();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, 5000))
        << "the borderless window becomes the active one";
    EXPECT_EQ(AppDelegate::sharedInstance()->mainWindowController(), classRoom);

    ZUVBaseWindow *roomWindow = classRoom->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), roomWindow->windowHandle());
    // Over the page area: bottom-left corners together.
    EXPECT_EQ(window->size(), kCoursePageFrame.size().toSize());
    EXPECT_EQ(window->geometry().bottomLeft(), roomWindow->geometry().bottomLeft());

    // It moves along with the class room, and no longer once detached.
    const QPoint before = window->pos();
    roomWindow->move(roomWindow->pos() + QPoint(30, 20));
    EXPECT_EQ(window->pos(), before + QPoint(30, 20));
    window->setParentWindow(nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    roomWindow->move(roomWindow->pos() - QPoint(30, 20));
    EXPECT_EQ(window->pos(), before + QPoint(30, 20));
}

TEST_F(LiveWindow, theLiveViewLiesOverThePageWithTheRootFrameAndKeepsItWhenTheFrameChanges)
{
    ZUVView *root = content->view();
    ZUVWebView *page = content->liveWebView();
    EXPECT_EQ(page->parentWidget(), root);
    EXPECT_EQ(content->liveView(), nullptr);

    content->setFrame(kCoursePageFrame);
    EXPECT_EQ(content->frame(), kCoursePageFrame);
    EXPECT_EQ(root->frame(), kCoursePageFrame);
    EXPECT_EQ(ZUVGeometry::frame(page), kCoursePageFrame);

    QWidget video;
    content->setLiveView(&video);
    EXPECT_EQ(content->liveView(), &video);
    EXPECT_EQ(video.parentWidget(), root);
    EXPECT_GT(root->children().indexOf(&video), root->children().indexOf(page)) << "above the page";
    EXPECT_EQ(ZUVGeometry::frame(&video), kCoursePageFrame);

    const QRectF smaller(0, 0, 800, 500);
    content->setFrame(smaller);
    EXPECT_EQ(root->frame(), smaller);
    EXPECT_EQ(ZUVGeometry::frame(page), smaller);
    EXPECT_EQ(video.size(), kCoursePageFrame.size().toSize()) << "the live view keeps its size";

    // The class room takes the view back before it hands over another.
    video.setParent(nullptr);
    QWidget other;
    content->setLiveView(&other);
    EXPECT_EQ(content->liveView(), &other);
    EXPECT_EQ(ZUVGeometry::frame(&other), smaller);
}

TEST_F(LiveWindow, theCodingPageOfTheRoomFindsTheCookiesInEveryFrameAndGetsOneChosenFileOrNone)
{
    // An earlier page of the same school left a cookie behind: the coding page must not see it.
    window.reset();
    {
        ZUVWebView earlier;
        earlier.load(QUrl(room()->ppturl()));
        ASSERT_TRUE(waitForClassPage(&earlier, QStringLiteral("course")));
        evaluate(&earlier, QStringLiteral("document.cookie = 'stale=1; max-age=3600; path=/'"));
        ASSERT_TRUE(evaluate(&earlier, QStringLiteral("document.cookie")).toString().contains("stale=1"));
    }
    window = ZUVLiveWindow::windowWithContentViewController(std::make_unique<ZUVLiveViewController>());
    content = window->contentViewController();
    showOverCoursePage();
    ASSERT_TRUE(waitForCodingPage());
    ZUVWebView *page = content->liveWebView();
    EXPECT_EQ(page->url().toString(), room()->intoLessonurl());
    EXPECT_EQ(page->url().path(), QStringLiteral("/pages/coding.html"));

    const QVariantMap expected {{QStringLiteral("token"), QStringLiteral("tok-42")},
        {QStringLiteral("role"), QStringLiteral("0")}, {QStringLiteral("color"), room()->colorString()}};
    EXPECT_FALSE(room()->colorString().isEmpty());
    EXPECT_EQ(show(firstCookies(page)), show(expected));
    EXPECT_EQ(show(frameFirstCookies(page)), show(expected));
    // Shown as text on the page.
    EXPECT_EQ(
        evaluate(page, QStringLiteral("document.getElementById('cookies').rows[0].cells[1].textContent")).toString(),
        QStringLiteral("tok-42"));

    QTemporaryDir folder;
    const QString work = folder.filePath(QStringLiteral("作品.py"));
    QFile file(work);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("print(1)\n");
    file.close();
    struct Case
    {
        const char *what;
        QString chosen; // empty: cancelled
        QString shown;
    };
    for (const Case &c : {Case {"chosen", work, QStringLiteral("已选择：作品.py")},
             Case {"cancelled", QString(), QStringLiteral("未选择文件")}}) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        page->setFileChooser([&](QWidget *) {
            ++asked;
            return c.chosen;
        });
        const QVariantList box = evaluate(page,
            QStringLiteral("(function (r) { return [r.left + r.width / 2, r.top + r.height / 2]; })"
                           "(document.getElementById('file').getBoundingClientRect())"))
                                     .toList();
        ASSERT_EQ(box.size(), 2);
        QTest::mouseClick(page->engineView()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
            QPoint(box.at(0).toInt(), box.at(1).toInt()));
        ASSERT_TRUE(waitUntil([&] { return asked > 0; }));
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(page, QStringLiteral("document.getElementById('chosen').textContent")).toString()
                == c.shown;
        }));
        EXPECT_EQ(evaluate(page, QStringLiteral("document.getElementById('file').files.length")).toInt(),
            c.chosen.isEmpty() ? 0 : 1);
    }
}

TEST_F(LiveWindow, screenshotsOverTheClassRoomWithThePageAndWithASharedVideo)
{
    showOverCoursePage();
    ASSERT_TRUE(waitForCodingPage());
    waitUntil([] { return false; }, 500); // let the page paint
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    const QImage withPage = screenshot();
    ASSERT_TRUE(withPage.save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/live_window_coding_page.png")));

    QLabel video(QStringLiteral("老师的共享画面"));
    video.setAlignment(Qt::AlignCenter);
    video.setStyleSheet(QStringLiteral("background: #1c2733; color: white; font-size: 40px;"));
    content->setLiveView(&video);
    const QImage withVideo = screenshot();
    ASSERT_TRUE(withVideo.save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/live_window_shared_video.png")));

    // The live window covers the page area only: the class room's bar stays visible above it.
    const QPoint insideLive(500, 800 - 300);
    EXPECT_EQ(QColor(withVideo.pixel(insideLive)), QColor(0x1c, 0x27, 0x33));
    video.setParent(nullptr);
}

// --- on a desktop ---

struct SharedVideoCase
{
    const char *name;
    // A stream that goes on sending, or one that stalled after its last picture (a camera that
    // stopped): the shared picture shows at once, not with the stream's next picture.
    bool streamGoesOn;
};

class SharedVideoOnDesktop : public LiveWindow, public ::testing::WithParamInterface<SharedVideoCase>
{ };

// The teacher shares the screen: the teacher tile's video moves from the class room into the live
// window, over the coding page (a web view: the window is composed through OpenGL), and back into
// its tile once the sharing ends. Read off the screen, where the textures are composed (its own
// CTest entry runs it under Xvfb).
TEST_P(SharedVideoOnDesktop, ShowsOverTheCodingPageAndBackInItsTileWhenTheSharingEnds)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display with OpenGL";
    const SharedVideoCase c = GetParam();
    const QColor shared(0x1C, 0x2A, 0x6E); // the test camera's navy field

    // The class room: the course page (a web view) on the left and the teacher tile on the right.
    ZUVBaseWindow *roomWindow = classRoom->window();
    QWidget *roomView = roomWindow->contentViewController()->view();
    auto *coursePage = new ZUVWebView(roomView);
    ZUVGeometry::setFrame(coursePage, kCoursePageFrame);
    coursePage->load(QUrl(room()->ppturl()));
    auto *tile = new ZUVVideoCanvasView(QRectF(1020, 500, 250, 141), roomView);
    tile->setOnline(true);
    coursePage->show();
    tile->show();
    ASSERT_TRUE(waitForClassPage(coursePage, QStringLiteral("course")));

    ZUVVideoSurface *video = tile->contentView();
    QImage picture(640, 360, QImage::Format_RGBX8888);
    picture.fill(shared);
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, video, [&] { video->showFrame(picture.copy()); });
    video->showFrame(picture);
    if (c.streamGoesOn)
        camera.start(50);

    const auto onScreen = [](QWidget *window) { return window->screen()->grabWindow(window->winId()).toImage(); };
    const auto videoArea = [&](QWidget *window) {
        return QRect(video->mapTo(window, QPoint(0, 0)), video->size()).intersected(window->rect());
    };
    // Most of the view shows the picture (letter-boxed: 16:9 in the view).
    const auto showsPicture = [&](QWidget *window) {
        const QRect area = videoArea(window);
        return pixelsNear(onScreen(window), area, shared, 12) > area.width() * area.height() / 2;
    };
    ASSERT_TRUE(waitUntil([&] { return showsPicture(roomWindow); }, 10000)) << "the tile's video in the class room";

    // The sharing starts, as the class room does it: the tile shows its placeholder, the live window
    // over the page area with the video laid over the coding page.
    showOverCoursePage();
    ASSERT_TRUE(waitForCodingPage());
    tile->placeholderView()->show();
    content->setLiveView(video);
    EXPECT_TRUE(waitUntil([&] { return showsPicture(window.get()); }, 10000))
        << "the shared video over the coding page";
    const QPoint middle = window->rect().center();
    EXPECT_LE(qAbs(onScreen(window.get()).pixelColor(middle).blue() - shared.blue()), 12);

    // The sharing ends: the video goes back into its tile, the live window away.
    content->setLiveView(nullptr);
    tile->placeholderView()->hide();
    video->setParent(tile->liveView());
    ZUVGeometry::setFrame(video, QRectF(0, 0, tile->liveView()->width(), tile->liveView()->height()));
    video->show();
    window->hide();
    EXPECT_TRUE(waitUntil([&] { return showsPicture(roomWindow); }, 10000)) << "the video back in its tile";
    camera.stop();
}

INSTANTIATE_TEST_SUITE_P(Windows, SharedVideoOnDesktop,
    ::testing::Values(SharedVideoCase {"MovingStream", true}, SharedVideoCase {"StalledStream", false}),
    [](const ::testing::TestParamInfo<SharedVideoCase> &info) { return std::string(info.param.name); });

} // namespace
