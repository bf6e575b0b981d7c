#include "ZUVVideoTexture.h"

#include <QMatrix4x4>
#include <QOpenGLContext>

namespace {

// The media engine decodes to RGBX; those bytes go to OpenGL as they are. Anything else (a test's
// picture) is converted first.
QImage uploadable(const QImage &frame)
{
    switch (frame.format()) {
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        // Rows without padding: OpenGL reads them back to back.
        if (frame.bytesPerLine() == qsizetype(frame.width()) * 4)
            return frame;
        return frame.copy();
    default:
        return frame.convertToFormat(QImage::Format_RGBX8888);
    }
}

} // namespace

ZUVVideoTexture::ZUVVideoTexture(QWidget *parent)
    : QOpenGLWidget(parent)
{
    // Only the picture shows here: nothing under the view needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    glClearColor(0, 0, 0, 1);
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
    const QImage image = uploadable(m_frame);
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
