#pragma once

#include "kit/ZUVControl.h"

#include <QPixmap>

// A control that draws one image stretched over its box, cut to the box's inner shape.
class ZUVImageView : public ZUVControl
{
    Q_OBJECT
public:
    explicit ZUVImageView(const QRectF &frame, QWidget *parent = nullptr);
    explicit ZUVImageView(QWidget *parent = nullptr);

    // A null pixmap means none.
    QPixmap zuv_image() const { return m_image; }
    void setZuv_image(const QPixmap &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
};
