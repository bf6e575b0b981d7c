/*
 * Turns the class-room screen's size into frames for the page area, the strip, the tile column and
 * its rows. It also places the present students into the column under the teacher tile. All of
 * these results are plain numbers in y-up coordinates; only liveWindowGeometry converts, into Qt
 * screen pixels, for the floating live window.
 */
#include "classroom/ZUVRoomLayout.h"

#include "platform/geometry/ZUVGeometry.h"

#include <QSet>

ZUVRoomLayout ZUVRoomLayout::make(const QSizeF &visibleFrame, double titleBarHeight)
{
    ZUVRoomLayout layout;
    // Example with a 1440 x 870 frame and a 30-high title bar: H = 840, h = (840 - 5) / 5 = 167, w
    // = 167 * 16 / 9 ≈ 296.9, and W = 1440 - 296.9 - 5 ≈ 1138.1.
    const double H = visibleFrame.height() - titleBarHeight;
    const double h = (H - kGap) / 5;
    const double w = h * kAspectRatio;
    const double W = visibleFrame.width() - w - kGap;
    layout.contentHeight = H;
    layout.tileHeight = h;
    layout.tileWidth = w;
    layout.pageWidth = W;

    // In y-up coordinates the strip sits at the top of the page area, from H - 44 to H, and the
    // course page fills the area below it.
    layout.strip = QRectF(0, H - kStripHeight, W, kStripHeight);
    layout.coursePage = QRectF(0, 0, W, H - kStripHeight);
    layout.whiteboardPage = layout.coursePage;
    layout.column = QRectF(W, 0, w, H);
    layout.borderLine = QRectF(0, 0, 1, H);
    // The teacher tile ends kGap under H. With the numbers above its bottom is 840 - 172 = 668 =
    // 4h, exactly where the four student rows stacked from 0 end.
    layout.teacherTile = QRectF(0, H - (h + kGap), w, h);
    for (int row = 0; row < kStudentRows; ++row)
        layout.rowPictures.append(QRectF(1, row * h, w - 1, h));
    return layout;
}

ZUVRoomLayout::StudentPlacement ZUVRoomLayout::placeStudents(const QRectF &teacherTile, const QList<qint64> &students,
    const std::function<bool(qint64 uid)> &hasTile, const QStringList &studentsDrawColor, int tileCount)
{
    StudentPlacement placement;
    double y = teacherTile.y();
    const double w = teacherTile.width();
    const double h = teacherTile.height();
    QSet<qint64> placed;
    for (int index = 0; index < students.size(); ++index) {
        const qint64 uid = students.at(index);
        if (placement.places.size() == kStudentRows)
            break;
        // A student listed twice still has one tile, shown once.
        if (placed.contains(uid) || !hasTile(uid))
            continue;
        placed.insert(uid);
        // Each placed student steps one tile height down from the teacher tile's bottom, so the
        // first present student sits directly under the teacher.
        y -= h;
        placement.places.append({uid, index, QRectF(0, y, w, h), penColor(studentsDrawColor, index)});
    }
    // Centred across w + kGap and vertically in the space between 0 and the lowest placed row.
    // With h = 167 and two students placed below 668, y = 334 and the logo's y = (334 - 62) / 2 =
    // 136.
    placement.logo = QRectF((w + kGap - kLogoWidth) * 0.5, (y - kLogoHeight) * 0.5, kLogoWidth, kLogoHeight);
    // This goes by the tile count, not by the rows placed, so tiles that got no row can still hide
    // the logo.
    placement.logoHidden = tileCount >= kStudentRows;
    return placement;
}

QString ZUVRoomLayout::penColor(const QStringList &colors, int index)
{
    if (colors.isEmpty() || index < 0)
        return QString();
    // Index 5 with three colours gives entry 5 % 3 = 2.
    return colors.at(index % colors.size());
}

QRect ZUVRoomLayout::liveWindowGeometry(const QRect &roomWindowGeometry, const QRectF &coursePage)
{
    const QRect inWindow = ZUVGeometry::toPixels(ZUVGeometry::toQt(coursePage, roomWindowGeometry.height()));
    return inWindow.translated(roomWindowGeometry.topLeft());
}
