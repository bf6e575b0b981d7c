#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

// How the button's title measures. Kept apart from fonts so the arithmetic can be checked with
// exact numbers.
struct ZUVTitleMetrics
{
    // The title wrapped to a width; 0 for no title.
    std::function<qreal(qreal maxWidth)> heightForWidth;
    // The title on one line; 0 for no title.
    std::function<qreal()> oneLineWidth;
    // One line's height, whatever the title (the height of "..." at that width).
    std::function<qreal(qreal maxWidth)> lineHeight;

    static ZUVTitleMetrics measuring(const QString &title, const QFont &font);
};

// Title and image arrangements of a button.
enum ZUVTitleAlignment : qint64 {
    ZUVTitleAlignmentTitleAboveImage = 0,
    ZUVTitleAlignmentTitleLeftOfImage = 1,
    ZUVTitleAlignmentImageAboveTitle = 2,
    ZUVTitleAlignmentImageLeftOfTitle = 3,
};

// Where a button draws its title and image, in y-up coordinates of its bounds. Values are not
// rounded; a title rectangle may come out with negative height, and then no title shows.
struct ZUVButtonLayout
{
    QRectF titleRect;
    QRectF imageRect;

    // imageSize is 0 x 0 without an image; an arrangement outside 0..3 leaves the title rectangle
    // empty and puts the image at the border's corner.
    static ZUVButtonLayout make(const QSizeF &size, qreal borderWidth, qreal spacing, qint64 arrangement,
        const QSizeF &imageSize, const ZUVTitleMetrics &metrics);
};
