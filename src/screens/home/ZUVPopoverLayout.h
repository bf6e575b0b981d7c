#pragma once

#include <QRectF>
#include <QSizeF>

// Where the settings drop-down puts its parts, y-up. The pointer and the panel are placed in the
// drop-down; the two items in the panel, 30 points high each, the upgrade item directly above the
// sign-out item, the pair centred on the drop-down's height.
struct ZUVPopoverLayout
{
    static constexpr double kArrowWidth = 10;
    static constexpr double kArrowHeight = 4;
    static constexpr double kArrowRightInset = 10;
    static constexpr double kItemHeight = 30;

    QRectF arrow;
    QRectF background;
    QRectF signOutItem;
    QRectF upgradeItem;

    static ZUVPopoverLayout make(const QSizeF &size);
};
