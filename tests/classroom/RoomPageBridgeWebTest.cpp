/*
 * Drives ZUVRoomPageBridge against the real class pages in web views: which pages it loads and
 * shows, which cookies every frame sees first, how posts from the pages become class-control
 * messages, and how the bridge's own calls change the pages. SetUp installs a signaling factory
 * whose fake parses each sent message with readSent and appends it to sent, with its channel to
 * channels. Tests build a bridge with loadedBridge after SetUp, act, then wait on those lists or
 * on page state. settle lets late posts arrive, so a test can check that no message was sent.
 * TearDown replaces the fake before the fixture's lists are destroyed.
 */
#include "ClassPagesFixture.h"

#include "classroom/ZUVRoomPageBridge.h"
#include "foundation/ZUVUser.h"
#include "live/ZUVLiveVideoManager.h"
#include "support/MockSignalingClient.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <gmock/gmock.h>

namespace {

using ::testing::_;
using ::testing::NiceMock;

// A class-control message as the client sent it.
struct Sent
{
    QString operation;
    QString subOperation;
    QString parameter;
    // Stays -1 only in a default-built Sent; readSent always fills it, and a message without uID
    // reads as 0, since an undefined JSON value becomes an invalid variant whose toLongLong is 0.
    qint64 uid = -1;
};

// Reads opType1 from the top level and opType2, opParam2 and uID from the nested opParam1 object.
// Text that is not a JSON object gives empty strings and a uid of 0, so such a message is still
// counted in sent.
Sent readSent(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonObject parameters = message.value(QStringLiteral("opParam1")).toObject();
    return {message.value(QStringLiteral("opType1")).toString(), parameters.value(QStringLiteral("opType2")).toString(),
        parameters.value(QStringLiteral("opParam2")).toString(),
        parameters.value(QStringLiteral("uID")).toVariant().toLongLong()};
}

// The class room's pages in a page area of class-room size, with the live connection sending
// over a fake signaling client (class line 1) that records what it is handed.
class RoomPageBridge : public ClassPagesFixture
{
protected:
    void SetUp() override
    {
        ZUVUser::getUserInfo()->setQjType(1);
        // The factory ignores its argument. Its NiceMock lets other calls pass silently. Each send
        // appends to channels and sent together, so channels.last() belongs to the last entry in
        // sent.
        manager()->setSignalingClientFactory([this](const QString &) {
            auto fake = std::make_unique<NiceMock<MockSignalingClient>>();
            ON_CALL(*fake, messageChannelSend(_, _, _))
                .WillByDefault([this](const QString &channel, const QString &text, const QString &) {
                    channels.append(channel);
                    sent.append(readSent(text));
                });
            return fake;
        });
        manager()->bindingRoomInfo(room());
        manager()->initializeSignaling();
        // Shown at 1100 by 700 so that the pages laid out inside it have a real size; loadedBridge
        // gives both views this same geometry.
        pageArea.resize(1100, 700);
        pageArea.show();
    }

    void TearDown() override
    {
        // The fake's default action writes into channels and sent through this. A factory
        // returning nullptr is installed and signaling is started again so that the shared manager
        // lets go of the fake while those lists still exist. Only then is the factory cleared for
        // the next test.
        manager()->setSignalingClientFactory([](const QString &) { return nullptr; });
        manager()->initializeSignaling(); // drops the fake while its test still runs
        manager()->setSignalingClientFactory(nullptr);
        // The cookie test stores tokens through saveToken; emptying it keeps them out of later
        // tests.
        ZUVUser::saveToken(QString());
    }

    // A process-wide manager: the factory and the bound room set on it outlive a test unless
    // TearDown undoes them.
    static ZUVLiveVideoManager *manager() { return ZUVLiveVideoManager::shareManager(); }

    // A bridge whose two pages are loaded and laid out over the page area.
    std::unique_ptr<ZUVRoomPageBridge> loadedBridge(std::shared_ptr<ZUVRoomModel> pageRoom = room())
    {
        // Both views cover the whole page area, one over the other. The waits use EXPECT, so a
        // page that never starts its course or board script fails the test without stopping it.
        auto bridge = std::make_unique<ZUVRoomPageBridge>(std::move(pageRoom), &pageArea);
        bridge->courseWebView()->setGeometry(0, 0, 1100, 700);
        bridge->whiteboardWebView()->setGeometry(0, 0, 1100, 700);
        bridge->reloadWebView();
        EXPECT_TRUE(waitForClassPage(bridge->courseWebView(), QStringLiteral("course")));
        EXPECT_TRUE(waitForClassPage(bridge->whiteboardWebView(), QStringLiteral("board")));
        return bridge;
    }

