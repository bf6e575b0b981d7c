#include "screens/devicetest/ZUVDeviceButtonLayout.h"

namespace {

// A box of the given size at x, centred vertically in a row of the given height.
QRectF centredVertically(qreal x, const QSizeF &size, qreal rowHeight)
{
    return QRectF(QPointF(x, (rowHeight - size.height()) / 2), size);
}

} // namespace

ZUVDeviceButtonLayout ZUVDeviceButtonLayout::make(const QSizeF &rowSize)
{
    const qreal h = rowSize.height();
    return ZUVDeviceButtonLayout {
        centredVertically(kPictureX, kPictureSize, h),
        centredVertically(rowSize.width() - kTickInsetFromRight, kTickSize, h),
        centredVertically(kNameX, kNameSize, h),
    };
}
