/*
 * Checks the class room's layout maths against fixed numbers: `make` derives the frames of the
 * page area, strip, column and tiles from a visible frame and a menu-strip height, and
 * `placeStudents` stacks present students upward from the teacher tile. Colours come from the
 * student's index in the roster through `penColor`, not from their row. A tile count separate from
 * the placed rows decides whether the logo shows. Each expected value is traced from the standard
 * 1440 x 820 frame unless a test builds its own.
 */
#include "GeometryPrinters.h"

#include "classroom/ZUVRoomLayout.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Pen colours picked by roster index, wrapping after the fourth.
const QStringList kDefaultColors {
    QStringLiteral("#FFC30B"), QStringLiteral("#366EE1"), QStringLiteral("#4AE55C"), QStringLiteral("#A943F7")};

// The screen of a 1440 x 870 display under a 50-point menu strip: a 1440 x 820 visible frame.
ZUVRoomLayout standardLayout()
{
    // The 50-point strip is taken off the 820 height, which leaves a content height of 770.
    return ZUVRoomLayout::make(QSizeF(1440, 820), 50);
}

// Places the roster over the standard teacher tile, with presence answered from `present`.
ZUVRoomLayout::StudentPlacement place(const QList<qint64> &roster, const QSet<qint64> &present,
    const QStringList &colors = kDefaultColors, int extraTiles = 0)
{
    // The tile count is every present id plus `extraTiles`, so a present id missing from the
    // roster still counts toward hiding the logo.
    return ZUVRoomLayout::placeStudents(
        standardLayout().teacherTile, roster, [&present](qint64 uid) { return present.contains(uid); }, colors,
        int(present.size()) + extraTiles);
}

TEST(RoomLayout, FramesOfA1440By820VisibleFrame)
{
    const ZUVRoomLayout layout = standardLayout();
    EXPECT_DOUBLE_EQ(layout.contentHeight, 770);
    // 153 high tiles at 16:9 give 153 * 16 / 9 = 272 wide, and the page takes 1440 - 272 - 5 =
    // 1163.
    EXPECT_DOUBLE_EQ(layout.tileHeight, 153);
    EXPECT_NEAR(layout.tileWidth, 272, 1e-9);
    EXPECT_NEAR(layout.pageWidth, 1163, 1e-9);
    // The strip is 44 high at the foot of the page area, so 726 + 44 = 770.
    EXPECT_EQ(layout.strip, QRectF(0, 726, 1163, 44));
    EXPECT_EQ(layout.coursePage, QRectF(0, 0, 1163, 726));
    EXPECT_EQ(layout.whiteboardPage, QRectF(0, 0, 1163, 726));
    EXPECT_EQ(layout.column, QRectF(1163, 0, 272, 770));
    EXPECT_EQ(layout.borderLine, QRectF(0, 0, 1, 770));
    // The teacher tile ends at 612 + 153 = 765, five points above the column's bottom.
    EXPECT_EQ(layout.teacherTile, QRectF(0, 612, 272, 153));
    ASSERT_EQ(layout.rowPictures.size(), 4);
    // Each row picture starts at x 1, right of the one-point border line, so it is 272 - 1 = 271
    // wide.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(layout.rowPictures.at(row), QRectF(1, row * 153, 271, 153)) << "row " << row;
}

TEST(RoomLayout, FramesFollowTheVisibleFrame)
{
    // A smaller screen: the column keeps 16:9 tiles and the page area takes what is left.
    const ZUVRoomLayout layout = ZUVRoomLayout::make(QSizeF(1280, 705), 50);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 655);
    EXPECT_DOUBLE_EQ(layout.tileHeight, 130);
    EXPECT_NEAR(layout.tileWidth, 130 * 16.0 / 9, 1e-9);
    EXPECT_NEAR(layout.pageWidth, 1280 - 130 * 16.0 / 9 - 5, 1e-9);
    // 135 is the tile height 130 plus the five-point gap under the teacher tile.
    EXPECT_EQ(layout.teacherTile, QRectF(0, 655 - 135, 130 * 16.0 / 9, 130));
    // the column reaches from the bottom to the tool bar, the strip tops the page area
    EXPECT_DOUBLE_EQ(layout.column.top() + layout.column.height(), 655);
    EXPECT_DOUBLE_EQ(layout.strip.y() + layout.strip.height(), 655);
    EXPECT_DOUBLE_EQ(layout.coursePage.height() + layout.strip.height(), 655);
}

