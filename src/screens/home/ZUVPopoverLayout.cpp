/*
 * Computes the drop-down's part rectangles from its size, y-up. For a size of 100 x 80: sign-out
 * (0,10,100,30), upgrade (0,40,100,30), panel (0,0,100,76), pointer (80,76,10,4).
 */
#include "screens/home/ZUVPopoverLayout.h"

ZUVPopoverLayout ZUVPopoverLayout::make(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    const double signOutY = (h - 2 * kItemHeight) * 0.5;
    ZUVPopoverLayout layout;
    layout.arrow = QRectF(w - kArrowWidth - kArrowRightInset, h - kArrowHeight, kArrowWidth, kArrowHeight);
    layout.background = QRectF(0, 0, w, h - kArrowHeight);
    layout.signOutItem = QRectF(0, signOutY, w, kItemHeight);
    layout.upgradeItem = QRectF(0, signOutY + kItemHeight, w, kItemHeight);
    return layout;
}
