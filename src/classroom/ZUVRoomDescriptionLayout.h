#pragma once

#include <QRectF>
#include <QSizeF>

// Where the presentation strip puts its icon and its title line, in its own y-up coordinates.
struct ZUVRoomDescriptionLayout
{
    static constexpr double kIconX = 36;
    static constexpr double kIconSize = 32;
    static constexpr double kGap = 10;

    QRectF imageView;
    QRectF titleLabel;

    // titleHeight is one line of the title's font, whatever the title.
    static ZUVRoomDescriptionLayout make(const QSizeF &size, double titleHeight);
};
