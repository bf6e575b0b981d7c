// The home screen's own behaviour, on the fixture of HomeScreenFixture.h.
#include "screens/HomeScreenFixture.h"
#include "screens/login/ZUVLoginViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

namespace {

// Checks what a signed-in student first gets. The page receives the session as cookies and fetches
// its lesson list once. The loading cover leaves the page area, and the log puts the version check
// right after entering the screen. The tool bar and the page sit at fixed frames.
TEST_F(HomeScreen, PageGetsTheSessionAsCookiesAndShowsTheLessons)
{
    // signInStudent resets the server's request record after signing in, so requestsTo counts only
    // what the home screen sends. It also adds instructionMs=600000 to the home URL, so the page's
    // instruction does not end during the test.
    signInStudent();
    // The capture starts before openHome so that the lines printed while the page loads are kept.
    ConsoleCapture console;
    ZUVHomePageViewController *screen = openHome();
    // waitForPage polls the page's home.state until it reads "ready", which it does once the
    // lesson answer has been shown.
    ASSERT_TRUE(waitForPage());

    // The page exposes the cookies it read as a script object, which arrives here as a QVariantMap
    // keyed by cookie name.
    const QVariantMap cookies = evaluate(screen->webView(), QStringLiteral("home.cookies")).toMap();
    EXPECT_EQ(cookies.value(QStringLiteral("token")).toString(), ZUVUser::getToken());
    // Without this, an empty token on both sides would let the cookie comparison above pass.
    EXPECT_FALSE(ZUVUser::getToken().isEmpty());
    EXPECT_EQ(cookies.value(QStringLiteral("uid")).toString(), kStudentUserk);
    EXPECT_EQ(cookies.value(QStringLiteral("identity")).toString(), QStringLiteral("0"));
    EXPECT_EQ(evaluate(screen->webView(), QStringLiteral("home.lessons.length")).toInt(), 2);
    // Exactly one lessons request means the page asked once, using the cookie it was given, and
    // did not retry.
    EXPECT_EQ(requestsTo(QStringLiteral("home/lessons")).size(), 1) << "the page asked with the token cookie";

    // Loaded: the loading cover has gone from the page area.
    ZUVLoadingView *cover = ZUVLoadingView::shareManager();
    // The loading view is one shared widget that other screens may show. Only its presence over
    // this screen's page container counts as a failure.
    EXPECT_FALSE(cover->isVisible() && cover->parentWidget() == screen->webContainerView());
    EXPECT_TRUE(console.lines().contains(QStringLiteral("5-------页面加载完成之后调用")));
    EXPECT_TRUE(console.lines().contains(QStringLiteral("homeurl: ") + ZUVUser::getUserInfo()->homeurl()));

    const QStringList lines = logLines();
    // logLines strips the leading timestamp from each line, so lines can be matched as exact
    // strings.
    const qsizetype entered = lines.indexOf(QStringLiteral("进入Home界面"));
    ASSERT_GE(entered, 0);
    EXPECT_EQ(lines.value(entered + 1), QStringLiteral("API  发送检测版本"));

    // The screen as the student sees it: the tool bar with three buttons over the page.
    EXPECT_EQ(ZUVGeometry::frame(screen->webContainerView()), QRectF(0, 0, 1280, 766));
    // The drop-down ends where the page area ends: 1170 + 104 = 1274 across and 682 + 84 = 766
    // down, the container's height.
    EXPECT_EQ(ZUVGeometry::frame(screen->popoverView()), QRectF(1170, 682, 104, 84));
    EXPECT_EQ(ZUVGeometry::frame(screen->testingPromptImageView()), QRectF(25, 20, 8, 8));
    // The pause lets the web view paint before the window is grabbed for the screenshot.
    settle(500);
    saveScreenshot(homeWindow(), QStringLiteral("home-page.png"));
}

// A user key containing a quote, a closing script tag and a backslash must reach the page
// unchanged. window.injected stays undefined only if no part of the key was run as script.
TEST_F(HomeScreen, CookieValuesReachThePageAsTextAndRunNoScript)
{
    signInStudent();
    // A user key that would end a string literal pasted into script.
    const QString userk = QStringLiteral("stu'+(window.injected=1)+'\"</script>\\");
    // The key is changed after sign-in but before the screen opens, so the cookies are built from
    // it.
    ZUVUser::getUserInfo()->setUserk(userk);
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(evaluate(screen->webView(), QStringLiteral("home.cookies.uid")).toString(), userk);
    EXPECT_EQ(
        evaluate(screen->webView(), QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));
}

// Without a stored pass, entering a lesson opens the guide and sends no join request. The close
// button then hides the guide again.
TEST_F(HomeScreen, EnteringAClassBeforeAPassShowsTheGuideAndSendsNothing)
{
    signInStudent();
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    EXPECT_FALSE(screen->guideView()->isVisible());
    // SetUp cleared the stored pass keys, so the red prompt dot shows.
    EXPECT_FALSE(screen->testingPromptImageView()->isHidden()) << "no pass yet";

    enterFirstLesson();
    // The click reaches the native handler through the page's message bridge asynchronously, so
    // the test polls for the guide instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return screen->guideView()->isVisible(); }));
    settle();
    // The pause gives a join request time to reach the server before its absence is checked.
    EXPECT_TRUE(requestsTo(QStringLiteral("QJ/getToken")).isEmpty());
    EXPECT_EQ(screen->immediatelyButton()->zuv_title(), QStringLiteral("立即检测"));
    saveScreenshot(homeWindow(), QStringLiteral("home-guide.png"));

    QTest::mouseClick(screen->immediatelyCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->guideView()->isVisible());
    // homeLogLines keeps only the screen's own lines, so an API answer logged in between cannot
    // become the last line.
    EXPECT_EQ(homeLogLines().last(), QStringLiteral("Home界面  didTap ImmediatelyClose"));
}

// The guide's button opens the device test, closes the guide, and sets the first-run key only once
// the test window has closed.
TEST_F(HomeScreen, GuideButtonOpensTheDeviceTestAndMarksTheFirstRunDone)
{
    signInStudent();
    ZUVUserDefaults::setValue(QVariant(), kTestRunFirst);
    // With step 1 open, showing the home window does not open the device test by itself (see
    // HomeFirstRun), so the only opening comes from the button.
    ZUVUser::getUserInfo()->setStep1Status(0); // no automatic opening
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    enterFirstLesson();
    ASSERT_TRUE(waitUntil([&] { return screen->guideView()->isVisible(); }));

    // The callback runs while the device test is on screen, so it records the first-run key as it
    // stood before the window closed.
    QVariant firstRunWhileOpen;
    m_deviceTests.setOnShown([&](ZUVDeviceTestingWindowController *) {
        firstRunWhileOpen = ZUVUserDefaults::getValueWithKey(kTestRunFirst);
    });
    QTest::mouseClick(screen->immediatelyButton(), Qt::LeftButton);
    // This is counted straight after the click because the device test runs modally: the click
    // returns only after m_deviceTests has closed the window.
    EXPECT_EQ(m_deviceTests.shown(), 1);
    EXPECT_FALSE(screen->guideView()->isVisible());
    EXPECT_FALSE(firstRunWhileOpen.isValid()) << "written only after the window has closed";
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(kTestRunFirst).toInt(), 1);
    // The button logs two lines in this order: the device-test opening, then the guide's own tap.
    EXPECT_EQ(homeLogLines().mid(homeLogLines().size() - 2),
        (QStringList {QStringLiteral("Home界面  didTap Testing"), QStringLiteral("Home界面  didTap GoTest")}));
}

