#pragma once

#include <QRectF>
#include <QSizeF>

// Where the parts of one row of the device chooser go, in the row's own y-up coordinates: the
// device picture at the left, the name beside it, the tick at the right, all centred vertically.
struct ZUVDeviceButtonLayout
{
    static constexpr QSizeF kPictureSize {14, 17};
    static constexpr qreal kPictureX = 10;
    static constexpr QSizeF kTickSize {10, 7};
    // The tick's left edge, measured from the row's right edge.
    static constexpr qreal kTickInsetFromRight = 20;
    static constexpr QSizeF kNameSize {270, 20};
    static constexpr qreal kNameX = 36;

    QRectF picture;
    QRectF tick;
    QRectF name;

    static ZUVDeviceButtonLayout make(const QSizeF &rowSize);
};
