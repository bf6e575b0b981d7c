#include "classroom/ZUVRoomDescriptionLayout.h"

ZUVRoomDescriptionLayout ZUVRoomDescriptionLayout::make(const QSizeF &size, double titleHeight)
{
    ZUVRoomDescriptionLayout layout;
    layout.imageView = QRectF(kIconX, (size.height() - kIconSize) / 2, kIconSize, kIconSize);
    // The title is as wide as the strip minus the icon's right edge, though it starts a gap
    // further right: its frame reaches past the strip's right edge, which cuts the text there.
    const double titleWidth = size.width() - layout.imageView.right();
    layout.titleLabel =
        QRectF(layout.imageView.right() + kGap, (size.height() - titleHeight) / 2, titleWidth, titleHeight);
    return layout;
}