    // Lets posts in flight arrive.
    static void settle()
    {
        // A condition that is never met makes waitUntil spend its full 300 ms processing events.
        waitUntil([] { return false; }, 300);
    }

    QWidget pageArea;
    QStringList channels;
    // Filled only by the recording fake; tests clear it before each step whose message count they
    // check.
    QList<Sent> sent;
};

TEST_F(RoomPageBridge, thePagesAreTheOnesTheJoinRoomAnswerNamesCourseVisibleWhiteboardHidden)
{
    auto bridge = loadedBridge();
    EXPECT_EQ(bridge->courseWebView()->url().path(), QStringLiteral("/pages/course.html"));
    EXPECT_EQ(bridge->whiteboardWebView()->url().path(), QStringLiteral("/pages/whiteboard.html"));
    EXPECT_TRUE(bridge->courseWebView()->isVisible());
    EXPECT_FALSE(bridge->whiteboardWebView()->isVisible());
    EXPECT_EQ(bridge->courseWebView()->parentWidget(), &pageArea);
    // Created once, kept.
    EXPECT_EQ(bridge->courseWebView(), bridge->courseWebView());
}

TEST_F(RoomPageBridge, everyFrameOfBothPagesFindsTheThreeCookiesBeforeItsOwnScripts)
{
    struct Case
    {
        const char *name;
        QString storedToken;
        QString expectedToken;
    };
    // Carries quotes, a backslash, closing script tags, a string concatenation and a template
    // placeholder; any of these that ran would set window.injected.
    const QString hostile = QStringLiteral(
        "a'b\\c\"d</script><script>window.injected=1</script>'+(window.injected=2)+'${window.injected=3}");
    const QList<Case> cases {
        {"a plain token", QStringLiteral("0123abcd"), QStringLiteral("0123abcd")},
        {"no stored token", QString(), QString()},
        {"quotes, backslash and a script end", hostile, hostile},
        // A cookie value ends at ';': the page gets the text before it, and nothing runs.
        {"a semicolon", QStringLiteral("x'y;z</script>"), QStringLiteral("x'y")},
    };
    auto pageRoom = room();
    pageRoom->setColorString(QStringLiteral("#366EE1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before each new bridge is built, so every case gets fresh page loads with its own
        // token.
        ZUVUser::saveToken(c.storedToken);
        auto bridge = loadedBridge(pageRoom);
        for (ZUVWebView *view : {bridge->courseWebView(), bridge->whiteboardWebView()}) {
            SCOPED_TRACE(view->url().path().toStdString());
            // The top document's cookies and its frame's cookies must both carry the token, a role
            // of "0" and the room's colour. contains matters for the no-token case, where a
            // missing key and an empty value would both read as an empty string.
            for (const QVariantMap &cookies : {firstCookies(view), frameFirstCookies(view)}) {
                EXPECT_EQ(cookies.value(QStringLiteral("token")).toString(), c.expectedToken);
                EXPECT_TRUE(cookies.contains(QStringLiteral("token")));
                EXPECT_EQ(cookies.value(QStringLiteral("role")).toString(), QStringLiteral("0"));
                EXPECT_EQ(cookies.value(QStringLiteral("color")).toString(), QStringLiteral("#366EE1"));
            }
            // Neither the page nor its frame with id checker may have run any fragment of the
            // token.
            EXPECT_EQ(evaluate(view, QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));
            EXPECT_EQ(evaluate(view, QStringLiteral("typeof document.getElementById('checker').contentWindow.injected"))
                          .toString(),
                QStringLiteral("undefined"));
        }
    }
}

// Whiteboard posts become whiteBoard/draw and course posts become ppt/goPage, whichever of the two
// handlers the course used. An empty string sends nothing. Other bodies go out as compact JSON
// text with object keys sorted, so {points, color} arrives with color first.
TEST_F(RoomPageBridge, whatThePagesPostGoesToTheClassByHandlerAndPage)
{
    auto bridge = loadedBridge();
    ZUVWebView *course = bridge->courseWebView();
    ZUVWebView *whiteboard = bridge->whiteboardWebView();
    struct Case
    {
        ZUVWebView *from;
        const char *handler;
        const char *body; // JavaScript
        std::optional<Sent> expected;
    };
    const QList<Case> cases {
        {whiteboard, "TesmoraCallMethod", "'abc'", Sent {"whiteBoard", "draw", "abc", 0}},
        {course, "TesmoraCallMethod", "'abc'", Sent {"ppt", "goPage", "abc", 0}},
        {course, "TesmoraCallTrans", "'abc'", Sent {"ppt", "goPage", "abc", 0}},
        {course, "TesmoraCallMethod", "''", std::nullopt},
        {whiteboard, "TesmoraCallMethod", "''", std::nullopt},
        {course, "TesmoraCallTrans", "''", std::nullopt},
        // Not text: relayed as JSON text.
        {course, "TesmoraCallTrans", "3", Sent {"ppt", "goPage", "3", 0}},
        {whiteboard, "TesmoraCallMethod", "{points: [[0.5, 0.25]], color: '#fff'}",
            Sent {"whiteBoard", "draw", R"({"color":"#fff","points":[[0.5,0.25]]})", 0}},
        {course, "TesmoraCallMethod", "[]", Sent {"ppt", "goPage", "[]", 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " " + c.body);
        sent.clear();
        evaluate(c.from,
            QStringLiteral("window.webkit.messageHandlers.%1.postMessage(%2)")
                .arg(QLatin1String(c.handler), QLatin1String(c.body)));
        // When a message is expected, the wait ends as soon as one arrives. settle runs in every
        // case, so an extra or unexpected message would still be counted by the size check.
        if (c.expected) {
            ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
        }
        settle();
        ASSERT_EQ(sent.size(), c.expected ? 1 : 0);
        if (!c.expected)
            continue;
        EXPECT_EQ(sent[0].operation, c.expected->operation);
        EXPECT_EQ(sent[0].subOperation, c.expected->subOperation);
        EXPECT_EQ(sent[0].parameter, c.expected->parameter);
        EXPECT_EQ(sent[0].uid, c.expected->uid);
        // Messages go to the room's own channel.
        EXPECT_EQ(channels.last(), room()->channel_name());
    }
    // The whiteboard has no "TesmoraCallTrans": its page cannot even reach one.
    EXPECT_EQ(evaluate(whiteboard, QStringLiteral("typeof window.webkit.messageHandlers.TesmoraCallTrans")).toString(),
        QStringLiteral("undefined"));
}

TEST_F(RoomPageBridge, theStudentsOwnPageTurnsAndStrokesReachTheClassStrokesOnlyWhileDrawingIsAllowed)
{
    auto bridge = loadedBridge();
    ZUVWebView *course = bridge->courseWebView();
    ZUVWebView *whiteboard = bridge->whiteboardWebView();
    whiteboard->show();

    // From page 1, next sends ppt with parameter "2"; the fifth dot (child index 4) sends "5".
    evaluate(course, QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].operation, QStringLiteral("ppt"));
    EXPECT_EQ(sent[0].parameter, QStringLiteral("2"));
    evaluate(course, QStringLiteral("document.getElementById('dots').children[4].click()"));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1].subOperation, QStringLiteral("goPage"));
    EXPECT_EQ(sent[1].parameter, QStringLiteral("5"));

    // A drag across the board, as pointer events.
    const QString drag = QStringLiteral(R"((function () {
        var c = document.getElementById('board'), box = c.getBoundingClientRect();
        function fire(type, fx, fy) {
          c.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: box.left + fx * box.width,
                                                   clientY: box.top + fy * box.height }));
        }
        fire('pointerdown', 0.25, 0.5); fire('pointermove', 0.5, 0.25); fire('pointerup', 0.5, 0.25);
        return board.strokes.length;
      })())");
    sent.clear();
    // With drawing shut off, settle lets the change reach the board before the drag. The drag then
    // adds no stroke and sends nothing.
    bridge->shutPanel(false);
    settle();
    EXPECT_EQ(evaluate(whiteboard, drag).toInt(), 0);
    settle();
    EXPECT_TRUE(sent.isEmpty());

    bridge->shutPanel(true);
    // The permission reaches the board asynchronously, so the test waits for board.mayDraw before
    // dragging. One pointer down, one move and one up give a stroke of two points.
    ASSERT_TRUE(waitUntil([&] { return evaluate(whiteboard, QStringLiteral("board.mayDraw")).toBool(); }));
    EXPECT_EQ(evaluate(whiteboard, drag).toInt(), 1);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].operation, QStringLiteral("whiteBoard"));
    EXPECT_EQ(sent[0].subOperation, QStringLiteral("draw"));
    const QJsonObject stroke = QJsonDocument::fromJson(sent[0].parameter.toUtf8()).object();
    EXPECT_EQ(stroke.value(QStringLiteral("color")).toString(), room()->colorString());
    EXPECT_EQ(stroke.value(QStringLiteral("points")).toArray().size(), 2);
}

