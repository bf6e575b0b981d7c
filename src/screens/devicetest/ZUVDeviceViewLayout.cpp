/*
 * Works out every frame of the device chooser from its size and device count, with fixed card
 * width and spacing. For a chooser of 844 x 517 with 2 devices: list height 120, card 480 x 235 at
 * (182, 141), line at y 160, title at y 189, rows at y 0 and 60.
 */
#include "screens/devicetest/ZUVDeviceViewLayout.h"

#include <QtGlobal>

ZUVDeviceViewLayout ZUVDeviceViewLayout::make(const QSizeF &chooserSize, qsizetype deviceCount)
{
    // Clamps negative counts to zero, giving a 115-high card with no rows.
    const qsizetype n = qMax<qsizetype>(0, deviceCount);
    const qreal listHeight = kRowPitch * qreal(n);
    const qreal cardHeight = listHeight + kCardChrome;

    ZUVDeviceViewLayout layout;
    layout.cover = QRectF(QPointF(0, 0), chooserSize);
    layout.card =
        QRectF((chooserSize.width() - kCardWidth) / 2, (chooserSize.height() - cardHeight) / 2, kCardWidth, cardHeight);
    layout.list = QRectF(kListX, kListY, kListWidth, listHeight);
    layout.line = QRectF(kLineInset, kListY + listHeight + kLineGap, kCardWidth - 2 * kLineInset, 1);
    layout.title = QRectF(0, cardHeight - kTitleTopInset - kTitleHeight, kCardWidth, kTitleHeight);
    layout.rows.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        layout.rows.append(QRectF(0, kRowPitch * qreal(i), kListWidth, kRowHeight));
    return layout;
}