TEST(RoomLayout, WithoutStudentTilesTheLogoSitsUnderTheTeacher)
{
    const auto placement = place({1, 2, 3}, {});
    EXPECT_TRUE(placement.places.isEmpty());
    // With no tiles the logo is centred between the column top and the teacher tile: (612 - 62) /
    // 2 = 275.
    EXPECT_EQ(placement.logo, QRectF(50.5, 275, 176, 62));
    EXPECT_FALSE(placement.logoHidden);
}

TEST(RoomLayout, OnlyTheSecondOfThreeStudentsJoinedBesideTheOwnTile)
{
    // The student is the third of the list; the second has joined.
    const auto placement = place({101, 102, 103}, {102, 103});
    ASSERT_EQ(placement.places.size(), 2);
    const auto &second = placement.places.at(0);
    EXPECT_EQ(second.uid, 102);
    // 459 = 612 - 153. The first student present in the roster takes the row just above the
    // teacher.
    EXPECT_EQ(second.frame, QRectF(0, 459, 272, 153)) << "the row right under the teacher";
    EXPECT_EQ(second.listIndex, 1);
    // The colour follows listIndex 1, so the first absent student still uses up the first colour.
    EXPECT_EQ(second.drawColor, QStringLiteral("#366EE1"));
    const auto &own = placement.places.at(1);
    EXPECT_EQ(own.uid, 103);
    EXPECT_EQ(own.frame, QRectF(0, 306, 272, 153));
    EXPECT_EQ(own.listIndex, 2);
    EXPECT_EQ(own.drawColor, QStringLiteral("#4AE55C"));
    // centred under the own tile, in the free part of the column
    EXPECT_EQ(placement.logo, QRectF(50.5, (306 - 62) * 0.5, 176, 62));
    EXPECT_FALSE(placement.logoHidden);
}

TEST(RoomLayout, FourTilesHideTheLogoAndOneLeavingShowsItAgain)
{
    const QList<qint64> roster {1, 2, 3, 4};
    const auto full = place(roster, {1, 2, 3, 4});
    ASSERT_EQ(full.places.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Rows climb by 153: 459, 306, 153, then 0 at the column top, the fourth and last row.
        EXPECT_EQ(full.places.at(i).frame, QRectF(0, 459 - i * 153, 272, 153)) << "student " << i;
        EXPECT_EQ(full.places.at(i).drawColor, kDefaultColors.at(i));
    }
    EXPECT_TRUE(full.logoHidden);

    // The second leaves: the third and fourth move up a row, keeping their colours.
    const auto after = place(roster, {1, 3, 4});
    ASSERT_EQ(after.places.size(), 3);
    EXPECT_EQ(after.places.at(1).uid, 3);
    EXPECT_EQ(after.places.at(1).frame, QRectF(0, 306, 272, 153));
    EXPECT_EQ(after.places.at(1).drawColor, kDefaultColors.at(2));
    EXPECT_EQ(after.places.at(2).frame, QRectF(0, 153, 272, 153));
    EXPECT_FALSE(after.logoHidden);
    // The logo is centred in the space left above the topmost placed tile.
    EXPECT_EQ(after.logo, QRectF(50.5, (153 - 62) * 0.5, 176, 62));
}

TEST(RoomLayout, TilesOutsideTheListTakeNoRowButCountForTheLogo)
{
    // The own id (99) is not among the students: its tile is held but never placed.
    const auto placement = place({1, 2}, {99, 2});
    ASSERT_EQ(placement.places.size(), 1);
    EXPECT_EQ(placement.places.at(0).uid, 2);
    // Id 99 takes no row, so id 2 gets the first row.
    EXPECT_EQ(placement.places.at(0).frame, QRectF(0, 459, 272, 153));
    // Three tiles outside the list and one placed: four tiles, no logo.
    EXPECT_TRUE(place({1, 2}, {2, 97, 98, 99}).logoHidden);
}