// With a pass stored, entering the first lesson sends one join request for its id. It opens the
// class room with the lesson name from the page's list, hides the home window, and makes the room
// return to it.
TEST_F(HomeScreen, EnteringAClassAfterAPassOpensTheClassRoomWithTheLessonName)
{
    signInStudent();
    markPassed(kStudentUserk, true); // as an earlier run left it
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    EXPECT_TRUE(screen->testingPromptImageView()->isHidden());

    enterFirstLesson();
    ASSERT_TRUE(waitUntil([] { return visibleScreen<ZUVRoomWindowController>() != nullptr; }));
    EXPECT_FALSE(homeWindow()->isVisible()) << "the home window is ordered out";
    EXPECT_FALSE(screen->guideView()->isVisible());
    const QList<SchoolSimProcess::Request> joins = requestsTo(QStringLiteral("QJ/getToken"));
    ASSERT_EQ(joins.size(), 1);
    // Lesson 1001 is the first lesson shown by the page, whose button enterFirstLesson clicks.
    EXPECT_EQ(joins.first().parameters.value(QStringLiteral("lessonId")), QStringLiteral("1001"));
    ASSERT_TRUE(ZUVRoomManager::shareManager().room());
    EXPECT_EQ(ZUVRoomManager::shareManager().room()->lessonName(), kLessonName);
    EXPECT_TRUE(logLines().contains(QStringLiteral("API  进入房间")));
    // The room records the home window as the one to show again when it closes.
    EXPECT_EQ(visibleScreen<ZUVRoomWindowController>()->contentViewController()->beforeWindow(), homeWindow());

    // While the class is open the page cannot start another.
    post(QStringLiteral("CallLiveClient"), QStringLiteral("'{\"lessonId\": \"1002\"}'"));
    // The pause gives a second join request time to appear, so its absence in the count below
    // means something.
    settle();
    EXPECT_EQ(requestsTo(QStringLiteral("QJ/getToken")).size(), 1);
}

// A slow join answer keeps the screen in its joining state. A second click and a posted request
// for another lesson during that time are dropped, and the room opens for the first lesson only.
TEST_F(HomeScreen, ASecondEnterWhileTheJoinIsPendingDoesNothing)
{
    signInStudent();
    markPassed(kStudentUserk, true);
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    // The server holds its getToken answer for 1500 ms, which leaves room for the second attempts
    // below.
    ASSERT_TRUE(sim().setKnobs({{"path", "QJ/getToken"}, {"delayMs", 1500}}));

    enterFirstLesson();
    // isJoiningRoom stays true from the join request until its answer, which is the window in
    // which the repeats must be refused.
    ASSERT_TRUE(waitUntil([&] { return screen->isJoiningRoom(); }));
    enterFirstLesson();
    post(QStringLiteral("CallLiveClient"), QStringLiteral("'{\"lessonId\": \"1002\", \"lessonName\": \"x\"}'"));
    ASSERT_TRUE(waitUntil([] { return visibleScreen<ZUVRoomWindowController>() != nullptr; }));
    EXPECT_EQ(requestsTo(QStringLiteral("QJ/getToken")).size(), 1);
    // The room keeps the first lesson's name, not the "x" of the posted message.
    EXPECT_EQ(ZUVRoomManager::shareManager().room()->lessonName(), kLessonName);
}

// One way a join can fail: knob sets up the server's answer, clientTimeoutMs sets the client's
// transfer timeout, and backToSignIn says whether the session ends.
struct JoinFailureCase
{
    const char *name;
    QJsonObject knob;
    int clientTimeoutMs;
    bool backToSignIn;
};

class HomeJoinFailure : public HomeScreen, public ::testing::WithParamInterface<JoinFailureCase>
{ };

