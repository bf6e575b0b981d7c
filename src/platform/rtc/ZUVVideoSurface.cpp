#include "ZUVVideoSurface.h"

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
    const QImage frame = currentFrame();
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitRect(frame.size(), rect()), frame);
}

void ZUVVideoSurface::requestRepaint()
{
    // update() belongs to the GUI thread; frames arrive from media threads.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}
