#pragma once

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QWidget>

class ZUVVideoTexture;

// Where the media engine shows one participant's picture. The engine hands it decoded frames
// from its own threads; the surface keeps the latest one and shows it scaled to fit (the whole
// picture inside the view, letter-boxed on the view's background).
//
// In a window that is composed through OpenGL (its web views make it so) the picture is drawn by a
// ZUVVideoTexture under the fitted rectangle, which this view leaves transparent, so that new frames
// leave the window's raster content alone: the window's, or, where this view lies over a web view
// (the live window's shared video over the coding page), a texture view of its own composed over
// that page. Elsewhere (no OpenGL, or a window without web views) it is painted here.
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

    // Whether the picture is drawn as a texture (see above); decided when a frame is shown.
    bool drawsAsTexture() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void requestRepaint();
    // GUI thread: shows the latest frame, as a texture where the window is composed through OpenGL.
    void showLatestFrame();

    mutable QMutex m_mutex;
    QImage m_frame;
    QPointer<ZUVVideoTexture> m_texture; // found on the first frame where it pays
    bool m_placementChanged = false; // a new parent: the texture view is chosen again
    QRect m_pictureArea; // left transparent for the texture
};