TEST(RoomLayout, MoreStudentsThanRowsOrColours)
{
    struct Case
    {
        const char *name;
        QList<qint64> roster;
        QSet<qint64> present;
        QStringList colors;
        QList<qint64> placedUids;
        QStringList placedColors;
        bool logoHidden;
    };
    // Each case gives the ids and colours expected in row order. The fifth present student gets no
    // row, colours wrap by roster index, an empty colour list gives empty colours, and a repeated
    // id keeps its first index.
    const QList<Case> cases {
        {"five present: the fifth gets no row", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, kDefaultColors, {1, 2, 3, 4},
            {"#FFC30B", "#366EE1", "#4AE55C", "#A943F7"}, true},
        {"the fifth and sixth of the list wrap around four colours", {1, 2, 3, 4, 5, 6}, {5, 6}, kDefaultColors, {5, 6},
            {"#FFC30B", "#366EE1"}, false},
        {"two colours for three students", {1, 2, 3}, {1, 2, 3}, {"#111111", "#222222"}, {1, 2, 3},
            {"#111111", "#222222", "#111111"}, false},
        {"no colours at all", {1, 2}, {1, 2}, {}, {1, 2}, {"", ""}, false},
        {"a student listed twice takes one row", {1, 2, 1}, {1, 2}, kDefaultColors, {1, 2}, {"#FFC30B", "#366EE1"},
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = place(c.roster, c.present, c.colors);
        QList<qint64> uids;
        QStringList colors;
        for (int i = 0; i < placement.places.size(); ++i) {
            uids.append(placement.places.at(i).uid);
            colors.append(placement.places.at(i).drawColor);
            // Row i sits at 459 - i * 153, so a leaving student never leaves a gap.
            EXPECT_EQ(placement.places.at(i).frame.y(), 459 - i * 153) << "rows without gaps";
        }
        EXPECT_EQ(uids, c.placedUids);
        EXPECT_EQ(colors, c.placedColors);
        EXPECT_EQ(placement.logoHidden, c.logoHidden);
        for (const auto &place : placement.places)
            EXPECT_GE(place.frame.y(), 0) << "never below the column";
    }
}

TEST(RoomLayout, PenColourWrapsAndNeverReadsPastTheList)
{
    EXPECT_EQ(ZUVRoomLayout::penColor(kDefaultColors, 0), QStringLiteral("#FFC30B"));
    EXPECT_EQ(ZUVRoomLayout::penColor(kDefaultColors, 3), QStringLiteral("#A943F7"));
    EXPECT_EQ(ZUVRoomLayout::penColor(kDefaultColors, 4), QStringLiteral("#FFC30B"));
    // Index 9 wraps to 9 mod 4 = 1.
    EXPECT_EQ(ZUVRoomLayout::penColor(kDefaultColors, 9), QStringLiteral("#366EE1"));
    EXPECT_EQ(ZUVRoomLayout::penColor({}, 0), QString());
    // A negative index gives an empty colour instead of wrapping.
    EXPECT_EQ(ZUVRoomLayout::penColor(kDefaultColors, -1), QString());
}

TEST(RoomLayout, LiveWindowCoversTheCoursePage)
{
    // The course page sits at the bottom-left of the room window's content.
    const QRect room(0, 30, 1440, 820);
    // The live window's bottom meets the room's bottom: 30 + 820 - 726 = 124, and 100 + 820 - 726
    // = 194 after the move.
    EXPECT_EQ(ZUVRoomLayout::liveWindowGeometry(room, QRectF(0, 0, 1163, 726)), QRect(0, 124, 1163, 726));
    const QRect moved(200, 100, 1440, 820);
    EXPECT_EQ(ZUVRoomLayout::liveWindowGeometry(moved, QRectF(0, 0, 1163, 726)), QRect(200, 194, 1163, 726));
}

} // namespace
