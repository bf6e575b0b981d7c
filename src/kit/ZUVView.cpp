/*
 * A QWidget that keeps its frame in y-up coordinates through ZUVGeometry and paints a fill, a
 * border ring and rounded corners from ZUVBoxShape. The colour and shape setters store a value and
 * repaint only when it changes. paintEvent calls paintBox, which leaves the painter clipped so a
 * subclass can draw inside the box.
 */
#include "kit/ZUVView.h"

#include "platform/geometry/ZUVGeometry.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include <chrono>

ZUVView::ZUVView(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
    , m_borderColor(Qt::white)
{
    // Qualified, because virtual dispatch cannot reach a subclass override during construction
    // anyway.
    ZUVView::setFrame(frame);
}

ZUVView::ZUVView(QWidget *parent)
    : QWidget(parent)
{ }

void ZUVView::setFrame(const QRectF &frame)
{
    ZUVGeometry::setFrame(this, frame);
}

QRectF ZUVView::frame() const
{
    return ZUVGeometry::frame(this);
}

void ZUVView::setZuv_backgroundColor(const QColor &color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    update();
}

void ZUVView::setZuv_borderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    update();
}

void ZUVView::setZuv_borderWidth(qreal width)
{
    if (width == m_borderWidth) // a NaN never equals, so it redraws
        return;
    m_borderWidth = width;
    update();
}

// Repaints even when the value is unchanged.
void ZUVView::setZuv_round(bool round)
{
    m_round = round;
    update();
}

void ZUVView::setZuv_roundRadius(qreal radius)
{
    if (radius == m_roundRadius)
        return;
    m_roundRadius = radius;
    // The radius drives the rounding flag: 8 switches rounding on, while 0 or a negative value
    // switches it off.
    setZuv_round(radius > 0);
}

ZUVRoundedRect ZUVView::setupBesierPath(const QRectF &rect, qreal xRadius, qreal yRadius) const
{
    return ZUVRoundedRect::make(rect, m_round, xRadius, yRadius);
}

ZUVBoxShape ZUVView::boxShape() const
{
    return ZUVBoxShape::make(size(), m_borderWidth, m_round, m_roundRadius);
}

void ZUVView::zuv_animateWithDuration(
    double seconds, const std::function<void()> &animations, const std::function<void()> &completionHandler)
{
    if (animations)
        animations();
    if (completionHandler) {
        // 0.25 seconds becomes 250 ms, and negative durations clamp to 0. Using the application as
        // context drops the completion if the application is destroyed before the timer fires.
        const auto delay = std::chrono::milliseconds(qMax<qint64>(0, qRound64(seconds * 1000)));
        QTimer::singleShot(delay, qApp, completionHandler);
    }
}

void ZUVView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter);
}

void ZUVView::paintBox(QPainter &painter) const
{
    // Painted as the view's own layer would be composited: the ring only where it shows and the
    // inner shape once, so a translucent background is never tinted by the border colour.
    const ZUVBoxShape shape = boxShape();
    const qreal h = height();
    const QPainterPath outer = shape.outer.painterPath(h);
    const QPainterPath inner = shape.inner.painterPath(h);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shape.hasRing) {
        // An invalid border colour leaves the ring unpainted, but the clip still follows the outer
        // shape.
        if (m_borderColor.isValid())
            painter.fillPath(outer.subtracted(inner), m_borderColor);
        painter.setClipPath(outer);
    }
    painter.fillPath(inner, innerFillColor(m_backgroundColor, m_borderColor, shape.hasRing));
    // The clip is left in place so that a subclass drawing after paintBox stays inside the box.
    painter.setClipPath(inner);
}

QColor ZUVView::innerFillColor(const QColor &background, const QColor &border, bool hasRing)
{
    if (background.isValid())
        return background;
    // With no background colour, a ringed box fills with its border colour and a plain box fills
    // black.
    if (hasRing && border.isValid())
        return border;
    return Qt::black;
}
