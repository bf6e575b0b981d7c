#include "ZUVVideoTexture.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace {

// The bytes of `frame` in an order OpenGL reads as RGBA. The media engine decodes to RGBX, which
// goes as it is (its fourth byte is always 255: opaque). A picture over the window keeps its
// transparency, premultiplied as Qt composes such views. Anything else (an icon's or a test's
// picture) is converted first.
QImage uploadable(const QImage &frame, ZUVVideoTexture::Layer layer)
{
    bool asItIs = false;
    switch (frame.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        asItIs = true;
        break;
    case QImage::Format_RGBA8888:
        // An opaque picture's alpha is not looked at.
        asItIs = layer != ZUVVideoTexture::Layer::OnTop;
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

// Whether the window composes `widget` as a texture of its own: Qt's OpenGL and Quick widgets
// (the web views' pages are drawn by the latter).
bool rendersToTexture(const QWidget *widget)
{
    return widget->inherits("QOpenGLWidget") || widget->inherits("QQuickWidget");
}

// Whether `first` is painted (and, for textures, composed) before `second` in their window: its
// ancestors are, and of two branches of one parent the one that stands lower.
bool paintsBefore(const QWidget *first, const QWidget *second)
{
    if (first->isAncestorOf(second))
        return true;
    if (second->isAncestorOf(first))
        return false;
    for (const QWidget *branch = first; branch->parentWidget(); branch = branch->parentWidget()) {
        const QWidget *parent = branch->parentWidget();
        if (!parent->isAncestorOf(second))
            continue;
        const QWidget *otherBranch = second;
        while (otherBranch->parentWidget() != parent)
            otherBranch = otherBranch->parentWidget();
        const QObjectList &siblings = parent->children();
        return siblings.indexOf(branch) < siblings.indexOf(otherBranch);
    }
    return false;
}

// The widgets that stand above `widget` in its window (later siblings of it and of its parents),
// shown, of `widget`'s window; their areas in the window.
QRegion coveringWidgets(const QWidget *widget)
{
    QRegion covered;
    const QWidget *window = widget->window();
    for (const QWidget *branch = widget; branch != window && branch->parentWidget(); branch = branch->parentWidget()) {
        const QWidget *parent = branch->parentWidget();
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(branch) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings.at(i));
            if (!sibling || sibling->isWindow() || !sibling->isVisible()
                || qobject_cast<const ZUVVideoTexture *>(sibling))
                continue;
            covered |= QRect(sibling->mapTo(window, QPoint(0, 0)), sibling->size());
        }
    }
    return covered;
}

} // namespace

ZUVVideoTexture::ZUVVideoTexture(QWidget *parent, Layer layer)
    : QOpenGLWidget(parent)
    , m_layer(layer)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    switch (layer) {
    case Layer::OnTop:
        // Composed after the raster content, blended where the pictures are transparent.
        setAttribute(Qt::WA_AlwaysStackOnTop);
        // The window's repaints: a widget shown, hidden or moved over a picture is one.
        parent->installEventFilter(this);
        break;
    case Layer::Below:
    case Layer::InPlace:
        // Under every other child (of the window, or of the owner, which draws nothing where the
        // picture is): the pictures show only where their views make room.
        setAttribute(Qt::WA_OpaquePaintEvent);
        lower();
        break;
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
    QWidget *parent = layer == Layer::InPlace ? member : member->window();
    const auto views = parent->findChildren<ZUVVideoTexture *>(QString(), Qt::FindDirectChildrenOnly);
    const auto found =
        std::find_if(views.cbegin(), views.cend(), [layer](const ZUVVideoTexture *v) { return v->m_layer == layer; });
    return found != views.cend() ? *found : new ZUVVideoTexture(parent, layer);
}

ZUVVideoTexture::Layer ZUVVideoTexture::layerForOpaquePicture(const QWidget *owner)
{
    const QWidget *window = owner->window();
    const QRect ownerArea(owner->mapTo(window, QPoint(0, 0)), owner->size());
    const auto children = window->findChildren<const QWidget *>();
    const bool textureUnder = std::any_of(children.cbegin(), children.cend(), [&](const QWidget *other) {
        return other != owner && other->window() == window && other->isVisible() && rendersToTexture(other)
            && !qobject_cast<const ZUVVideoTexture *>(other) && paintsBefore(other, owner)
            && QRect(other->mapTo(window, QPoint(0, 0)), other->size()).intersects(ownerArea);
    });
    return textureUnder ? Layer::InPlace : Layer::Below;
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
        watchPlacement();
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
    if (entry->owner)
        disconnect(entry->owner, &QObject::destroyed, this, nullptr);
    m_pictures.erase(entry);
    watchPlacement();
    followOwners();
}

