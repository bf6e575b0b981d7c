#include "ZUVVideoSurface.h"

#include "ZUVVideoTexture.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>

#include <utility>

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

bool ZUVVideoSurface::event(QEvent *event)
{
    // Moved into another window, or over (or off) a web view: the picture shows there at once, not
    // with the stream's next frame (a stalled stream has none).
    if (event->type() == QEvent::ParentChange) {
        m_placementChanged = true;
        requestRepaint();
    }
    return QWidget::event(event);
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
    // A view moved elsewhere takes the texture view that shows it there.
    if (!m_texture || std::exchange(m_placementChanged, false) || m_texture->window() != window()) {
        ZUVVideoTexture *wanted = ZUVVideoTexture::windowComposesThroughOpenGL(this)
            ? ZUVVideoTexture::of(this, ZUVVideoTexture::layerForOpaquePicture(this))
            : nullptr;
        if (m_texture && m_texture != wanted)
            m_texture->remove(this);
        if (m_texture != wanted)
            m_pictureArea = QRect();
        m_texture = wanted;
    }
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
