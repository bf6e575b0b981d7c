#include "ZUVVideoSurface.h"

#include "ZUVVideoTexture.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>

ZUVVideoSurface::ZUVVideoSurface(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ZUVVideoSurface::showFrame(const QImage &frame)
{
    {
        QMutexLocker locker(&m_mutex);
        m_frame = frame;
    }
    requestRepaint();
}

void ZUVVideoSurface::clear()
{
    {
        QMutexLocker locker(&m_mutex);
        m_frame = QImage();
    }
    requestRepaint();
}

QImage ZUVVideoSurface::currentFrame() const
{
    QMutexLocker locker(&m_mutex);
    return m_frame;
}

bool ZUVVideoSurface::hasFrame() const
{
    QMutexLocker locker(&m_mutex);
    return !m_frame.isNull();
}

QRect ZUVVideoSurface::fitRect(const QSize &pictureSize, const QRect &bounds)
{
    if (pictureSize.isEmpty() || bounds.isEmpty())
        return {};
    const QSize fitted = pictureSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    QRect rect(QPoint(0, 0), fitted);
    rect.moveCenter(bounds.center());
    // Integer centring of an odd remainder can leave the rectangle one pixel off; keep it inside.
    rect.moveLeft(qBound(bounds.left(), rect.left(), bounds.right() - rect.width() + 1));
    rect.moveTop(qBound(bounds.top(), rect.top(), bounds.bottom() - rect.height() + 1));
    return rect;
}

void ZUVVideoSurface::paintEvent(QPaintEvent *)
{
    if (m_texture)
        return;
    const QImage frame = currentFrame();
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitRect(frame.size(), rect()), frame);
}

bool ZUVVideoSurface::drawsAsTexture() const
{
    return !m_texture.isNull();
}

void ZUVVideoSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_texture)
        placeTexture();
}

void ZUVVideoSurface::requestRepaint()
{
    // Widgets belong to the GUI thread; frames arrive from media threads.
    QMetaObject::invokeMethod(this, &ZUVVideoSurface::showLatestFrame, Qt::QueuedConnection);
}

void ZUVVideoSurface::showLatestFrame()
{
    if (!m_texture && ZUVVideoTexture::windowComposesThroughOpenGL(this)) {
        m_texture = new ZUVVideoTexture(this);
        update(); // what was painted here gives way to the texture
    }
    if (!m_texture) {
        update();
        return;
    }
    m_texture->setFrame(currentFrame());
    placeTexture();
}

void ZUVVideoSurface::placeTexture()
{
    // Letter-boxed on this view's background, as painted pictures are: the texture covers only
    // the picture. A view without a picture shows nothing.
    m_texture->placeOn(fitRect(m_texture->frame().size(), rect()));
}
