#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

// Where the parts of the device chooser go: a white card centred in the chooser, holding the
// title, a thin line and one row per device, the first device lowest. Every rectangle is a y-up
// frame in its own parent: the cover in the chooser, the card in the chooser, the list area, line
// and title in the card, the rows in the list area. Plain arithmetic, unrounded.
struct ZUVDeviceViewLayout
{
    static constexpr qreal kCardWidth = 480;
    // Card height without rows: margins, line and title.
    static constexpr qreal kCardChrome = 115;
    static constexpr qreal kRowPitch = 60;
    static constexpr qreal kRowHeight = 40;
    static constexpr qreal kListX = 70;
    static constexpr qreal kListY = 30;
    static constexpr qreal kListWidth = 340;
    static constexpr qreal kLineInset = 20;
    static constexpr qreal kLineGap = 10;
    static constexpr qreal kTitleHeight = 18;
    // The title's top edge sits this far below the card's top edge.
    static constexpr qreal kTitleTopInset = 28;

    QRectF cover;
    QRectF card;
    QRectF list;
    QRectF line;
    QRectF title;
    QList<QRectF> rows;

    // A negative count is taken as none.
    static ZUVDeviceViewLayout make(const QSizeF &chooserSize, qsizetype deviceCount);
};