TEST_F(RoomPageBridge, theTeachersPageTurnsStrokesAndDrawingPermissionChangeThePagesAndArriveIntact)
{
    auto bridge = loadedBridge();
    ZUVWebView *course = bridge->courseWebView();
    ZUVWebView *whiteboard = bridge->whiteboardWebView();
    whiteboard->show();
    auto read = [](ZUVWebView *view, const char *expression) { return evaluate(view, QLatin1String(expression)); };

    struct PageTurn
    {
        QString parameter;
        int page; // expected afterwards
    };
    // "3" goes to 3 and " 5 " to 5 after trimming. "9", which is past the 5 pages, "0" and text
    // that is not a number all leave page 5. The page must receive each text exactly as passed,
    // quotes and line break included.
    for (const PageTurn &turn : {PageTurn {"3", 3}, PageTurn {" 5 ", 5}, PageTurn {"9", 5}, PageTurn {"0", 5},
             PageTurn {"it's \"2\"\nnext", 5}, PageTurn {"1", 1}}) {
        SCOPED_TRACE(turn.parameter.toStdString());
        bridge->controlPage(turn.parameter);
        // lastParameter shows that the call arrived even when the page number does not change.
        ASSERT_TRUE(waitUntil([&] { return read(course, "course.lastParameter").toString() == turn.parameter; }));
        EXPECT_EQ(read(course, "course.page").toInt(), turn.page);
        EXPECT_EQ(read(course, "document.getElementById('number').textContent").toString(),
            QStringLiteral("%1 / 5").arg(turn.page));
    }

    // JSON with quotes in a text and line breaks between its parts.
    const QString strokes =
        QStringLiteral("[{\"color\": \"#E51C23\", \"width\": 6, \"note\": \"it's \\\"red\\\"\",\n"
                       " \"points\": [[0.1, 0.1], [0.4, 0.6], [0.7, 0.2]]},\n"
                       " {\"color\": \"#366EE1\", \"width\": 4, \"points\": [[0.2, 0.8], [0.8, 0.8]]}]");
    // The board parses the text into two strokes and keeps the quoted note intact.
    bridge->paint(strokes);
    ASSERT_TRUE(waitUntil([&] { return read(whiteboard, "board.strokes.length").toInt() == 2; }));
    EXPECT_EQ(read(whiteboard, "board.lastParameter").toString(), strokes);
    EXPECT_EQ(read(whiteboard, "board.strokes[0].note").toString(), QStringLiteral("it's \"red\""));
    // Drawn: the canvas holds the stroke's red where its first segment runs.
    EXPECT_EQ(read(whiteboard,
                  "(function () { var c = document.getElementById('board');"
                  " var d = c.getContext('2d').getImageData(Math.round(0.25 * c.width), Math.round(0.35 * c.height), "
                  "1, 1).data;"
                  " return d[0] + ',' + d[1] + ',' + d[2] + ',' + d[3]; })()")
                  .toString(),
        QStringLiteral("229,28,35,255"));
    // Text that is not JSON is counted in board.rejected and leaves the two strokes in place; the
    // script text inside it never runs.
    bridge->paint(QStringLiteral("not json'); window.injected = 1; ('"));
    ASSERT_TRUE(waitUntil([&] { return read(whiteboard, "board.rejected").toInt() == 1; }));
    EXPECT_EQ(read(whiteboard, "board.strokes.length").toInt(), 2);
    EXPECT_EQ(read(whiteboard, "typeof window.injected").toString(), QStringLiteral("undefined"));

    // Both pages follow each change; switching true, false, true makes every step an actual
    // change.
    for (bool mayDraw : {true, false, true}) {
        bridge->shutPanel(mayDraw);
        for (auto [view, state] : {std::pair {course, "course"}, std::pair {whiteboard, "board"}}) {
            ASSERT_TRUE(waitUntil([&] {
                return evaluate(view, QStringLiteral("%1.mayDraw").arg(QLatin1String(state))).toBool() == mayDraw;
            }));
        }
    }

    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    settle();
    bridge->controlPage(QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return read(course, "course.page").toInt() == 2; }));
    // Lets the turned page paint before the grab.
    settle(); // until the turned page is painted
    course->grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/class_course_page.png"));
    // Both views share the same geometry, so the whiteboard is raised to be grabbed on top.
    whiteboard->raise();
    whiteboard->grab().save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/class_whiteboard_page.png"));
}

} // namespace
