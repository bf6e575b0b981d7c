#include "RoomScreenFixture.h"
#include "SignInChain.h"

#include "kit/ZUVErrorView.h"
#include "kit/ZUVLoseAlert.h"
#include "platform/im/ZUVRelayIMClient.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "platform/web/ZUVWebView.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace {

using namespace RoomScreen;
using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

constexpr int kLinkTimeoutMs = 30000;

// The relay's control hook, as the tests' teacher and network: one request at a time.
class RelayControl
{
public:
    RelayControl(const QUrl &relayUrl, const QString &token)
        : m_url(relayUrl)
        , m_token(token)
    { }

    // The answer to `frame` sent with the control token on a connection of its own (a restart closes it).
    QJsonObject request(QJsonObject frame)
    {
        QWebSocket socket;
        QJsonObject answer;
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
            [&answer](const QString &text) { answer = QJsonDocument::fromJson(text.toUtf8()).object(); });
        socket.open(m_url);
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return {};
        frame.insert("seq", 1);
        frame.insert("controlToken", m_token);
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        waitUntil([&] { return !answer.isEmpty(); }, 10000);
        socket.close();
        return answer;
    }

    // Sends `text` as the teacher until one session receives it: the student's link may still be
    // on its way back. How many sessions got it.
    int sendAsTeacher(const QString &target, const QString &where, const QString &text)
    {
        const QString service = target == "channel" ? QStringLiteral("signaling") : QStringLiteral("chat");
        int delivered = 0;
        waitUntil(
            [&] {
                delivered = request(
                    {{"op", "control.send"}, {"service", service}, {"as", "20001"}, {target, where}, {"text", text}})
                                .value("delivered")
                                .toInt();
                return delivered > 0;
            },
            kLinkTimeoutMs);
        return delivered;
    }

private:
    QUrl m_url;
    QString m_token;
};

QString pageTurn(int page)
{
    const QJsonObject object {{"opVersion", "1.0"}, {"platform", "Win"}, {"opType1", "ppt"},
        {"opParam1", QJsonObject {{"opType2", "goPage"}, {"opParam2", QString::number(page)}, {"uID", 0}}}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isOk(const QJsonObject &answer)
{
    return answer.value("op").toString() == QStringLiteral("ok");
}

// A class room on the real relay clients of the local school (engine faked), its pages from the
// same school.
class ClassLinks : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        m_room = useTheSchoolsRoom();
        ASSERT_TRUE(m_room);

        ZUVIMManager::shareManager().setClient(std::make_unique<ZUVRelayIMClient>(s_sim->relayUrl()));
        m_chatClient = nullptr; // the fake went with it
        manager()->setSignalingClientFactory([url = s_sim->relayUrl()](const QString &appId) {
            return std::make_unique<ZUVRelaySignalingClient>(appId, url);
        });
        // The notice comes after two seconds here, not a minute.
        manager()->setLinkTiming({{500, 1000, 2000, 4000}, 2000});
        m_control = std::make_unique<RelayControl>(s_sim->relayUrl(), s_sim->relayControlToken());
    }

    void TearDown() override
    {
        PagesFixture::TearDown();
        manager()->setLinkTiming({});
        ZUVIMManager::shareManager().setClient(nullptr);
    }

    // The class room with both pages loaded.
    ZUVRoomViewController *openClassWithPages()
    {
        ZUVRoomViewController *screen = openRoom();
        waitForPages(screen);
        return screen;
    }

    int countLines(const QString &line) const { return int(logLines().count(line)); }

    // Waits until each of the links named as the daily log names them is back.
    bool waitUntilRestored(const QStringList &links, int timeoutMs = kLinkTimeoutMs) const
    {
        return waitUntil(
            [&] {
                return std::all_of(links.cbegin(), links.cend(), [this](const QString &link) {
                    return countLines(link + ": connection to the relay restored") > 0;
                });
            },
            timeoutMs);
    }

    // Turns the course page over the channel, then over the chat room; each turn must move it once.
    void expectEachLineToTurnThePageOnce(ZUVRoomViewController *screen, int firstPage)
    {
        ZUVWebView *course = screen->courseWebView();
        auto turns = [&] { return evaluate(course, "course.turns").toInt(); };
        const int turnsBefore = turns();
        // One after the other: the two lines need not deliver in the order they were sent.
        EXPECT_EQ(m_control->sendAsTeacher("channel", m_room->channel_name(), pageTurn(firstPage)), 1);
        ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == firstPage; }));
        EXPECT_EQ(m_control->sendAsTeacher("room", m_room->roomid(), pageTurn(firstPage + 1)), 1);
        ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == firstPage + 1; }));
        QTest::qWait(300);
        EXPECT_EQ(turns(), turnsBefore + 2) << "a turn was obeyed twice";
    }

    std::shared_ptr<ZUVRoomModel> m_room;
    std::unique_ptr<RelayControl> m_control;
};

