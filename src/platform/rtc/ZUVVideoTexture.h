#pragma once

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>

class QWidget;

// Draws one picture as an OpenGL texture, stretched over the whole view (whoever places the view
// gives it the picture's aspect ratio). A window whose web views already compose it through OpenGL
// takes this view's texture as it is: a new picture repaints nothing of the window's raster
// content, where a picture painted with QPainter dirties the window's backing store, which Qt then
// copies whole to upload it, every time.
class ZUVVideoTexture : public QOpenGLWidget, private QOpenGLFunctions
{
    Q_OBJECT
public:
    enum class Layer {
        Below, // an opaque picture (a video), under the window's raster content
        OnTop, // a picture with transparent parts (a meter over a video), over everything else
    };

    explicit ZUVVideoTexture(QWidget *parent = nullptr, Layer layer = Layer::Below);
    ~ZUVVideoTexture() override;

    // Whether `widget`'s window is composed through OpenGL, with a shared context that works: there
    // a texture view costs the window nothing, where elsewhere it would turn a raster window into
    // an OpenGL-composed one.
    static bool windowComposesThroughOpenGL(const QWidget *widget);

    // GUI thread. Shown at the next repaint; the same picture again is not uploaded again.
    void setFrame(const QImage &frame);
    QImage frame() const { return m_frame; }

    // Covers `area` of the parent, or hides when it is empty (nothing to show).
    void placeOn(const QRect &area);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void upload();
    void releaseGraphics();

    const Layer m_layer;
    QImage m_frame;
    QOpenGLTextureBlitter m_blitter;
    GLuint m_texture = 0;
    QSize m_textureSize;
    qint64 m_uploadedKey = 0;
};
