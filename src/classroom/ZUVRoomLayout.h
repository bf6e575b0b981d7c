#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

// Where the parts of the class-room screen go, in y-up coordinates. Plain arithmetic on the
// screen's visible frame, so the numbers can be checked without a screen.
//
// The page area (strip over the course and whiteboard pages) fills the left; the tile column
// fills the right: the teacher's row on top and four student rows below it, each row h high and
// w = h * 16 / 9 wide.
struct ZUVRoomLayout
{
    static constexpr double kGap = 5;
    static constexpr double kStripHeight = 44;
    static constexpr double kAspectRatio = 1.7777777777777777; // 16:9
    static constexpr int kStudentRows = 4;
    static constexpr double kLogoWidth = 176;
    static constexpr double kLogoHeight = 62;

    double contentHeight = 0; // H: the visible height under the tool bar
    double tileHeight = 0; // h
    double tileWidth = 0; // w
    double pageWidth = 0; // W

    // In the root view.
    QRectF strip;
    QRectF coursePage;
    QRectF whiteboardPage;
    QRectF column;
    // In the column.
    QRectF borderLine;
    QRectF teacherTile;
    // Row picture i shows in the empty student row i, counted from the bottom (0 to 3).
    QList<QRectF> rowPictures;

    static ZUVRoomLayout make(const QSizeF &visibleFrame, double titleBarHeight);

    // One student tile's place in the column.
    struct StudentPlace
    {
        qint64 uid = 0;
        int listIndex = 0; // the student's place in the room's list: pen index and colour entry
        QRectF frame;
        QString drawColor;
    };
    // The present students' rows and the logo under them.
    struct StudentPlacement
    {
        QList<StudentPlace> places;
        QRectF logo;
        bool logoHidden = false;
    };

    // Present students take the rows under the teacher in the order of the room's list, without
    // gaps; absent ones take none. The column has four student rows: a present student beyond them
    // gets no row. `tileCount` is the number of student tiles the screen holds (present or not in
    // the list): four or more leave no room for the logo.
    static StudentPlacement placeStudents(const QRectF &teacherTile, const QList<qint64> &students,
        const std::function<bool(qint64 uid)> &hasTile, const QStringList &studentsDrawColor, int tileCount);

    // Entry `index` of the pen colours, wrapping around a list shorter than the class; an empty
    // list gives no colour.
    static QString penColor(const QStringList &colors, int index);

    // The live window's geometry (Qt, screen coordinates) covering the course page of a class-room
    // window with this geometry.
    static QRect liveWindowGeometry(const QRect &roomWindowGeometry, const QRectF &coursePage);
};
