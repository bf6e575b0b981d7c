/*
 * setPixmap stores the pixmap and decides where it is drawn: on the window's video texture when
 * the window composes through OpenGL, otherwise by paintEvent. Once a texture is held, paintEvent
 * draws nothing and each resize sends the newly centred rectangle to the texture.
 */
#include "ZUVMeterView.h"

#include "platform/rtc/ZUVVideoTexture.h"

#include <QPainter>

ZUVMeterView::ZUVMeterView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZUVMeterView::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    // A view moved to another window takes that window's texture view.
    if (m_texture && m_texture->parentWidget() != window()) {
        m_texture->remove(this);
        m_texture.clear();
    }
    if (!m_texture && ZUVVideoTexture::windowComposesThroughOpenGL(this)) {
        m_texture = ZUVVideoTexture::of(this, ZUVVideoTexture::Layer::OnTop);
        update(); // what was painted here gives way to the texture
    }
    if (!m_texture) {
        update();
        return;
    }
    showOnTexture();
}

bool ZUVMeterView::drawsAsTexture() const
{
    return !m_texture.isNull();
}

void ZUVMeterView::paintEvent(QPaintEvent *)
{
    if (m_texture || m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(pixmapRect(), m_pixmap);
}

void ZUVMeterView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_texture)
        showOnTexture();
}

QRect ZUVMeterView::pixmapRect() const
{
    // Example: a 20 x 40 pixmap in a 100 x 60 view is placed with its top-left corner at (40, 10).
    QRect shown(QPoint(0, 0), m_pixmap.deviceIndependentSize().toSize());
    shown.moveCenter(rect().center());
    return shown;
}

void ZUVMeterView::showOnTexture()
{
    // A null pixmap sends an empty rectangle, so the texture shows nothing for this view.
    m_texture->show(this, m_pixmap.toImage(), m_pixmap.isNull() ? QRect() : pixmapRect());
}