// A failed join never opens a room. Only the 401 answer hides home and shows sign-in, and it does
// so with exactly one sign-out notification carrying 401. Every other failure leaves the student
// on the home screen.
TEST_P(HomeJoinFailure, OnlyAnExpiredSessionLeavesTheHomeScreen)
{
    const JoinFailureCase &c = GetParam();
    signInStudent();
    markPassed(kStudentUserk, true);
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(sim().setKnobs(c.knob));
    // This replaces the timeout set in SetUp. In the ClientTimeOut case, 500 ms against a 3000 ms
    // server delay makes the client give up first.
    ZUVRequestService::sharedInstance().setTransferTimeout(c.clientTimeoutMs);
    SignOutRecorder signOuts;
    // The loss notice is answered with its confirm button, so a failure alert cannot block the
    // test.
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"));

    enterFirstLesson();
    // It first waits until the request has reached the server. Otherwise the joining flag could
    // still be false before the join starts, and the next wait would pass at once.
    ASSERT_TRUE(waitUntil([] { return !requestsTo(QStringLiteral("QJ/getToken")).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !screen->isJoiningRoom(); }));
    settle();
    EXPECT_EQ(visibleScreen<ZUVRoomWindowController>(), nullptr);
    EXPECT_EQ(homeWindow()->isVisible(), !c.backToSignIn);
    EXPECT_EQ(signInWindow()->isVisible(), c.backToSignIn);
    EXPECT_EQ(signOuts.codes, c.backToSignIn ? QList<qint64> {401} : QList<qint64> {});
}

// Four answers: an expired session (401), another error state, a client timeout, and a body that
// is not JSON. The lambda gives each case its name for the test's name.
INSTANTIATE_TEST_SUITE_P(Answers, HomeJoinFailure,
    ::testing::Values(JoinFailureCase {"SessionExpired", {{"path", "QJ/getToken"}, {"state", 401}}, 15000, true},
        JoinFailureCase {"OtherState", {{"path", "QJ/getToken"}, {"state", 1004}}, 15000, false},
        JoinFailureCase {"ClientTimeOut", {{"path", "QJ/getToken"}, {"delayMs", 3000}}, 500, false},
        JoinFailureCase {"NotJson", {{"path", "QJ/getToken"}, {"body", "notJson"}}, 15000, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A malformed class request. bodyLiteral is JavaScript source handed to postMessage as written.
struct BadEnterCase
{
    const char *name;
    const char *bodyLiteral; // as the page's script writes it
};

class HomeBadEnter : public HomeScreen, public ::testing::WithParamInterface<BadEnterCase>
{ };

// Each bad body is dropped with exactly one console line containing "ignored". No join request is
// sent and the home window stays shown.
TEST_P(HomeBadEnter, IsIgnoredWithAConsoleLine)
{
    signInStudent();
    markPassed(kStudentUserk, true);
    openHome();
    ASSERT_TRUE(waitForPage());
    // The capture starts only after the page is ready, so the single expected line is the one
    // caused by the post.
    ConsoleCapture console;
    post(QStringLiteral("CallLiveClient"), QString::fromUtf8(GetParam().bodyLiteral));
    settle();
    EXPECT_TRUE(requestsTo(QStringLiteral("QJ/getToken")).isEmpty());
    EXPECT_TRUE(homeWindow()->isVisible());
    EXPECT_TRUE(console.lines().filter(QStringLiteral("ignored")).size() == 1)
        << console.lines().join('\n').toStdString();
}

// The bodies are a number, an object instead of text, text that is not JSON, a JSON list, JSON
// without lessonId, and an empty lessonId.
INSTANTIATE_TEST_SUITE_P(Bodies, HomeBadEnter,
    ::testing::Values(BadEnterCase {"NotText", "1001"}, BadEnterCase {"ObjectNotText", "{lessonId: '1001'}"},
        BadEnterCase {"NotJson", "'lesson 1001'"}, BadEnterCase {"JsonList", "'[\"1001\"]'"},
        BadEnterCase {"NoLessonId", "'{\"lessonName\": \"x\"}'"},
        BadEnterCase {"EmptyLessonId", "'{\"lessonId\": \"\"}'"}),
    [](const auto &info) { return std::string(info.param.name); });

// A link marked data-native opens in the in-app browser with its address made absolute. The home
// window is hidden, and closing the browser shows it again.
TEST_F(HomeScreen, LinksOpenInTheInAppBrowserAndOrderTheHomeWindowOut)
{
    signInStudent();
    openHome();
    ASSERT_TRUE(waitForPage());
    EXPECT_TRUE(evaluate(home()->webView(),
        QStringLiteral("(function () { document.querySelector('a[data-native]').click(); return true; })()"))
                    .toBool());
    ASSERT_TRUE(waitUntil([] { return visibleScreen<ZUVURLWindowController>() != nullptr; }));
    ZUVURLWindowController *browser = visibleScreen<ZUVURLWindowController>();
    // The page's relative "pages/link.html" is resolved against the server's base URL before it is
    // handed to the browser.
    EXPECT_EQ(browser->urlString(), sim().baseUrl().resolved(QUrl(QStringLiteral("pages/link.html"))).toString());
    EXPECT_EQ(browser->contentViewController()->beforeWindow(), homeWindow());
    EXPECT_FALSE(homeWindow()->isVisible());
    EXPECT_EQ(homeLogLines().last(), QStringLiteral("Home界面  didTap url"));

    // Closing the browser brings the home screen back.
    QTest::mouseClick(browser->window()->standardWindowButton(ZUVBaseWindow::StandardButton::Close), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return homeWindow()->isVisible(); }));
}

// A frame from the home page's own origin reads the session cookie. Its message-handler posts
// arrive as scriptMessageReceived carrying the handler name and the body.
TEST_F(HomeScreen, AFrameOfTheHomePagesOwnOriginGetsTheSessionAndItsPostsArrive)
{
    signInStudent();
    markPassed(kStudentUserk, true); // the frame's "EndInstruction" opens nothing
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    // The spy records each signal's arguments: index 0 is the handler name and index 1 is the
    // body.
    QSignalSpy posts(screen->webView(), &ZUVWebView::scriptMessageReceived);
    evaluate(screen->webView(),
        QStringLiteral("var frame = document.createElement('iframe'); frame.src = 'cookieframe.html';"
                       " document.body.appendChild(frame); true"));
    // The frame's script is usable only once its document has completed and its readCookies
    // function exists.
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(screen->webView(),
            QStringLiteral(
                "frame.contentWindow.document.readyState === 'complete' && !!frame.contentWindow.readCookies"))
            .toBool();
    }));
    EXPECT_EQ(evaluate(screen->webView(),
                  QStringLiteral("frame.contentWindow.readCookies(frame.contentWindow.firstCookies).token"))
                  .toString(),
        ZUVUser::getToken());
    evaluate(screen->webView(),
        QStringLiteral(
            "frame.contentWindow.webkit.messageHandlers.EndInstruction.postMessage('from the frame'), true"));
    ASSERT_TRUE(waitUntil([&] { return !posts.isEmpty(); }));
    EXPECT_EQ(posts.first().value(0).toString(), QStringLiteral("EndInstruction"));
    EXPECT_EQ(posts.first().value(1).toString(), QStringLiteral("from the frame"));
}

