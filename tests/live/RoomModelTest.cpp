/*
 * Exercises the room record read from a join answer and the manager that holds it. Each test
 * parses JSON text with roomFrom, then checks the readers: fields copied from the answer, defaults
 * for missing or empty keys, and colorString, which finds the own uid in the student list to pick
 * a pen colour. The last test uses the process-wide manager and clears it afterwards.
 */
#include "live/ZUVRoomManager.h"
#include "platform/json/ZUVJsonMapper.h"

#include <gtest/gtest.h>

namespace {

// A parse failure is recorded as a test failure quoting the text, and the test goes on with a
// default-constructed room so the later expectations still run.
ZUVRoomModel roomFrom(const char *json)
{
    const auto room = ZUVJsonMapper::fromJsonText<ZUVRoomModel>(QByteArray(json));
    EXPECT_TRUE(room.has_value()) << json;
    return room.value_or(ZUVRoomModel());
}

// The student pen colours a room reports when the answer has no studentsDrawColor key; colorString
// indexes into this list by roster position.
const QStringList kDefaultColours {
    QStringLiteral("#FFC30B"), QStringLiteral("#366EE1"), QStringLiteral("#4AE55C"), QStringLiteral("#A943F7")};

} // namespace

TEST(RoomModel, FillsEveryFieldFromTheAnswer)
{
    const ZUVRoomModel room = roomFrom(R"({"channel_key": "ck", "channel_name": "lesson-1", "signaling_key": "sk",
        "yunXinToken": "yt", "roomid": "r-9", "uid": "12", "teacher": {"uid": 3, "role": "1"},
        "students": [{"uid": 7, "name": "小红"}, {"uid": 12}], "lessonName": "循环",
        "intoLessonurl": "http://h/coding", "whiteboardurl": "http://h/wb", "ppturl": "http://h/ppt"})");
    EXPECT_EQ(room.channel_key(), QStringLiteral("ck"));
    EXPECT_EQ(room.channel_name(), QStringLiteral("lesson-1"));
    EXPECT_EQ(room.signaling_key(), QStringLiteral("sk"));
    EXPECT_EQ(room.yunXinToken(), QStringLiteral("yt"));
    EXPECT_EQ(room.roomid(), QStringLiteral("r-9"));
    EXPECT_EQ(room.uid(), QStringLiteral("12"));
    EXPECT_EQ(room.teacher().uid(), 3);
    // The answer's teacher object has no name, so this checks the reader's fallback rather than a
    // copied value.
    EXPECT_EQ(room.teacher().name(), QStringLiteral("老师"));
    ASSERT_EQ(room.students().size(), 2);
    EXPECT_EQ(room.students().at(0).name(), QStringLiteral("小红"));
    EXPECT_EQ(room.lessonName(), QStringLiteral("循环"));
    EXPECT_EQ(room.intoLessonurl(), QStringLiteral("http://h/coding"));
    EXPECT_EQ(room.whiteboardurl(), QStringLiteral("http://h/wb"));
    EXPECT_EQ(room.ppturl(), QStringLiteral("http://h/ppt"));
}

