#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QOpenGLWidget>
#include <QWidget>

// Counts the paint events that reach the raster widgets of one window: each is a repaint of the
// window's backing store (render-to-texture views draw into textures of their own instead).
class RasterPaintCount : public QObject
{
public:
    explicit RasterPaintCount(QWidget *window)
        : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RasterPaintCount() override { stop(); }
    // Grabbing the window paints it all again: stop counting first.
    void stop() { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == m_window
            && !qobject_cast<QOpenGLWidget *>(widget))
            ++m_count;
        return false;
    }

private:
    QWidget *m_window;
    int m_count = 0;
};
