#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QWidget>

// Where the media engine shows one participant's picture. The engine hands it decoded frames
// from its own threads; the surface keeps the latest one and paints it scaled to fit (the whole
// picture inside the view, letter-boxed on the view's background).
class ZUVVideoSurface : public QWidget
{
    Q_OBJECT

public:
    explicit ZUVVideoSurface(QWidget *parent = nullptr);

    // Safe to call from any thread; the frame is painted at the next repaint on the GUI thread.
    void showFrame(const QImage &frame);
    void clear();

    QImage currentFrame() const;
    bool hasFrame() const;

    // The largest rectangle of the picture's aspect ratio that fits in `bounds`, centred.
    static QRect fitRect(const QSize &pictureSize, const QRect &bounds);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestRepaint();

    mutable QMutex m_mutex;
    QImage m_frame;
};
