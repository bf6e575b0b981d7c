/*
 * Turns a button's size, border width, spacing, arrangement, image size and title measurements
 * into its title and image rectangles. measuring() wraps a real title and font in the three
 * functions that make() calls, so make() itself does only arithmetic on the numbers they return.
 * The inner box is the size less the border on each side.
 */
#include "kit/ZUVButtonLayout.h"

#include "foundation/ZUVStringHelpers.h"

// Each lambda captures its own copy of the title and font, so the returned metrics stay usable
// after the caller's arguments are gone.
ZUVTitleMetrics ZUVTitleMetrics::measuring(const QString &title, const QFont &font)
{
    return {
        [title, font](qreal maxWidth) { return ZUVString::stringHeightWithFont(title, font, maxWidth); },
        [title, font] { return ZUVString::stringWidthWithFont(title, font, 1); },
        [font](qreal maxWidth) { return ZUVString::stringHeightWithFont(QStringLiteral("..."), font, maxWidth); },
    };
}

ZUVButtonLayout ZUVButtonLayout::make(const QSizeF &size, qreal borderWidth, qreal spacing, qint64 arrangement,
    const QSizeF &imageSize, const ZUVTitleMetrics &metrics)
{
    const qreal b = borderWidth;
    const qreal sp = spacing;
    const qreal iw = size.width() - 2 * b;
    const qreal ih = size.height() - 2 * b;
    // An image larger than the inner box is squeezed on its own axis.
    const qreal imgW = imageSize.width() > iw ? iw : imageSize.width();
    const qreal imgH = imageSize.height() > ih ? ih : imageSize.height();

    qreal tx = 0, ty = 0, tw = 0, th = 0;
    qreal ix = b, iy = b;
    switch (arrangement) {
    case ZUVTitleAlignmentTitleAboveImage:
    case ZUVTitleAlignmentImageAboveTitle: {
        tw = iw;
        th = metrics.heightForWidth(iw);
        // The title's height is capped so that title, spacing and image fit the inner height.
        // Example: size 100 x 60, border 2, spacing 4 and a 20 x 20 image give iw 96 and ih 56, so
        // th is capped at 32; a wrapped height of 30 stays 30.
        if (th > ih - imgH - sp)
            th = ih - imgH - sp;
        tx = b;
        ix = (iw - imgW) * 0.5 + b;
        const qreal total = th + sp + imgH;
        // Continuing the example, total is 54 and ix is 40. With the title above the image (y-up),
        // the image takes the low position iy = 3 and the title sits at ty = 27. Image above title
        // gives ty = 3 and iy = 37.
        if (arrangement == ZUVTitleAlignmentTitleAboveImage) {
            iy = (ih - total) * 0.5 + b;
            ty = iy + imgH + sp;
        } else {
            ty = (ih - total) * 0.5 + b;
            iy = ty + th + sp;
        }
        break;
    }
    case ZUVTitleAlignmentTitleLeftOfImage:
    case ZUVTitleAlignmentImageLeftOfTitle: {
        tw = metrics.oneLineWidth();
        th = metrics.lineHeight(ih);
        // Beside the image, the title keeps one line and its width is capped to what is left.
        // Example: iw 96, image width 20 and spacing 4 cap tw at 72. A width of 50 gives total 74,
        // so title-left puts tx at 13 and ix at 67.
        if (tw > iw - imgW - sp)
            tw = iw - imgW - sp;
        iy = (ih - imgH) * 0.5 + b;
        ty = (ih - th) * 0.5 + b;
        const qreal total = tw + sp + imgW;
        if (arrangement == ZUVTitleAlignmentTitleLeftOfImage) {
            tx = b + (iw - total) * 0.5;
            ix = tx + tw + sp;
        } else {
            ix = b + (iw - total) * 0.5;
            tx = ix + imgW + sp;
        }
        break;
    }
    default:
        break;
    }
    return {QRectF(tx, ty, tw, th), QRectF(ix, iy, imgW, imgH)};
}