void ZUVVideoTexture::watchPlacement()
{
    std::vector<QPointer<QWidget>> watched;
    for (const Picture &picture : m_pictures) {
        for (QWidget *w = picture.owner.data(); w && w != parentWidget(); w = w->parentWidget()) {
            if (std::find(watched.cbegin(), watched.cend(), w) == watched.cend())
                watched.emplace_back(w);
            if (w->isWindow())
                break;
        }
    }
    for (const QPointer<QWidget> &w : m_watched) {
        if (w && std::find(watched.cbegin(), watched.cend(), w) == watched.cend())
            w->removeEventFilter(this);
    }
    for (const QPointer<QWidget> &w : watched) {
        if (std::find(m_watched.cbegin(), m_watched.cend(), w) == m_watched.cend())
            w->installEventFilter(this);
    }
    m_watched = std::move(watched);
}

void ZUVVideoTexture::followOwners()
{
    cover();
    update();
}

bool ZUVVideoTexture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && !m_pictures.empty() && event->type() == QEvent::UpdateRequest) {
        // Before the window repaints what changed: pictures that a widget now covers, or no longer
        // covers, are drawn again in the same composition.
        if (coverChanged())
            update();
        return QOpenGLWidget::eventFilter(watched, event);
    }
    // The owners' and their parents' moves (a layout placing a tile), resizes (which move what they
    // hold), showing, hiding and new parents (a video moved into another window).
    switch (event->type()) {
    case QEvent::ParentChange:
        watchPlacement();
        followOwners();
        break;
    case QEvent::Move:
    case QEvent::Resize:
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

QRect ZUVVideoTexture::areaInParent(const Picture &picture) const
{
    const QWidget *owner = picture.owner.data();
    const QWidget *parent = parentWidget();
    if (!owner || !owner->isVisible() || (owner != parent && !parent->isAncestorOf(owner)))
        return {};
    return QRect(owner->mapTo(parent, picture.area.topLeft()), picture.area.size());
}

bool ZUVVideoTexture::coverChanged() const
{
    if (m_layer != Layer::OnTop || isHidden())
        return false;
    return std::any_of(m_pictures.cbegin(), m_pictures.cend(),
        [this](const Picture &picture) { return uncoveredArea(picture) != picture.drawn; });
}

QRegion ZUVVideoTexture::uncoveredArea(const Picture &picture) const
{
    const QRect area = areaInParent(picture);
    if (area.isEmpty() || m_layer != Layer::OnTop)
        return area.translated(-pos());
    // Pictures below the raster content are covered by the widgets above them there already.
    return (QRegion(area) - coveringWidgets(picture.owner.data())).translated(-pos());
}

void ZUVVideoTexture::cover()
{
    // Only as large as the pictures it shows: every pixel of it is drawn and composed each time.
    QRect covered;
    for (const Picture &picture : m_pictures)
        covered |= areaInParent(picture);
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
        const QRegion shown = uncoveredArea(picture);
        picture.drawn = shown;
        if (shown.isEmpty())
            continue;
        upload(picture);
        const QRect area = areaInParent(picture).translated(-pos());
        const QRectF target(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio);
        const QMatrix4x4 transform = QOpenGLTextureBlitter::targetTransform(target, viewport);
        if (shown.rectCount() == 1 && shown.boundingRect() == area) {
            m_blitter.blit(picture.texture, transform, QOpenGLTextureBlitter::OriginTopLeft);
            continue;
        }
        // Part of it lies under other widgets: only the rest is drawn.
        glEnable(GL_SCISSOR_TEST);
        for (const QRect &part : shown) {
            const QRect device(QPoint(qRound(part.x() * ratio), qRound((height() - part.bottom() - 1) * ratio)),
                QSize(qRound(part.width() * ratio), qRound(part.height() * ratio)));
            glScissor(device.x(), device.y(), device.width(), device.height());
            m_blitter.blit(picture.texture, transform, QOpenGLTextureBlitter::OriginTopLeft);
        }
        glDisable(GL_SCISSOR_TEST);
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
