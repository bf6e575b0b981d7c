/*
 * Places the logo, separator, title and both button rows as plain arithmetic. For a height of 64
 * and a marginX of 0, the logo sits at (40, 7.5), the separator at (175, 24) and the title at
 * (206, 22). With a margin of 10, the left buttons start at 48 and step by 44. Two right buttons
 * on an 800-wide bar sit at 712 and 756.
 */
#include "kit/ZUVToolBarLayout.h"

ZUVToolBarLayout ZUVToolBarLayout::make(
    const QSizeF &barSize, double marginX, double margin, qsizetype leftButtonCount, qsizetype rightButtonCount)
{
    const double width = barSize.width();
    const double height = barSize.height();
    ZUVToolBarLayout layout;

    layout.logo = QRectF(marginX + kLogoInset, (height - kLogoHeight) * 0.5, kLogoWidth, kLogoHeight);
    layout.separator = QRectF(layout.logo.x() + layout.logo.width() + kSeparatorGap, (height - kSeparatorHeight) * 0.5,
        kSeparatorWidth, kSeparatorHeight);
    layout.title = QRectF(layout.separator.x() + layout.separator.width() + kTitleGap, (height - kTitleHeight) * 0.5,
        kTitleWidth, kTitleHeight);

    for (qsizetype i = 0; i < leftButtonCount; ++i)
        layout.leftButtons.append(
            QRectF(marginX + kLeftButtonInset + 2 * margin + kButtonWidth * double(i), 0, kButtonWidth, height));
    // The last button of the list touches the right edge.
    for (qsizetype i = 0; i < rightButtonCount; ++i)
        layout.rightButtons.append(
            QRectF(width - kButtonWidth * double(rightButtonCount - i), 0, kButtonWidth, height));
    return layout;
}

QRectF ZUVToolBarLayout::pinnedToTop(const QSizeF &viewSize, double barHeight)
{
    // Y-up coordinates: the bar's origin sits barHeight below the view's top edge.
    return QRectF(0, viewSize.height() - barHeight, viewSize.width(), barHeight);
}
