#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

// A rectangle with optionally rounded corners, in y-up coordinates. The radii are already
// clamped to half the rectangle's width (x) and half its height (y).
struct ZUVRoundedRect
{
    QRectF rect;
    qreal xRadius = 0;
    qreal yRadius = 0;

    // A plain rectangle when round is false; otherwise rounded with the radii, clamped.
    static ZUVRoundedRect make(const QRectF &rect, bool round, qreal xRadius, qreal yRadius);

    bool isRounded() const { return xRadius > 0 && yRadius > 0; }
    // The outline in the Qt coordinates of a widget of the given height.
    QPainterPath painterPath(qreal boundsHeight) const;
};

// The shapes of a view's box: a ring of the border width between the outer and the inner shape,
// and the inner shape in the background colour. The inner shape keeps the outer corner radius.
struct ZUVBoxShape
{
    ZUVRoundedRect outer;
    ZUVRoundedRect inner;
    bool hasRing = false;

    // A radius of 0 or less means half the view's width, also for views taller than wide.
    static ZUVBoxShape make(const QSizeF &size, qreal borderWidth, bool round, qreal roundRadius);
};
