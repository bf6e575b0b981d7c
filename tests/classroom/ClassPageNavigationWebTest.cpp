// A class page that follows a link going nowhere (the school answers 204 No Content) keeps its
// document, and the class goes on in it: the teacher's page turns still move the course page.
#include "RoomScreenFixture.h"

#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "platform/web/ZUVWebView.h"
#include "support/PageEvaluation.h"
#include "support/RelayTestLink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>

namespace {

using namespace RoomScreen;
using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

// The class room on the relay's real signaling line (media engine and chat faked), with the class
// pages of the same school; the teacher speaks through the relay's control hook.
class ClassPageNavigation : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        m_room = useTheSchoolsRoom();
        ASSERT_TRUE(m_room);
        manager()->setSignalingClientFactory([url = s_sim->relayUrl()](const QString &appId) {
            return std::make_unique<ZUVRelaySignalingClient>(appId, url);
        });
        m_relay = std::make_unique<RelayTestLink>(s_sim->relayUrl());
        ASSERT_TRUE(m_relay->isConnected());
    }

    // The teacher turns the course to `page` on the class channel: how many of the student's
    // sessions the turn reached.
    int teacherTurnsTo(int page)
    {
        const QJsonObject parameters {{"opType2", "goPage"}, {"opParam2", QString::number(page)}, {"uID", 0}};
        const QJsonObject turn {
            {"opVersion", "1.0"}, {"platform", "Win"}, {"opType1", "ppt"}, {"opParam1", parameters}};
        return m_relay
            ->request({{"op", "control.send"}, {"controlToken", s_sim->relayControlToken()}, {"service", "signaling"},
                {"as", QString::number(SchoolSimProcess::kTeacherUid)}, {"channel", m_room->channel_name()},
                {"text", QString::fromUtf8(QJsonDocument(turn).toJson(QJsonDocument::Compact))}})
            .value("delivered")
            .toInt();
    }

    std::shared_ptr<ZUVRoomModel> m_room;
    std::unique_ptr<RelayTestLink> m_relay;
};

TEST_F(ClassPageNavigation, ALinkToA204AnswerOnTheCoursePageThenEachTeacherPageTurnMovesItOnce)
{
    ZUVRoomViewController *screen = openRoom();
    waitForPages(screen);
    ZUVWebView *course = screen->courseWebView();
    const auto read = [course](const char *expression) { return evaluate(course, QLatin1String(expression)).toInt(); };
    // The student's class line is up once a turn reaches it.
    ASSERT_TRUE(waitUntil([&] { return teacherTurnsTo(2) > 0; }, 30000)) << "the student's class line never came up";
    ASSERT_TRUE(waitUntil([&] { return read("course.page") == 2; }));
    const int turnsBefore = read("course.turns");

    ASSERT_TRUE(s_sim->setKnobs({{"path", "nocontent"}, {"httpStatus", 204}}));
    const auto resetServer = qScopeGuard([] { s_sim->reset(); });
    QSignalSpy ended(course, &ZUVWebView::navigationFailed);
    PageEvaluation::followLink(course, s_sim->baseUrl().resolved(QUrl(QStringLiteral("nocontent"))));
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); })) << "the link's navigation did not end";

    ASSERT_EQ(teacherTurnsTo(3), 1);
    ASSERT_TRUE(waitUntil([&] { return read("course.page") == 3; }))
        << "the teacher's page turn did not reach the course page";
    ASSERT_EQ(teacherTurnsTo(4), 1);
    ASSERT_TRUE(waitUntil([&] { return read("course.page") == 4; }));
    EXPECT_EQ(read("course.turns"), turnsBefore + 2) << "a turn was obeyed twice";
    EXPECT_EQ(course->url(), QUrl(m_room->ppturl()));
}

} // namespace
