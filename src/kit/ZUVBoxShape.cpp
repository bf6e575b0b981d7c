/*
 * Computes the outer and inner outlines of a view's box and turns them into painter paths.
 */
#include "kit/ZUVBoxShape.h"

#include "platform/geometry/ZUVGeometry.h"

#include <algorithm>

ZUVRoundedRect ZUVRoundedRect::make(const QRectF &rect, bool round, qreal xRadius, qreal yRadius)
{
    if (!round)
        return {rect, 0, 0};
    // For example, a 100x40 rectangle with radii 30 keeps 30 across and clamps to 20 down.
    const qreal maxX = std::max<qreal>(0, rect.width() * 0.5);
    const qreal maxY = std::max<qreal>(0, rect.height() * 0.5);
    return {rect, std::clamp<qreal>(xRadius, 0, maxX), std::clamp<qreal>(yRadius, 0, maxY)};
}

QPainterPath ZUVRoundedRect::painterPath(qreal boundsHeight) const
{
    QPainterPath path;
    // An empty or inverted rectangle gives an empty path, such as an inner shape whose border
    // takes up the whole width.
    if (rect.width() <= 0 || rect.height() <= 0)
        return path;
    const QRectF qtRect = ZUVGeometry::paintRect(rect, boundsHeight);
    if (isRounded())
        path.addRoundedRect(qtRect, xRadius, yRadius);
    else
        path.addRect(qtRect);
    return path;
}

ZUVBoxShape ZUVBoxShape::make(const QSizeF &size, qreal borderWidth, bool round, qreal roundRadius)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal b = borderWidth;
    const qreal r = roundRadius > 0 ? roundRadius : w * 0.5;
    ZUVBoxShape shape;
    shape.outer = ZUVRoundedRect::make(QRectF(0, 0, w, h), round, r, r);
    shape.hasRing = b > 0;
    // The inner rectangle is inset by the border on every side. With size 100x40, border 2 and
    // radius 0, r is 50; the outer radii clamp to 50 and 20, and the inner 96x36 ones to 48 and
    // 18.
    shape.inner = ZUVRoundedRect::make(QRectF(b, b, w - 2 * b, h - 2 * b), round, r, r);
    return shape;
}
