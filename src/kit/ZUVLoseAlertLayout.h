#pragma once

#include <QList>
#include <QRectF>

// The arrangement of the lose alert, in the alert's own y-up coordinates: no icon, no
// informative text, the message on one line and the buttons side by side, centred as a group,
// with the first button of the list rightmost.
namespace ZUVLoseAlertLayout {

// Gap between neighbouring buttons.
inline constexpr qreal kButtonSpacing = 2;
// Room the message box leaves around its one line of text.
inline constexpr qreal kMessagePadding = 10;

// The x of each button, in list order. The group (widths plus a gap between neighbours) is
// centred across windowWidth; the last button of the list sits leftmost.
QList<qreal> buttonXs(qreal windowWidth, const QList<qreal> &buttonWidths);

// The message box: its own x and height, just wide enough for the text on one line, and lowered
// to 10 points above where the informative text stood (its own y when there was none).
QRectF messageFrame(const QRectF &standardFrame, qreal oneLineTextWidth, const QRectF *informativeFrame);

// The window width that keeps the one-line message inside the window with the same margin on the
// right as on its left; never narrower than the standard width.
qreal windowWidth(qreal standardWidth, const QRectF &messageFrame);

} // namespace ZUVLoseAlertLayout
