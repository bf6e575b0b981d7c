#include "ZUVVideoTexture.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QWindow>

#include <algorithm>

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
        // An opaque picture's alpha is not looked at.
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

ZUVVideoTexture::ZUVVideoTexture(QWidget *window, Layer layer)
    : QOpenGLWidget(window)
    , m_layer(layer)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (layer == Layer::OnTop) {
        // Composed after the raster content, blended where the pictures are transparent.
        setAttribute(Qt::WA_AlwaysStackOnTop);
    } else {
        // Under every other child: the pictures show only where their views make room.
        setAttribute(Qt::WA_OpaquePaintEvent);
        lower();
    }
    hide(); // until there is a picture
    m_clock.start();
    m_paintPacer.setSingleShot(true);
    connect(&m_paintPacer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

ZUVVideoTexture::~ZUVVideoTexture()
{
    // QOpenGLWidget's own destructor deletes the context after this one has run: its
    // aboutToBeDestroyed must not reach this view any more.
    if (QOpenGLContext *ownContext = context())
        disconnect(ownContext, nullptr, this, nullptr);
    releaseGraphics();
}

bool ZUVVideoTexture::windowComposesThroughOpenGL(const QWidget *widget)
{
    // Render-to-texture children (the web views) turn their window into an OpenGL surface; the
    // process's shared context tells that OpenGL itself works here.
    const QWindow *handle = widget->window()->windowHandle();
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    return handle && handle->surfaceType() == QSurface::OpenGLSurface && shared && shared->isValid();
}

ZUVVideoTexture *ZUVVideoTexture::of(QWidget *member, Layer layer)
{
    QWidget *window = member->window();
    const auto views = window->findChildren<ZUVVideoTexture *>(QString(), Qt::FindDirectChildrenOnly);
    const auto found =
        std::find_if(views.cbegin(), views.cend(), [layer](const ZUVVideoTexture *v) { return v->m_layer == layer; });
    return found != views.cend() ? *found : new ZUVVideoTexture(window, layer);
}

void ZUVVideoTexture::show(QWidget *owner, const QImage &picture, const QRect &area)
{
    if (picture.isNull() || area.isEmpty()) {
        remove(owner);
        return;
    }
    auto entry = find(owner);
    if (entry == m_pictures.end()) {
        Picture added;
        added.owner = owner;
        m_pictures.push_back(std::move(added));
        entry = std::prev(m_pictures.end());
        connect(owner, &QObject::destroyed, this, [this, owner] { remove(owner); });
        owner->installEventFilter(this);
    }
    if (entry->image.cacheKey() != picture.cacheKey()) {
        const qint64 now = m_clock.elapsed();
        if (entry->arrivedMs >= 0)
            entry->intervalMs = nextIntervalEstimateMs(entry->intervalMs, now - entry->arrivedMs);
        entry->arrivedMs = now;
    }
    entry->image = picture;
    entry->area = area;
    cover();
    requestPaint();
}

qint64 ZUVVideoTexture::repaintIntervalMs(qint64 fastestIntervalMs)
{
    return std::max<qint64>(fastestIntervalMs, 0) / 2;
}

qint64 ZUVVideoTexture::nextIntervalEstimateMs(qint64 estimateMs, qint64 sinceLastMs)
{
    constexpr qint64 kPauseMs = 1000;
    if (sinceLastMs < 0 || sinceLastMs >= kPauseMs)
        return estimateMs;
    return estimateMs <= 0 ? sinceLastMs : (3 * estimateMs + sinceLastMs) / 4;
}

void ZUVVideoTexture::requestPaint()
{
    if (m_paintPacer.isActive())
        return; // the repaint already due shows this picture too
    const qint64 due =
        m_lastPaintMs < 0 ? 0 : m_lastPaintMs + repaintIntervalMs(fastestIntervalMs()) - m_clock.elapsed();
    if (due <= 0)
        update();
    else
        m_paintPacer.start(int(due));
}

qint64 ZUVVideoTexture::fastestIntervalMs() const
{
    qint64 fastest = 0;
    for (const Picture &picture : m_pictures) {
        if (picture.intervalMs > 0 && (fastest == 0 || picture.intervalMs < fastest))
            fastest = picture.intervalMs;
    }
    return fastest;
}

void ZUVVideoTexture::remove(const QWidget *owner)
{
    const auto entry = find(owner);
    if (entry == m_pictures.end())
        return;
    if (entry->texture && context() && context()->isValid()) {
        makeCurrent();
        releaseTexture(*entry);
        doneCurrent();
    }
    if (entry->owner) {
        disconnect(entry->owner, &QObject::destroyed, this, nullptr);
        entry->owner->removeEventFilter(this);
    }
    m_pictures.erase(entry);
    followOwners();
}

void ZUVVideoTexture::followOwners()
{
    cover();
    update();
}

bool ZUVVideoTexture::eventFilter(QObject *watched, QEvent *event)
{
    // An owner's own moves, and its showing and hiding (its ancestors' included, which Qt passes
    // down). An ancestor's move is followed with the owner's next picture.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        followOwners();
        break;
    default:
        break;
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

void ZUVVideoTexture::clearForPicture(QWidget *owner, const QRect &area)
{
    QPainter painter(owner);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
}

std::vector<ZUVVideoTexture::Picture>::iterator ZUVVideoTexture::find(const QWidget *owner)
{
    return std::find_if(
        m_pictures.begin(), m_pictures.end(), [owner](const Picture &p) { return p.owner.data() == owner; });
}

QRect ZUVVideoTexture::areaInWindow(const Picture &picture) const
{
    const QWidget *owner = picture.owner.data();
    if (!owner || !owner->isVisible() || owner->window() != parentWidget())
        return {};
    return QRect(owner->mapTo(parentWidget(), picture.area.topLeft()), picture.area.size());
}

void ZUVVideoTexture::cover()
{
    // Only as large as the pictures it shows: every pixel of it is drawn and composed each time.
    QRect covered;
    for (const Picture &picture : m_pictures)
        covered |= areaInWindow(picture);
    if (covered.isEmpty()) {
        hide();
        return;
    }
    if (geometry() != covered)
        setGeometry(covered);
    if (isHidden())
        QWidget::show();
}

void ZUVVideoTexture::initializeGL()
{
    initializeOpenGLFunctions();
    // The context goes when the window loses its shared context, or at exit; the textures go with
    // it, and the next paint uploads the pictures again.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, &ZUVVideoTexture::releaseGraphics, Qt::UniqueConnection);
}

void ZUVVideoTexture::paintGL()
{
    m_lastPaintMs = m_clock.elapsed();
    glClearColor(0, 0, 0, m_layer == Layer::OnTop ? 0 : 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!m_blitter.isCreated() && !m_blitter.create())
        return;
    const qreal ratio = devicePixelRatioF();
    const QRect viewport(QPoint(0, 0), size() * ratio);
    m_blitter.bind();
    for (Picture &picture : m_pictures) {
        const QRect area = areaInWindow(picture).translated(-pos());
        if (area.isEmpty())
            continue;
        upload(picture);
        const QRectF target(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio);
        m_blitter.blit(picture.texture, QOpenGLTextureBlitter::targetTransform(target, viewport),
            QOpenGLTextureBlitter::OriginTopLeft);
    }
    m_blitter.release();
}

void ZUVVideoTexture::upload(Picture &picture)
{
    if (picture.texture && picture.uploadedKey == picture.image.cacheKey())
        return;
    const QImage image = uploadable(picture.image, m_layer);
    if (!picture.texture) {
        glGenTextures(1, &picture.texture);
        glBindTexture(GL_TEXTURE_2D, picture.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        picture.textureSize = QSize();
    } else {
        glBindTexture(GL_TEXTURE_2D, picture.texture);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (image.size() == picture.textureSize) {
        glTexSubImage2D(
            GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    } else {
        glTexImage2D(
            GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
        picture.textureSize = image.size();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    picture.uploadedKey = picture.image.cacheKey();
}

void ZUVVideoTexture::releaseTexture(Picture &picture)
{
    // With the context current.
    if (picture.texture)
        glDeleteTextures(1, &picture.texture);
    picture.texture = 0;
    picture.textureSize = QSize();
    picture.uploadedKey = 0;
}

void ZUVVideoTexture::releaseGraphics()
{
    // Called while the context still lives (its aboutToBeDestroyed, or this view's end); a view
    // never painted has nothing of its own in it.
    const bool holdsGraphics = m_blitter.isCreated()
        || std::any_of(m_pictures.cbegin(), m_pictures.cend(), [](const Picture &p) { return p.texture != 0; });
    if (holdsGraphics && context() && context()->isValid()) {
        makeCurrent();
        for (Picture &picture : m_pictures)
            releaseTexture(picture);
        if (m_blitter.isCreated())
            m_blitter.destroy();
        doneCurrent();
    }
    for (Picture &picture : m_pictures) {
        picture.texture = 0;
        picture.textureSize = QSize();
        picture.uploadedKey = 0;
    }
}
