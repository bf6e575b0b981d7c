#include "ZUVVideoTexture.h"

#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QWindow>

namespace {

// The bytes of `frame` in an order OpenGL reads as RGBA. The media engine decodes to RGBX, which
// goes as it is. A picture over the window keeps its transparency, premultiplied as Qt composes
// such views. Anything else (an icon's or a test's picture) is converted first.
QImage uploadable(const QImage &frame, ZUVVideoTexture::Layer layer)
{
    bool asItIs = false;
    switch (frame.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
        asItIs = true;
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        // An opaque view does not look at the alpha.
        asItIs = layer == ZUVVideoTexture::Layer::Below;
        break;
    default:
        break;
    }
    if (!asItIs) {
        return frame.convertToFormat(
            layer == ZUVVideoTexture::Layer::OnTop ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    }
    // Rows without padding: OpenGL reads them back to back.
    if (frame.bytesPerLine() == qsizetype(frame.width()) * 4)
        return frame;
    return frame.copy();
}

} // namespace

ZUVVideoTexture::ZUVVideoTexture(QWidget *parent, Layer layer)
    : QOpenGLWidget(parent)
    , m_layer(layer)
{
    if (layer == Layer::OnTop) {
        // Composed after the raster content, blended where the picture is transparent.
        setAttribute(Qt::WA_AlwaysStackOnTop);
    } else {
        // Only the picture shows here: nothing under the view needs drawing first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
}

bool ZUVVideoTexture::windowComposesThroughOpenGL(const QWidget *widget)
{
    // Render-to-texture children (the web views) turn their window into an OpenGL surface; the
    // process's shared context tells that OpenGL itself works here.
    const QWindow *handle = widget->window()->windowHandle();
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    return handle && handle->surfaceType() == QSurface::OpenGLSurface && shared && shared->isValid();
}

ZUVVideoTexture::~ZUVVideoTexture()
{
    // QOpenGLWidget's own destructor deletes the context after this one has run: its
    // aboutToBeDestroyed must not reach this view any more.
    if (QOpenGLContext *ownContext = context())
        disconnect(ownContext, nullptr, this, nullptr);
    releaseGraphics();
}

void ZUVVideoTexture::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void ZUVVideoTexture::placeOn(const QRect &area)
{
    if (area.isEmpty()) {
        hide();
        return;
    }
    if (geometry() != area)
        setGeometry(area);
    if (isHidden())
        show();
}

void ZUVVideoTexture::initializeGL()
{
    initializeOpenGLFunctions();
    // The context goes when the view changes window without a shared context, or at exit; its
    // texture goes with it, and the next paint uploads the picture again.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, &ZUVVideoTexture::releaseGraphics, Qt::UniqueConnection);
}

void ZUVVideoTexture::paintGL()
{
    glClearColor(0, 0, 0, m_layer == Layer::OnTop ? 0 : 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_frame.isNull())
        return;
    if (!m_blitter.isCreated() && !m_blitter.create())
        return;
    upload();
    const QSize pixels = size() * devicePixelRatioF();
    const QRect viewport(QPoint(0, 0), pixels);
    m_blitter.bind();
    m_blitter.blit(m_texture, QOpenGLTextureBlitter::targetTransform(QRectF(viewport), viewport),
        QOpenGLTextureBlitter::OriginTopLeft);
    m_blitter.release();
}

void ZUVVideoTexture::upload()
{
    if (m_texture && m_uploadedKey == m_frame.cacheKey())
        return;
    const QImage image = uploadable(m_frame, m_layer);
    if (!m_texture) {
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_textureSize = QSize();
    } else {
        glBindTexture(GL_TEXTURE_2D, m_texture);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (image.size() == m_textureSize) {
        glTexSubImage2D(
            GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    } else {
        glTexImage2D(
            GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
        m_textureSize = image.size();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    m_uploadedKey = m_frame.cacheKey();
}

void ZUVVideoTexture::releaseGraphics()
{
    // Called while the context still lives (its aboutToBeDestroyed, or this view's end); a view
    // never painted has nothing of its own in it.
    if ((m_texture || m_blitter.isCreated()) && context() && context()->isValid()) {
        makeCurrent();
        if (m_texture)
            glDeleteTextures(1, &m_texture);
        if (m_blitter.isCreated())
            m_blitter.destroy();
        doneCurrent();
    }
    m_texture = 0;
    m_textureSize = QSize();
    m_uploadedKey = 0;
}
