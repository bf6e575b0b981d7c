/*
 * Computes, as plain arithmetic without widgets, where the lose alert's buttons go, how wide its
 * one-line message frame is, and how wide the window must grow.
 */
#include "kit/ZUVLoseAlertLayout.h"

#include <QtGlobal>

#include <numeric>

namespace ZUVLoseAlertLayout {

QList<qreal> buttonXs(qreal windowWidth, const QList<qreal> &buttonWidths)
{
    if (buttonWidths.isEmpty())
        return {};
    const qreal total = std::accumulate(buttonWidths.cbegin(), buttonWidths.cend(), qreal(0))
        + kButtonSpacing * qreal(buttonWidths.size() - 1);
    QList<qreal> xs(buttonWidths.size());
    qreal x = (windowWidth - total) * 0.5;
    // Walks from the last button: widths 60 and 80 in a 300 window give a total of 142 and a start
    // of 79, so the second button sits at 79 and the first at 161.
    for (qsizetype i = buttonWidths.size() - 1; i >= 0; --i) {
        xs[i] = x;
        x += buttonWidths.at(i) + kButtonSpacing;
    }
    return xs;
}

QRectF messageFrame(const QRectF &standardFrame, qreal oneLineTextWidth, const QRectF *informativeFrame)
{
    const qreal y = informativeFrame ? informativeFrame->y() + kMessagePadding : standardFrame.y();
    return QRectF(standardFrame.x(), y, oneLineTextWidth + kMessagePadding, standardFrame.height());
}

qreal windowWidth(qreal standardWidth, const QRectF &messageFrame)
{
    return qMax(standardWidth, messageFrame.x() * 2 + messageFrame.width());
}

} // namespace ZUVLoseAlertLayout