// Another port on this host, or another host, as a frame in the home page or in the home view
// once the page navigated there: no session, no handlers, and what it posts, as the page's own
// script and as the page's frames hand posts up, signs nothing out and opens nothing.
class HomeForeignOrigin : public HomeScreen, public ::testing::WithParamInterface<ForeignOriginCase>
{ };

// A page from a foreign origin, as a frame or as the navigated page, must get no session and no
// handlers. Nothing it posts may sign out, open a browser or send a join.
TEST_P(HomeForeignOrigin, GetsNeitherTheSessionNorTheHandlersAndChangesNothing)
{
    // serve is given the handler names the foreign page tries and the expression it reports. It
    // returns null when its address cannot be bound on this machine, and the test is then skipped.
    const std::unique_ptr<ForeignOriginPage> foreign = ForeignOriginPage::serve(GetParam(),
        {QStringLiteral("OnTokenFailed"), QStringLiteral("CallNativeBrowser"), QStringLiteral("CallLiveClient"),
            QStringLiteral("EndInstruction")},
        QStringLiteral("location.href"));
    if (!foreign)
        GTEST_SKIP() << GetParam().address << " cannot be bound here";
    signInStudent();
    // With a pass stored, any CallLiveClient that got through would send a join request, which the
    // last check would catch.
    markPassed(kStudentUserk, true); // a class request would be sent at once
    SignOutRecorder signOuts;
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    ConsoleCapture console; // after the screen has set up its log
    // showIn puts the foreign page into the home view and reports whether it ran.
    // expectNothingOfTheSchool then makes the page object's own checks.
    EXPECT_TRUE(foreign->showIn(screen->webView(), console));
    foreign->expectNothingOfTheSchool();
    EXPECT_EQ(signOuts.codes, QList<qint64>());
    EXPECT_TRUE(homeWindow()->isVisible());
    EXPECT_EQ(visibleScreen<ZUVURLWindowController>(), nullptr);
    EXPECT_TRUE(requestsTo(QStringLiteral("QJ/getToken")).isEmpty());
}

// foreignOriginCases supplies the origins, and foreignOriginCaseName turns each into a test name.
INSTANTIATE_TEST_SUITE_P(Origins, HomeForeignOrigin, foreignOriginCases(), foreignOriginCaseName);

// Every window is refused; the refusals must not keep the engine busy afterwards.
TEST_F(HomeScreen, AThousandWindowOpenCallsLeaveThePageAnsweringWithinTwoSeconds)
{
    // A thousand window.open calls are each refused, and the next script call must still answer
    // within two seconds.
    signInStudent();
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    // It calls runJavaScript on the engine page directly with a callback, so the loop is timed
    // without the PageEvaluation helpers.
    QWebEnginePage *page = screen->webView()->engineView()->page();
    QElapsedTimer clock;
    clock.start();
    // The callback holds its own copy of the shared pointer, so the slot it writes stays alive
    // even if the answer comes after this test's locals are gone.
    auto opened = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(
        QStringLiteral("var n = 0; for (var i = 0; i < 1000; ++i) if (window.open(location.href)) ++n; n"),
        [opened](const QVariant &count) { *opened = count; });
    // The loop itself may take very long, so it gets up to 600000 ms. Only the call after it is
    // held to two seconds.
    ASSERT_TRUE(waitUntil([&] { return opened->has_value(); }, 600000)) << "the 1,000 calls to end";
    // restart returns the loop's time and starts timing the next script call.
    const qint64 loopMs = clock.restart();
    const QVariant state = evaluate(screen->webView(), QStringLiteral("home.state"));
    const qint64 answerMs = clock.elapsed();
    std::cout << "1,000 window.open calls: " << loopMs << " ms; the next script call answered after " << answerMs
              << " ms\n";
    EXPECT_EQ(state, QVariant(QStringLiteral("ready")));
    // window.open returns null when refused, so the page's counter n stays at 0 if no window
    // opened.
    EXPECT_EQ(opened->value().toInt(), 0) << "windows opened";
    EXPECT_LT(answerMs, 2000);
}

// The parameter is JavaScript source posted to CallNativeBrowser.
class HomeRefusedLink : public HomeScreen, public ::testing::WithParamInterface<const char *>
{ };

// Each refused address opens no browser, keeps home shown, and prints exactly one "only http and
// https" console line.
TEST_P(HomeRefusedLink, OpensNothing)
{
    signInStudent();
    openHome();
    ASSERT_TRUE(waitForPage());
    ConsoleCapture console;
    post(QStringLiteral("CallNativeBrowser"), QString::fromUtf8(GetParam()));
    settle();
    EXPECT_EQ(visibleScreen<ZUVURLWindowController>(), nullptr);
    EXPECT_TRUE(homeWindow()->isVisible());
    EXPECT_EQ(console.lines().filter(QStringLiteral("only http and https")).size(), 1);
}

