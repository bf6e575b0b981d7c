#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

// Where the parts of a tool bar go, in the bar's own y-up coordinates. Plain arithmetic on fixed
// numbers, unrounded, so the numbers can be checked without a screen.
struct ZUVToolBarLayout
{
    static constexpr double kLogoInset = 40;
    static constexpr double kLogoWidth = 105;
    static constexpr double kLogoHeight = 49;
    static constexpr double kSeparatorGap = 30;
    static constexpr double kSeparatorWidth = 1;
    static constexpr double kSeparatorHeight = 16;
    static constexpr double kTitleGap = 30;
    static constexpr double kTitleWidth = 200;
    static constexpr double kTitleHeight = 20;
    static constexpr double kButtonWidth = 44;
    static constexpr double kLeftButtonInset = 2 * 14;

    QRectF logo;
    QRectF separator;
    QRectF title;
    QList<QRectF> leftButtons;
    QList<QRectF> rightButtons;

    // barSize is the bar's frame size; marginX insets the logo and the left buttons, margin the
    // left buttons once more (twice over).
    static ZUVToolBarLayout make(
        const QSizeF &barSize, double marginX, double margin, qsizetype leftButtonCount, qsizetype rightButtonCount);

    // The frame that pins a bar of the given height to the left, top and right edges of a view.
    static QRectF pinnedToTop(const QSizeF &viewSize, double barHeight);
};