// The relay is away when the student enters the class, longer than the signaling log-in's own
// budget of 30 s: both links are kept trying, the student is told, and once the relay is back
// both lines carry the teacher's class control.
TEST_F(ClassLinks, ARelayAwayWhenTheClassStartsIsWaitedForAndBothLinesCarryOnceItIsBack)
{
    ASSERT_TRUE(isOk(m_control->request({{"op", "control.restart"}, {"downMs", 36000}})));
    ZUVRoomViewController *screen = openClassWithPages();
    ZUVErrorView *notice = screen->linkNoticeView();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }, kLinkTimeoutMs)) << "no notice while away";
    EXPECT_EQ(notice->errorTitle(), QStringLiteral("与课堂的连接已断开，正在重新连接…"));

    ASSERT_TRUE(waitUntilRestored({QStringLiteral("signaling"), QStringLiteral("IM")}, 90000))
        << "the links never came up";
    EXPECT_TRUE(waitUntil([&] { return !notice->isVisible(); })) << "the notice stays once all is back";
    for (const QString &link : {QStringLiteral("signaling"), QStringLiteral("IM")}) {
        EXPECT_EQ(countLines(link + ": connection to the relay lost"), 1) << link.toStdString();
        EXPECT_EQ(countLines(link + ": connection to the relay restored"), 1) << link.toStdString();
    }
    expectEachLineToTurnThePageOnce(screen, 2);
}

// What happens at the school while the student's links are down, after which the relay refuses the
// class's tokens.
struct WhileAway
{
    const char *name;
    bool signedInElsewhere; // else banned
};

void PrintTo(const WhileAway &away, std::ostream *out)
{
    *out << away.name;
}

// The class room in its window chain (sign-in, home, class room), so a sign-out can walk back.
class ClassLinkRefusedTest : public ClassLinks, public ::testing::WithParamInterface<WhileAway>
{
protected:
    ZUVRoomViewController *openChainWithPages()
    {
        ZUVRoomViewController *screen = openRoom(m_chain.openHome());
        m_chain.hideHome();
        waitForPages(screen);
        return screen;
    }

    void TearDown() override
    {
        ClassLinks::TearDown();
        m_chain.release();
    }

    SignInChain m_chain;
};

TEST_P(ClassLinkRefusedTest, ALinkComingBackToARefusedTokenSignsTheStudentOutWithTheNotice)
{
    ZUVRoomViewController *screen = openChainWithPages();
    expectEachLineToTurnThePageOnce(screen, 2);
    QList<QVariant> signOuts;
    QObject observer;
    ZUVNotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("RequestNotificationSignOut"),
        [&signOuts](const ZUVNotification &notification) { signOuts.append(notification.object); });
    AlertAnswerer<ZUVLoseAlert> notice(QStringLiteral("确定"));

    const QJsonObject drop {{"op", "control.drop"}, {"account", "10001"}};
    if (GetParam().signedInElsewhere) {
        ASSERT_FALSE(s_sim
                         ->signInAndJoinRoom(SchoolSimProcess::kStudentAccount, SchoolSimProcess::kStudentPassword,
                             SchoolSimProcess::kStudentUserk)
                         .isEmpty());
        ASSERT_TRUE(isOk(m_control->request(drop)));
    } else {
        // Back to back: the ban finds none of the student's sessions to log out.
        ASSERT_TRUE(isOk(m_control->request(drop)));
        const QJsonObject ban = m_control->request({{"op", "control.ban"}, {"account", "10001"}});
        ASSERT_TRUE(isOk(ban));
        EXPECT_EQ(ban.value("delivered").toInt(), 0);
    }

    ASSERT_TRUE(waitUntil([&] { return notice.shown() > 0; }, kLinkTimeoutMs)) << "no forced-offline notice";
    EXPECT_EQ(notice.message(), QStringLiteral("该账号在其他设备上登录，您已被迫下线！"));
    EXPECT_EQ(signOuts, QList<QVariant> {401});
    EXPECT_TRUE(screen->isTearingDown());
    EXPECT_TRUE(m_chain.signInWindow()->isVisible());
    EXPECT_FALSE(roomWindow()->isVisible());
    EXPECT_FALSE(m_chain.homeWindow()->isVisible());
    // Refused, not lost: nothing tries again or tells the student to wait.
    const int refusedLines =
        countLines(QStringLiteral("signaling: log-in refused by the relay (code 401), the session has ended"))
        + countLines(QStringLiteral("IM: log-in refused by the relay (code 401), the session has ended"));
    EXPECT_GE(refusedLines, 1);
    EXPECT_EQ(countLines(QStringLiteral("signaling: connection to the relay restored"))
            + countLines(QStringLiteral("IM: connection to the relay restored")),
        0);
    QTest::qWait(1000);
    EXPECT_EQ(signOuts.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ClassLinkRefusedTest,
    ::testing::Values(WhileAway {"SignedInElsewhere", true}, WhileAway {"Banned", false}),
    [](const ::testing::TestParamInfo<WhileAway> &info) { return std::string(info.param.name); });