// The addresses are a file URL, a javascript URL, a relative link and a number. None of them is an
// absolute http or https address.
INSTANTIATE_TEST_SUITE_P(Addresses, HomeRefusedLink,
    ::testing::Values("'file:///etc/passwd'", "'javascript:alert(1)'", "'link.html'", "42"));

// The page's end-of-instruction message opens the device test once per home screen and sets the
// first-run key. A later message on the same screen opens nothing, and a stored pass stops a new
// screen from opening it at all.
TEST_F(HomeScreen, EndOfTheInstructionOpensTheDeviceTestAtMostOnce)
{
    // A student with no automatic first-run test, so only the page's message opens it.
    signIn(SchoolSimProcess::kChatStudentAccount, SchoolSimProcess::kChatStudentPassword);
    ZUVUserDefaults::setValue(QVariant(), kTestRunFirst);
    const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
    // Changing instructionMs from 600000 to 400 lets the page end its own instruction 400 ms after
    // it starts.
    user->setHomeurl(user->homeurl().replace(QStringLiteral("=600000"), QStringLiteral("=400")));
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(waitUntil([&] { return m_deviceTests.shown() == 1; })) << "the page's own instruction ended";
    EXPECT_TRUE(evaluate(screen->webView(), QStringLiteral("home.instructionEnded")).toBool());
    // isDeviceTestOpen drops back to false once m_deviceTests has closed the window, and only then
    // is the key written.
    ASSERT_TRUE(waitUntil([&] { return !screen->isDeviceTestOpen(); }));
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(kTestRunFirst).toInt(), 1);

    // A second end message on the same screen must not open another device test.
    post(QStringLiteral("EndInstruction"), QStringLiteral("''"));
    settle();
    EXPECT_EQ(m_deviceTests.shown(), 1);

    // A new home screen (signed in again) may open it once more, unless the test was passed.
    homeWindow()->close();
    openHome();
    ASSERT_TRUE(waitUntil([&] { return m_deviceTests.shown() == 2; }));
    markPassed(QString::fromLatin1(SchoolSimProcess::kChatStudentUserk), true);
    homeWindow()->close();
    openHome();
    ASSERT_TRUE(waitForPage());
    post(QStringLiteral("EndInstruction"), QStringLiteral("''"));
    // The 700 ms pause outlasts the 400 ms instruction timer, so an opening would have happened by
    // now.
    settle(700);
    EXPECT_EQ(m_deviceTests.shown(), 2);
}

// signInElsewhere picks between a second sign-in on the server and a knob that refuses the token.
struct TokenFailureCase
{
    const char *name;
    bool signInElsewhere; // else a knob makes the server refuse the token
};

class HomeTokenFailure : public HomeScreen, public ::testing::WithParamInterface<TokenFailureCase>
{ };

// A refused token, from either cause, returns to sign-in with exactly one 401 sign-out and unloads
// the page to about:blank. A later OnTokenFailed report adds nothing.
TEST_P(HomeTokenFailure, SignsOutOnceAndUnloadsThePage)
{
    signInStudent();
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    // QPointer turns null if the web view is deleted. The test requires the view to survive and
    // only be blanked.
    QPointer<ZUVWebView> webView = screen->webView();
    SignOutRecorder signOuts;
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"));
    if (GetParam().signInElsewhere) {
        // A second sign-in for the same account, sent straight to the server. After it, the test
        // expects the home screen's token to be refused.
        auto parameters = SchoolSimProcess::fixedParameters();
        parameters.insert(QStringLiteral("loginName"), QString::fromLatin1(SchoolSimProcess::kStudentAccount));
        parameters.insert(QStringLiteral("passWord"), QStringLiteral("MTIzNDU2"));
        ASSERT_EQ(sim().post(QStringLiteral("user/userLogin"), parameters).httpStatus, 200);
    } else {
        ASSERT_TRUE(sim().setKnobs({{"path", "home/lessons"}, {"state", 401}}));
    }
    // Refresh reloads the page, which fetches the lessons again with the token it holds.
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return signInWindow()->isVisible(); }));
    EXPECT_FALSE(homeWindow()->isVisible());
    EXPECT_EQ(signOuts.codes, QList<qint64> {401});
    ASSERT_TRUE(webView);
    EXPECT_TRUE(waitUntil([&] { return webView->url() == QUrl(QStringLiteral("about:blank")); }));

    // The handler is called directly, as if the page had reported the failure again.
    screen->didReceiveScriptMessage(QStringLiteral("OnTokenFailed"), QString());
    EXPECT_EQ(signOuts.codes, QList<qint64> {401}) << "a second report is ignored";
}

