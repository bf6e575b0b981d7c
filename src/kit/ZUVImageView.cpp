#include "kit/ZUVImageView.h"

#include <QPainter>

ZUVImageView::ZUVImageView(const QRectF &frame, QWidget *parent)
    : ZUVControl(frame, parent)
{
    setZuv_backgroundColor(Qt::transparent);
}

ZUVImageView::ZUVImageView(QWidget *parent)
    : ZUVControl(parent)
{
    // However it is made, an image view shows its picture over its parent, not over a box.
    setZuv_backgroundColor(Qt::transparent);
}

void ZUVImageView::setZuv_image(const QPixmap &image)
{
    m_image = image;
    update();
}

void ZUVImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(rect()), m_image, QRectF(m_image.rect()));
}
