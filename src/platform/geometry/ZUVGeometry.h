#pragma once

#include <QRectF>

class QWidget;

// Frames are kept the way the client's layouts are written: in points, origin at the parent's
// bottom-left corner, y growing upwards. Qt places widgets from the top-left corner, so this is
// the one place where the two meet.
namespace ZUVGeometry {

// A y-up rectangle inside an area of the given height, as a Qt (y-down) rectangle, and back.
// The conversion is its own inverse: y' = height - y - rectHeight.
QRectF toQt(const QRectF &yUpRect, qreal areaHeight);
QRectF fromQt(const QRectF &qtRect, qreal areaHeight);

// Widgets sit on whole pixels: the Qt rectangle with its edges rounded to the nearest pixel.
QRect toPixels(const QRectF &qtRect);

// Drawing: a y-up rectangle in a widget's own coordinates as the rectangle to hand to QPainter.
inline QRectF paintRect(const QRectF &yUpRect, qreal boundsHeight)
{
    return toQt(yUpRect, boundsHeight);
}

// Places a widget by its y-up frame in its parent and remembers the frame. From then on, whenever
// the parent's height changes, the widget's Qt geometry is derived again from the stored frame, so
// it keeps its distance from the parent's bottom edge; a new parent places it again the same way.
// A widget without parent is placed against the height of its screen.
void setFrame(QWidget *view, const QRectF &frame);

// The stored frame, or for a widget never placed by frame, its Qt geometry read as a y-up frame.
QRectF frame(const QWidget *view);

// The y-up height the widget's frame is measured against: its parent's height, or for a window
// its screen's height.
qreal referenceHeight(const QWidget *view);

} // namespace ZUVGeometry