// How the relay cuts the student's links in the middle of a class.
struct LinkCut
{
    const char *name;
    QJsonObject control;
    QStringList links; // the log names of the links that go down
    bool noticeShown; // away longer than the notice waits
};

void PrintTo(const LinkCut &cut, std::ostream *out)
{
    *out << cut.name;
}

// The relay cuts the student's links in the middle of the class.
class ClassLinkTest : public ClassLinks, public ::testing::WithParamInterface<LinkCut>
{ };

TEST_P(ClassLinkTest, AfterTheLinksAreBackEachTeacherPageTurnMovesTheCoursePageOnce)
{
    const LinkCut &cut = GetParam();
    ZUVRoomViewController *screen = openClassWithPages();
    ZUVWebView *course = screen->courseWebView();
    auto turns = [&] { return evaluate(course, "course.turns").toInt(); };
    // Before the cut, a turn over each line: both links carry.
    // One after the other: the two lines need not deliver in the order they were sent.
    ASSERT_EQ(m_control->sendAsTeacher("channel", m_room->channel_name(), pageTurn(2)), 1);
    ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == 2; }));
    ASSERT_EQ(m_control->sendAsTeacher("room", m_room->roomid(), pageTurn(3)), 1);
    ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == 3; }));
    // Turns that came while the page was still loading were folded into the last one.
    const int turnsBefore = turns();

    ASSERT_EQ(m_control->request(cut.control).value("op").toString(), QStringLiteral("ok"));
    ZUVErrorView *notice = screen->linkNoticeView();
    if (cut.noticeShown) {
        ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }, kLinkTimeoutMs)) << "no notice while away";
        EXPECT_EQ(notice->errorTitle(), QStringLiteral("与课堂的连接已断开，正在重新连接…"));
        EXPECT_EQ(notice->frame(), screen->layout().strip);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString &link : cut.links) {
                if (countLines(link + ": connection to the relay restored") == 0)
                    return false;
            }
            return true;
        },
        kLinkTimeoutMs))
        << "the links did not come back";
    EXPECT_TRUE(waitUntil([&] { return !notice->isVisible(); })) << "the notice stays once all is back";
    for (const QString &link : {QStringLiteral("signaling"), QStringLiteral("IM")}) {
        const int times = cut.links.contains(link) ? 1 : 0;
        EXPECT_EQ(countLines(link + ": connection to the relay lost"), times) << link.toStdString();
        EXPECT_EQ(countLines(link + ": connection to the relay restored"), times) << link.toStdString();
    }

    // After the rejoin a turn over each line moves the page, and each is obeyed once.
    EXPECT_EQ(m_control->sendAsTeacher("channel", m_room->channel_name(), pageTurn(4)), 1);
    ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == 4; }));
    EXPECT_EQ(m_control->sendAsTeacher("room", m_room->roomid(), pageTurn(5)), 1);
    ASSERT_TRUE(waitUntil([&] { return evaluate(course, "course.page").toInt() == 5; }));
    QTest::qWait(300);
    EXPECT_EQ(turns(), turnsBefore + 2) << "a turn was obeyed twice";
}

INSTANTIATE_TEST_SUITE_P(Cuts, ClassLinkTest,
    ::testing::Values(
        LinkCut {"SignalingClosedByTheRelay", {{"op", "control.drop"}, {"account", "10001"}, {"service", "signaling"}},
            {"signaling"}, false},
        LinkCut {
            "ChatClosedByTheRelay", {{"op", "control.drop"}, {"account", "10001"}, {"service", "chat"}}, {"IM"}, false},
        LinkCut {"RelayRestarted", {{"op", "control.restart"}, {"downMs", 1000}}, {"signaling", "IM"}, false},
        LinkCut {"RelayAwayPastTheNotice", {{"op", "control.restart"}, {"downMs", 6000}}, {"signaling", "IM"}, true}),
    [](const ::testing::TestParamInfo<LinkCut> &info) { return std::string(info.param.name); });

} // namespace
