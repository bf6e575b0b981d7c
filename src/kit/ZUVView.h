#pragma once

#include "kit/ZUVBoxShape.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

// A view that paints its own box: a fill colour, an optional border ring and optional rounded
// corners. Its frame is y-up in its parent (see ZUVGeometry); views that lay out their children
// do so by overriding setFrame(), calling the base first. Since a base constructor cannot reach an
// override, such a view lays itself out once more at the end of its own constructor.
class ZUVView : public QWidget
{
    Q_OBJECT
public:
    // A view built in code: white border colour.
    explicit ZUVView(const QRectF &frame, QWidget *parent = nullptr);
    // A view built from an interface file: no border colour.
    explicit ZUVView(QWidget *parent = nullptr);

    virtual void setFrame(const QRectF &frame);
    QRectF frame() const;
    // (0, 0, width, height): the view's own y-up coordinate space.
    QRectF bounds() const { return QRectF(0, 0, width(), height()); }

    // An invalid colour means none.
    QColor zuv_backgroundColor() const { return m_backgroundColor; }
    void setZuv_backgroundColor(const QColor &color);
    QColor zuv_borderColor() const { return m_borderColor; }
    void setZuv_borderColor(const QColor &color);
    qreal zuv_borderWidth() const { return m_borderWidth; }
    void setZuv_borderWidth(qreal width);
    bool zuv_isRound() const { return m_round; }
    void setZuv_round(bool round);
    // 0 means half the width. A positive radius switches rounding on, 0 or less switches it off.
    qreal zuv_roundRadius() const { return m_roundRadius; }
    void setZuv_roundRadius(qreal radius);

    ZUVRoundedRect setupBesierPath(const QRectF &rect, qreal xRadius, qreal yRadius) const;
    ZUVBoxShape boxShape() const;
    // The colour the inner shape is filled with: the background colour, else what the drawing
    // context holds at that point: the border colour when a ring was drawn, otherwise its default
    // fill, black. So text on a box without a background colour stays readable.
    static QColor innerFillColor(const QColor &background, const QColor &border, bool hasRing);

    // Runs the animations at once; the completion, if any, follows once the duration has passed.
    static void zuv_animateWithDuration(
        double seconds, const std::function<void()> &animations, const std::function<void()> &completionHandler = {});

protected:
    void paintEvent(QPaintEvent *event) override;
    // Paints the box and leaves the painter clipped to the inner shape, so whatever a subclass
    // draws afterwards stays inside it.
    void paintBox(QPainter &painter) const;

private:
    QColor m_backgroundColor;
    QColor m_borderColor;
    qreal m_borderWidth = 0;
    bool m_round = false;
    qreal m_roundRadius = 0;
};
