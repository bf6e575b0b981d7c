/*
 * Reads and writes one part of a view's frame, always through the whole rectangle. The getters
 * take the frame from ZUVGeometry, and zuv_maxX/zuv_maxY add the size to the origin. The setters
 * read the frame, change one component and hand it back through setFrame(). setFrame() prefers a
 * ZUVView's own setFrame and uses ZUVGeometry::setFrame for any other widget.
 */
#include "kit/ZUVViewFrame.h"

#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"

namespace {

void setFrame(QWidget *view, const QRectF &frame)
{
    // qobject_cast gives null for a plain QWidget, so such a view takes the ZUVGeometry path.
    if (auto *zuvView = qobject_cast<ZUVView *>(view))
        zuvView->setFrame(frame);
    else
        ZUVGeometry::setFrame(view, frame);
}

} // namespace

double zuv_x(const QWidget *view)
{
    return ZUVGeometry::frame(view).x();
}

double zuv_y(const QWidget *view)
{
    return ZUVGeometry::frame(view).y();
}

double zuv_width(const QWidget *view)
{
    return ZUVGeometry::frame(view).width();
}

double zuv_height(const QWidget *view)
{
    return ZUVGeometry::frame(view).height();
}

double zuv_maxX(const QWidget *view)
{
    // Example: a frame at x 10 with width 30 gives a maxX of 40.
    return zuv_x(view) + zuv_width(view);
}

double zuv_maxY(const QWidget *view)
{
    return zuv_y(view) + zuv_height(view);
}

void setZuv_x(QWidget *view, double x)
{
    QRectF frame = ZUVGeometry::frame(view);
    // moveLeft keeps the width, where setLeft would stretch or shrink it.
    frame.moveLeft(x);
    setFrame(view, frame);
}

void setZuv_y(QWidget *view, double y)
{
    QRectF frame = ZUVGeometry::frame(view);
    frame.moveTop(y); // y-up: the top of the QRectF holds the frame's origin y
    setFrame(view, frame);
}

void setZuv_width(QWidget *view, double width)
{
    QRectF frame = ZUVGeometry::frame(view);
    // setWidth keeps x fixed, so only the far edge moves.
    frame.setWidth(width);
    setFrame(view, frame);
}

void setZuv_height(QWidget *view, double height)
{
    QRectF frame = ZUVGeometry::frame(view);
    // setHeight keeps the top of the QRectF, which holds the origin y, so the origin stays where
    // it is.
    frame.setHeight(height);
    setFrame(view, frame);
}
