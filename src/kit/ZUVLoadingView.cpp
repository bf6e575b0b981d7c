/*
 * Keeps one shared white cover that sits over a single view at a time, showing an animation, or a
 * still image when no movie loads, centred at its own size. shareManager makes the cover lazily,
 * and its deletion is tied to application quit. showInView reparents the cover into a view and
 * sizes it to fill that view; hiding it takes it back out through setVisible. setFrame re-centres
 * the label after every resize, and the show and hide events start and stop the movie so it only
 * plays while the cover is visible.
 */
#include "kit/ZUVLoadingView.h"

#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMovie>

namespace {

const QString kImageName = QStringLiteral("loding");

} // namespace

ZUVLoadingView::ZUVLoadingView(const QRectF &frame)
    : ZUVView(frame)
    , m_movie(ZUVImages::movie(kImageName))
    , m_loadingView(new QLabel(this))
{
    setZuv_backgroundColor(Qt::white);
    // Shown at its own size, never scaled; a still image under the name is shown as it is.
    m_loadingView->setScaledContents(false);
    m_loadingView->setAlignment(Qt::AlignCenter);
    if (m_movie) {
        m_movie->setCacheMode(QMovie::CacheAll);
        // Loads frame 0 before playing, so imageSize(), which reads currentImage(), already has
        // the frame size when the constructor lays the label out.
        m_movie->jumpToFrame(0);
        m_loadingView->setMovie(m_movie.get());
    } else {
        m_loadingView->setPixmap(ZUVImages::pixmap(kImageName));
    }
    // Runs again here because the base constructor only reached ZUVView::setFrame, before the
    // label existed, so the image could not yet be centred.
    setFrame(frame);
}

ZUVLoadingView::~ZUVLoadingView() = default;

ZUVLoadingView *ZUVLoadingView::shareManager()
{
    // The cover belongs to the view it covers; while in none, to the application until it quits.
    static QPointer<ZUVLoadingView> instance;
    // The guard turns null once the view that held the cover deletes it, so the next call builds a
    // fresh cover.
    if (!instance) {
        instance = new ZUVLoadingView(QRectF());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.data(), &QObject::deleteLater);
    }
    return instance.data();
}

void ZUVLoadingView::showInView(QWidget *view)
{
    const QSizeF size = view ? QSizeF(view->size()) : QSizeF();
    // Leaves any earlier view first; a null view stops here, and the frame below becomes empty.
    setParent(nullptr);
    if (view) {
        setParent(view);
        raise();
        show();
    }
    setFrame(QRectF(QPointF(0, 0), size));
}

void ZUVLoadingView::setVisible(bool visible)
{
    // Reparenting hides the cover, which calls this method again; the flag makes that nested call
    // only hide, not reparent a second time.
    if (!visible && parentWidget() && !m_leavingView) {
        m_leavingView = true;
        setParent(nullptr);
        m_leavingView = false;
    }
    ZUVView::setVisible(visible);
}

QSize ZUVLoadingView::imageSize() const
{
    if (m_movie)
        return m_movie->currentImage().size();
    return m_loadingView->pixmap().size();
}

void ZUVLoadingView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    const QSizeF image = imageSize();
    const QSizeF cover = frame.size();
    // Centres the label: a 400×300 cover and a 64×64 image give (168, 118). An image larger than
    // the cover gets negative offsets and overflows evenly on both sides.
    ZUVGeometry::setFrame(m_loadingView,
        QRectF((cover.width() - image.width()) * 0.5, (cover.height() - image.height()) * 0.5, image.width(),
            image.height()));
}

void ZUVLoadingView::showEvent(QShowEvent *event)
{
    ZUVView::showEvent(event);
    if (m_movie)
        m_movie->start();
}

void ZUVLoadingView::hideEvent(QHideEvent *event)
{
    // Nothing plays while the cover is out of sight.
    if (m_movie)
        m_movie->stop();
    ZUVView::hideEvent(event);
}
