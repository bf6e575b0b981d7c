/*
 * Example: size 200 x 150, picture 40 x 40, caption 16. The block is 66 high, so y is 42; the
 * caption sits at y 42, and the picture at x 80, y 68.
 */
#include "classroom/ZUVPlaceholderLayout.h"

ZUVPlaceholderLayout ZUVPlaceholderLayout::make(
    const QSizeF &size, const QSizeF &givenPictureSize, double captionHeight)
{
    // Negative dimensions become zero.
    const QSizeF pictureSize = givenPictureSize.expandedTo(QSizeF(0, 0));
    ZUVPlaceholderLayout layout;
    const double y = (size.height() - (pictureSize.height() + captionHeight + kGap)) * 0.5;
    layout.titleLabel = QRectF(0, y, size.width(), captionHeight);
    layout.picture = QRectF((size.width() - pictureSize.width()) * 0.5, layout.titleLabel.y() + captionHeight + kGap,
        pictureSize.width(), pictureSize.height());
    return layout;
}
