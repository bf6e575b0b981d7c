#pragma once

#include <QRectF>
#include <QSizeF>

// Where a tile's placeholder puts its picture and caption, in its own y-up coordinates: one block
// centred vertically, the caption across the full width at its bottom and the picture centred
// horizontally above it.
struct ZUVPlaceholderLayout
{
    static constexpr double kGap = 10;

    QRectF titleLabel;
    QRectF picture;

    // pictureSize is 0 x 0 without a picture (an invalid size counts as that); captionHeight is one line of the
    // caption's font.
    static ZUVPlaceholderLayout make(const QSizeF &size, const QSizeF &pictureSize, double captionHeight);
};