INSTANTIATE_TEST_SUITE_P(Causes, HomeTokenFailure,
    ::testing::Values(TokenFailureCase {"KnobRefusesTheToken", false}, TokenFailureCase {"SignedInElsewhere", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A message that arrives late. handler is the script handler name and body is its text before %1
// is replaced.
struct LateMessageCase
{
    const char *name;
    const char *handler;
    const char *body; // "%1" stands for the school's address
};

class HomeMessageAfterTheSessionEnded : public HomeScreen, public ::testing::WithParamInterface<LateMessageCase>
{ };

// A ban ends the session while the home page may still be sending (its instruction's end comes on a
// timer): a message that arrives once the sign-in screen has ended the session opens nothing, not even
// a device test for nobody over the sign-in window.
TEST_P(HomeMessageAfterTheSessionEnded, OpensNothing)
{
    // After a forced sign-out has hidden the home window, calling any handler directly opens no
    // device test, no browser, no guide and no join. The only sign-out code stays the
    // forced-offline one.
    const LateMessageCase &c = GetParam();
    signInStudent(); // no pass yet: the instruction's end would open the device test
    QPointer<ZUVHomePageViewController> screen = openHome();
    ASSERT_TRUE(waitForPage());
    SignOutRecorder signOuts;
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"));
    // Posting the forced-offline code makes the sign-in screen end the session, as a ban would.
    ZUVNotificationCenter::defaultCenter().post(
        QStringLiteral("RequestNotificationSignOut"), ZUVLoginViewController::kForcedOfflineCode);
    ASSERT_TRUE(waitUntil([&] { return !homeWindow()->isVisible(); })) << "the session's windows end";
    // The controller must still exist for its handler to be called after the session ended.
    ASSERT_TRUE(screen);

    // %1 becomes the server's base URL, so the browser request is an http address that would
    // otherwise be opened.
    const QString body = QString::fromUtf8(c.body).replace(QStringLiteral("%1"), sim().baseUrl().toString());
    screen->didReceiveScriptMessage(QString::fromLatin1(c.handler), body);
    settle();
    EXPECT_EQ(m_deviceTests.shown(), 0);
    EXPECT_EQ(visibleScreen<ZUVURLWindowController>(), nullptr);
    // The `screen &&` keeps the check from dereferencing a deleted controller.
    EXPECT_TRUE(screen && screen->guideView()->isHidden());
    EXPECT_TRUE(requestsTo(QStringLiteral("QJ/getToken")).isEmpty());
    // Only the forced-offline code is recorded, so the late OnTokenFailed raised no 401.
    EXPECT_EQ(signOuts.codes, QList<qint64> {ZUVLoginViewController::kForcedOfflineCode});
}

INSTANTIATE_TEST_SUITE_P(Messages, HomeMessageAfterTheSessionEnded,
    ::testing::Values(LateMessageCase {"EndInstruction", "EndInstruction", ""},
        LateMessageCase {"CallLiveClient", "CallLiveClient", R"({"lessonId": "1001", "lessonName": "x"})"},
        LateMessageCase {"CallNativeBrowser", "CallNativeBrowser", "%1pages/link.html"},
        LateMessageCase {"OnTokenFailed", "OnTokenFailed", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// One first-run setting: the user's two step statuses, whether the first-run key was already set
// on this machine, and how many device-test openings to expect.
struct FirstRunCase
{
    const char *name;
    qint64 step1Status;
    qint64 step2Status;
    bool testRunFirstSet;
    int openings;
};

class HomeFirstRun : public HomeScreen, public ::testing::WithParamInterface<FirstRunCase>
{ };

// Showing the home window opens the device test only when both steps are 1 and the first-run key
// is unset. The key stays unset while the window is open and is written after it closes. Showing
// the window again opens nothing.
TEST_P(HomeFirstRun, OpensTheDeviceTestWhenTheHomeWindowShows)
{
    const FirstRunCase &c = GetParam();
    signInStudent();
    ZUVUserDefaults::setValue(c.testRunFirstSet ? QVariant(1) : QVariant(), kTestRunFirst);
    ZUVUser::getUserInfo()->setStep1Status(c.step1Status);
    ZUVUser::getUserInfo()->setStep2Status(c.step2Status);
    // It starts as a string so that "never shown" can be told apart from "shown while the key was
    // unset", which reads as an invalid QVariant.
    QVariant firstRunWhileOpen = QStringLiteral("not seen");
    m_deviceTests.setOnShown([&](ZUVDeviceTestingWindowController *) {
        firstRunWhileOpen = ZUVUserDefaults::getValueWithKey(kTestRunFirst);
    });
    openHome();
    ASSERT_TRUE(waitForPage());
    // The 500 ms pause after the page is ready gives an automatic opening time to happen.
    settle(500);
    EXPECT_EQ(m_deviceTests.shown(), c.openings);
    // When nothing opened, the key must be left exactly as the case set it.
    if (c.openings == 0) {
        EXPECT_EQ(ZUVUserDefaults::getValueWithKey(kTestRunFirst).isValid(), c.testRunFirstSet);
        return;
    }
    EXPECT_FALSE(firstRunWhileOpen.isValid()) << "unset while the window is open";
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(kTestRunFirst).toInt(), 1);
    const QStringList lines = logLines();
    const qsizetype testing = lines.indexOf(QStringLiteral("Home界面  didTap Testing"));
    ASSERT_GE(testing, 0);
    EXPECT_EQ(lines.value(testing + 1), QStringLiteral("Home界面  didTap GoTest"));

    // Shown again (back from a class or the browser): the key is set, nothing opens.
    homeWindow()->hide();
    homeWindow()->makeKeyAndOrderFront();
    settle(500);
    EXPECT_EQ(m_deviceTests.shown(), 1);
}

// Only BothStepsDone opens the device test. Either open step, or a key already set, keeps it
// closed.
INSTANTIATE_TEST_SUITE_P(Users, HomeFirstRun,
    ::testing::Values(FirstRunCase {"BothStepsDone", 1, 1, false, 1}, FirstRunCase {"SecondStepOpen", 1, 0, false, 0},
        FirstRunCase {"FirstStepOpen", 0, 1, false, 0}, FirstRunCase {"AlreadyRunOnThisMachine", 1, 1, true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The tool bar's testing button opens the device test but, unlike the guide's button, leaves the
// first-run key unset and logs only its own tap.
TEST_F(HomeScreen, TestingButtonOpensTheDeviceTestWithoutMarkingTheFirstRun)
{
    signInStudent();
    ZUVUserDefaults::setValue(QVariant(), kTestRunFirst);
    ZUVUser::getUserInfo()->setStep1Status(0);
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    QTest::mouseClick(screen->testingButton(), Qt::LeftButton);
    EXPECT_EQ(m_deviceTests.shown(), 1);
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(kTestRunFirst).isValid());
    EXPECT_EQ(homeLogLines().last(), QStringLiteral("Home界面  didTap Testing"));
}

// A device-test result: the value sent under "result", absent when invalid, and whether it counts
// as a pass.
struct OutcomeCase
{
    const char *name;
    QVariant result;
    bool passed;
};

class HomeDeviceTestOutcome : public HomeScreen, public ::testing::WithParamInterface<OutcomeCase>
{ };

// The result notification updates the prompt dot, stores the pass under the user key and logs the
// result as 1 or 0. Only a pass is reported to the server, once, with the student's uid.
TEST_P(HomeDeviceTestOutcome, MarksStoresLogsAndReportsOnlyAPass)
{
    const OutcomeCase &c = GetParam();
    signInStudent();
    // The stored pass starts as the opposite of the outcome, so the checks show that the
    // notification changed it.
    markPassed(kStudentUserk, !c.passed); // the outcome changes what was there
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    QVariantMap userInfo;
    if (c.result.isValid())
        userInfo.insert(QStringLiteral("result"), c.result);
    ZUVNotificationCenter::defaultCenter().post(QStringLiteral("RequestNotificationDeviceTestResult"), {}, userInfo);

    // This is checked right after posting, so the screen handles the notification within the post
    // call.
    EXPECT_EQ(screen->testingPromptImageView()->isHidden(), c.passed);
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(kStudentUserk).toBool(), c.passed);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Home界面  设备检测结果: %1").arg(c.passed ? 1 : 0)));
    // A non-pass waits 700 ms so a report that should not come would have time to arrive. A pass
    // instead polls until its report is recorded.
    settle(c.passed ? 0 : 700);
    if (c.passed) {
        ASSERT_TRUE(waitUntil([] { return !requestsTo(QStringLiteral("student/completeDeviceTest")).isEmpty(); }));
    }
    const QList<SchoolSimProcess::Request> reports = requestsTo(QStringLiteral("student/completeDeviceTest"));
    ASSERT_EQ(reports.size(), c.passed ? 1 : 0);
    if (c.passed) {
        EXPECT_EQ(reports.first().parameters.value(QStringLiteral("uid")), kStudentUserk);
    }
}

// A number 1 and a boolean true both count as a pass. Both 0 and a missing value count as no pass.
INSTANTIATE_TEST_SUITE_P(Results, HomeDeviceTestOutcome,
    ::testing::Values(OutcomeCase {"PassedAsNumber", 1, true}, OutcomeCase {"PassedAsBoolean", true, true},
        OutcomeCase {"NotPassed", 0, false}, OutcomeCase {"Absent", QVariant(), false}),
    [](const auto &info) { return std::string(info.param.name); });

// One version check: the version the app reports, a knob for the server's answer, whether the
// settings mark should stay, and whether the screen keeps the answer.
struct VersionCase
{
    const char *name;
    const char *runningVersion;
    QJsonObject knob;
    bool markVisible;
    bool recordKept;
};

class HomeVersionCheck : public HomeScreen, public ::testing::WithParamInterface<VersionCase>
{ };

// The settings mark shows until the version check answers. It then stays only if an upgrade is
// offered or the check failed, and the upgrade window receives whatever version record the screen
// kept.
TEST_P(HomeVersionCheck, SettingsMarkAndTheUpgradeWindowsRecord)
{
    const VersionCase &c = GetParam();
    signInStudent();
    // The running version is compared with the server's offer. In these cases 0.9.0 is offered an
    // upgrade and 1.0.0 is not.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(c.runningVersion));
    if (!c.knob.isEmpty()) {
        ASSERT_TRUE(sim().setKnobs(c.knob));
    }
    ZUVHomePageViewController *screen = openHome();
    EXPECT_TRUE(screen->settingPromptImageView()->isVisible()) << "visible until the check has answered";
    ASSERT_TRUE(waitForPage());
    ASSERT_TRUE(waitUntil([] { return !requestsTo(QStringLiteral("QJ/versionUpdate")).isEmpty(); }));
    settle();
    EXPECT_EQ(screen->settingPromptImageView()->isVisible(), c.markVisible);
    EXPECT_EQ(screen->version().has_value(), c.recordKept);

    // The outer optional is empty if the upgrade window never showed. The inner one holds the
    // record it was given.
    std::optional<std::optional<ZUVVersionModel>> handedOver;
    ModalScreenCloser<ZUVUpgradeWindowController> closer(
        [&](ZUVUpgradeWindowController *upgrade) { handedOver = upgrade->version(); });
    QTest::mouseClick(screen->settingButton(), Qt::LeftButton);
    QTest::mouseClick(screen->popoverView()->upgradeButton(), Qt::LeftButton);
    EXPECT_EQ(closer.shown(), 1);
    ASSERT_TRUE(handedOver.has_value());
    EXPECT_EQ(handedOver->has_value(), c.recordKept);
    // Choosing the upgrade item also closes the drop-down.
    EXPECT_FALSE(screen->popoverBackgroundView()->isVisible());
}

// A refused check (state -1) keeps the mark but stores no record.
INSTANTIATE_TEST_SUITE_P(Answers, HomeVersionCheck,
    ::testing::Values(VersionCase {"NewerOffered", "0.9.0", {}, true, true},
        VersionCase {"UpToDate", "1.0.0", {}, false, true},
        VersionCase {"CheckRefused", "0.9.0", {{"path", "QJ/versionUpdate"}, {"state", -1}}, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The server holds the version answer for 4000 ms, so the upgrade item is used while the check is
// still pending. The window then opens with no record.
TEST_F(HomeScreen, UpgradeItemBeforeTheCheckHasAnsweredOpensWithoutARecord)
{
    signInStudent();
    ASSERT_TRUE(sim().setKnobs({{"path", "QJ/versionUpdate"}, {"delayMs", 4000}}));
    ZUVHomePageViewController *screen = openHome();
    std::optional<std::optional<ZUVVersionModel>> handedOver;
    ModalScreenCloser<ZUVUpgradeWindowController> closer(
        [&](ZUVUpgradeWindowController *upgrade) { handedOver = upgrade->version(); });
    QTest::mouseClick(screen->settingButton(), Qt::LeftButton);
    QTest::mouseClick(screen->popoverView()->upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(handedOver.has_value());
    EXPECT_FALSE(handedOver->has_value());
    EXPECT_TRUE(logLines().contains(QStringLiteral("Home界面  popoverDidTap Upgrade")));
}

// The settings button opens a cover over the whole 1280 by 800 window. A press on the drop-down's
// panel keeps it open. A press over the refresh button reaches the cover, closes the drop-down,
// and is logged as a background tap.
TEST_F(HomeScreen, DropDownOpensOnTheSettingsButtonAndACoverCloseIt)
{
    signInStudent();
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    EXPECT_FALSE(screen->popoverBackgroundView()->isVisible());
    QTest::mouseClick(screen->settingButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->popoverBackgroundView()->isVisible());
    EXPECT_EQ(ZUVGeometry::frame(screen->popoverBackgroundView()), QRectF(0, 0, 1280, 800));
    settle();
    saveScreenshot(homeWindow(), QStringLiteral("home-dropdown.png"));

    // A press on the drop-down's panel keeps it open; one on the tool bar's buttons only closes it.
    QTest::mousePress(screen->popoverView()->backgroundView(), Qt::LeftButton, {}, QPoint(4, 40));
    QTest::mouseRelease(screen->popoverView()->backgroundView(), Qt::LeftButton, {}, QPoint(4, 40));
    EXPECT_TRUE(screen->popoverBackgroundView()->isVisible());
    // The point is the refresh button's centre, mapped into the screen view's coordinates.
    const QPoint onRefresh = screen->refreshButton()->mapTo(screen->view(), screen->refreshButton()->rect().center());
    // childAt returns the topmost widget at that point, which is the cover while it is open, so
    // the press never reaches the refresh button.
    QTest::mousePress(screen->view()->childAt(onRefresh), Qt::LeftButton, {},
        screen->view()->childAt(onRefresh)->mapFrom(screen->view(), onRefresh));
    EXPECT_FALSE(screen->popoverBackgroundView()->isVisible());
    EXPECT_EQ(homeLogLines().mid(homeLogLines().size() - 2),
        (QStringList {QStringLiteral("Home界面  didTap Setting"), QStringLiteral("Home界面  didTap Background")}));
}

// answer is the button pressed in the confirmation, offline sends the sign-out request to a closed
// port, and signedOut is the expected result.
struct SignOutCase
{
    const char *name;
    const char *answer;
    bool offline;
    bool signedOut;
};

class HomeSignOut : public HomeScreen, public ::testing::WithParamInterface<SignOutCase>
{ };

// Sign-out asks for confirmation first. Confirming shows sign-in, sends one sign-out with code 1,
// blanks the page and clears the token, even when the server cannot be reached. Cancelling leaves
// everything as it was.
TEST_P(HomeSignOut, ConfirmedSignOutReturnsToTheSignInWindow)
{
    const SignOutCase &c = GetParam();
    signInStudent();
    const QString token = ZUVUser::getToken();
    ZUVHomePageViewController *screen = openHome();
    ASSERT_TRUE(waitForPage());
    QPointer<ZUVWebView> webView = screen->webView();
    if (c.offline) // nothing listens there: the request fails at once
        qputenv("ZUV_API_BASE_URL", "http://127.0.0.1:9/");
    SignOutRecorder signOuts;
    // With no type given, AlertAnswerer answers the standard alert by pressing the button with the
    // given title.
    AlertAnswerer<> confirmation(QString::fromUtf8(c.answer));

    QTest::mouseClick(screen->settingButton(), Qt::LeftButton);
    QTest::mouseClick(screen->popoverView()->signOutButton(), Qt::LeftButton);
    EXPECT_EQ(confirmation.shown(), 1);
    EXPECT_EQ(confirmation.message(), QStringLiteral("提示"));
    EXPECT_EQ(confirmation.informativeText(), QStringLiteral("你确定要退出当前账号么?"));
    EXPECT_EQ(confirmation.buttons(), (QStringList {QStringLiteral("确定"), QStringLiteral("取消")}));
    EXPECT_TRUE(confirmation.hadIcon());
    // The drop-down is already closed by the time the confirmation has been answered.
    EXPECT_FALSE(screen->popoverBackgroundView()->isVisible());

    if (c.signedOut) {
        ASSERT_TRUE(waitUntil([&] { return signInWindow()->isVisible(); }));
    } else {
        settle(500);
    }
    EXPECT_EQ(homeWindow()->isVisible(), !c.signedOut);
    EXPECT_EQ(signInWindow()->isVisible(), c.signedOut);
    EXPECT_EQ(signOuts.codes, c.signedOut ? QList<qint64> {1} : QList<qint64> {});
    if (c.signedOut) {
        ASSERT_TRUE(webView);
        EXPECT_TRUE(waitUntil([&] { return webView->url() == QUrl(QStringLiteral("about:blank")); }));
        EXPECT_TRUE(ZUVUser::getToken().isEmpty());
    }
    // The server ended the session only when the request reached it.
    const bool serverSignedOut = !requestsTo(QStringLiteral("logout")).isEmpty();
    // The server saw a logout request only when it was confirmed and the server could be reached.
    EXPECT_EQ(serverSignedOut, c.signedOut && !c.offline);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Home界面  popoverDidTap SignOut")));
    (void)token;
}

// The three cases cover a confirmed sign-out, a cancelled one, and a confirmed one with the server
// unreachable.
INSTANTIATE_TEST_SUITE_P(Answers, HomeSignOut,
    ::testing::Values(SignOutCase {"Confirmed", "确定", false, true}, SignOutCase {"Cancelled", "取消", false, false},
        SignOutCase {"ConfirmedOffline", "确定", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