TEST(RoomModel, ReadersSupplyTheirDefaults)
{
    // A room with no keys and one whose colour and url keys hold empty text must give the same
    // defaults, so empty teacherDrawColor falls back like a missing one.
    for (const char *json : {R"({})", R"({"teacherDrawColor": "", "intoLessonurl": ""})"}) {
        const ZUVRoomModel room = roomFrom(json);
        EXPECT_EQ(room.teacherDrawColor(), QStringLiteral("#E51C23")) << json;
        EXPECT_EQ(room.studentsDrawColor(), kDefaultColours) << json;
        EXPECT_EQ(room.lessonName(), QStringLiteral("")) << json;
        EXPECT_FALSE(room.lessonName().isNull());
        EXPECT_FALSE(room.intoLessonurl().isNull());
        EXPECT_TRUE(room.intoLessonurl().isEmpty());
        EXPECT_FALSE(room.whiteboardurl().isNull());
        EXPECT_FALSE(room.ppturl().isNull());
    }
    // a colour list that is present stays as it is, even empty
    EXPECT_TRUE(roomFrom(R"({"studentsDrawColor": []})").studentsDrawColor().isEmpty());
    EXPECT_EQ(roomFrom(R"({"teacherDrawColor": "#123456"})").teacherDrawColor(), QStringLiteral("#123456"));

    ZUVRoomModel room;
    EXPECT_EQ(room.lessonName(), QStringLiteral(""));
    room.setLessonName(QStringLiteral("函数"));
    EXPECT_EQ(room.lessonName(), QStringLiteral("函数"));
}

struct PenColourCase
{
    const char *name;
    const char *json;
    QString expected;
};

class RoomPenColour : public ::testing::TestWithParam<PenColourCase>
{ };

// colorString takes the index of the student whose uid equals the room's uid text and picks that
// colour, wrapping around the table; reading twice checks the answer is stable.
TEST_P(RoomPenColour, WalksTheRosterForTheOwnColour)
{
    ZUVRoomModel room = roomFrom(GetParam().json);
    EXPECT_EQ(room.colorString(), GetParam().expected);
    // and keeps reading the same
    EXPECT_EQ(room.colorString(), GetParam().expected);
}

// Traced: uid 12 at index 1 gives the second colour; uid 7 at indexes 0 and 2 gives index 2; uid 5
// at index 4 of four colours wraps to index 0; an answer's own colorString is kept; no match or an
// empty table leaves null or the answer's empty text.
INSTANTIATE_TEST_SUITE_P(Table, RoomPenColour,
    ::testing::Values(PenColourCase {"SecondStudent", R"({"uid": "12", "students": [{"uid": 7}, {"uid": 12}]})",
                          QStringLiteral("#366EE1")},
        PenColourCase {"Absent", R"({"uid": "99", "students": [{"uid": 7}, {"uid": 12}]})", QString()},
        PenColourCase {"AbsentKeepsAnswersEmptyText", R"({"uid": "99", "colorString": "", "students": [{"uid": 7}]})",
            QStringLiteral("")},
        PenColourCase {"RepeatedLastMatchWins", R"({"uid": "7", "students": [{"uid": 7}, {"uid": 12}, {"uid": 7}]})",
            QStringLiteral("#4AE55C")},
        PenColourCase {"AnswerColourWithoutWalk", R"({"uid": "7", "colorString": "#000000", "students": [{"uid": 7}]})",
            QStringLiteral("#000000")},
        PenColourCase {"OwnColourTable",
            R"({"uid": "12", "studentsDrawColor": ["#111111", "#222222"], "students": [{"uid": 7}, {"uid": 12}]})",
            QStringLiteral("#222222")},
        // beyond the table the colours wrap around: the fifth student gets the first colour
        PenColourCase {"FifthStudentWraps",
            R"({"uid": "5", "students": [{"uid": 1}, {"uid": 2}, {"uid": 3}, {"uid": 4}, {"uid": 5}]})",
            QStringLiteral("#FFC30B")},
        PenColourCase {
            "EmptyColourTable", R"({"uid": "7", "studentsDrawColor": [], "students": [{"uid": 7}]})", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// A walk that finds no match is not remembered: once the roster gains the own uid, the next read
// finds it at index 1.
TEST(RoomPenColourWalk, RepeatsWhileNoStudentMatches)
{
    ZUVRoomModel room = roomFrom(R"({"uid": "12", "students": [{"uid": 7}]})");
    EXPECT_TRUE(room.colorString().isEmpty());
    ZUVUserModel me;
    me.setUid(12);
    room.setStudents({room.students().at(0), me});
    EXPECT_EQ(room.colorString(), QStringLiteral("#366EE1"));
}

TEST(RoomManager, HoldsTheLastRoomJoined)
{
    ZUVRoomManager &manager = ZUVRoomManager::shareManager();
    auto first = std::make_shared<ZUVRoomModel>();
    const std::weak_ptr<ZUVRoomModel> firstHeld = first;
    manager.updateDMSKeys(std::move(first));
    EXPECT_FALSE(firstHeld.expired());

    const auto second = std::make_shared<ZUVRoomModel>();
    manager.updateDMSKeys(second);
    EXPECT_EQ(manager.room(), second);
    // updateDMSKeys replaces the held room and drops the manager's reference; the test moved its
    // own pointer in, so that was the last owner.
    EXPECT_TRUE(firstHeld.expired()) << "the old room is released";
    EXPECT_EQ(&manager, &ZUVRoomManager::shareManager());
    // Clears the shared room so no later test sees this one.
    manager.setRoom(nullptr);
}
