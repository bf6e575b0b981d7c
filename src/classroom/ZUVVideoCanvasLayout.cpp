/*
 * Turns a tile's size and two font measurements into the rectangle of every part of a video tile.
 * make places the video area and the fixed-size overlay parts, then passes a first name label and
 * pill to fitName, which can also be called alone to refit only those two when the name changes.
 */
#include "classroom/ZUVVideoCanvasLayout.h"

ZUVVideoCanvasLayout ZUVVideoCanvasLayout::make(const QSizeF &tileSize, double lineHeight, double nameWidth)
{
    ZUVVideoCanvasLayout layout;
    const double w = tileSize.width() - kVideoInset;
    // For a 200 by 150 tile, w is 195 and h is 109.6875, so the video area is (5, 40.3125, 195,
    // 109.6875).
    const double h = w / kAspectRatio;
    // Inset from the left edge, flush with the top edge.
    layout.videoArea = QRectF(kVideoInset, tileSize.height() - h, w, h);
    layout.content = QRectF(0, 0, w, h);

    layout.brushImage = QRectF(tileSize.width() - kBadgeInset - kBadgeSize, 6, kBadgeSize, kBadgeSize);
    layout.blur = QRectF(3, 3, 118, 30);
    layout.microphoneButton = QRectF(13, 6, 24, 23);
    layout.voiceImage = QRectF(13, 34, 24, 21);

    layout.networkImage = QRectF(layout.microphoneButton.right() + kGap, 5, 21, 20);
    const QRectF firstNameLabel(
        layout.networkImage.right() + kGap, (layout.blur.height() - lineHeight) * 0.5, 50, lineHeight);
    const NameFit fit = fitName(firstNameLabel, layout.blur, nameWidth);
    layout.nameLabel = fit.nameLabel;
    layout.blur = fit.blur;
    return layout;
}

ZUVVideoCanvasLayout::NameFit ZUVVideoCanvasLayout::fitName(
    const QRectF &nameLabel, const QRectF &blur, double nameWidth)
{
    NameFit fit {nameLabel, blur};
    // The pill keeps its position and its width becomes the label's right edge plus 5. A 40-wide
    // name gives a label 45 wide ending at 123, and a pill 128 wide.
    fit.nameLabel.setWidth(nameWidth + kPillPadding);
    fit.blur.setWidth(fit.nameLabel.right() + kPillPadding);
    return fit;
}
