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
    if (m_texture) {
        // Letter-boxed on this view's background, as painted pictures are.
        ZUVVideoTexture::clearForPicture(this, m_pictureArea);
        return;
    }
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
        showLatestFrame();
}

void ZUVVideoSurface::requestRepaint()
{
    // Widgets belong to the GUI thread; frames arrive from media threads.
    QMetaObject::invokeMethod(this, &ZUVVideoSurface::showLatestFrame, Qt::QueuedConnection);
}

void ZUVVideoSurface::showLatestFrame()
{
    // A view moved to another window takes that window's texture view.
    if (m_texture && m_texture->parentWidget() != window()) {
        m_texture->remove(this);
        m_texture.clear();
    }
    if (!m_texture && ZUVVideoTexture::windowComposesThroughOpenGL(this))
        m_texture = ZUVVideoTexture::of(this, ZUVVideoTexture::Layer::Below);
    if (!m_texture) {
        update();
        return;
    }
    const QImage frame = currentFrame();
    const QRect area = fitRect(frame.size(), rect());
    if (area != m_pictureArea) {
        m_pictureArea = area;
        update(); // what was painted here gives way to the picture, which shows only there
    }
    m_texture->show(this, frame, area);
}
