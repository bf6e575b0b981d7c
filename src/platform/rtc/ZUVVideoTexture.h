#pragma once

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>

// Draws one video picture as an OpenGL texture, stretched over the whole view (whoever places the
// view gives it the picture's aspect ratio). A window whose web views already compose it through
// OpenGL takes this view's texture as it is: a new picture repaints nothing of the window's raster
// content, where a picture painted with QPainter dirties the window's backing store, which Qt then
// copies whole to upload it, every frame.
class ZUVVideoTexture : public QOpenGLWidget, private QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit ZUVVideoTexture(QWidget *parent = nullptr);
    ~ZUVVideoTexture() override;

    // GUI thread. Shown at the next repaint; the same picture again is not uploaded again.
    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void upload();
    void releaseGraphics();

    QImage m_frame;
    QOpenGLTextureBlitter m_blitter;
    GLuint m_texture = 0;
    QSize m_textureSize;
    qint64 m_uploadedKey = 0;
};
