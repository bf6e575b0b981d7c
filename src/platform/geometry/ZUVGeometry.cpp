#include "platform/geometry/ZUVGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace {

// Attached to every widget that has a stored frame or children placed by frame. It holds the
// widget's frame and watches the widget: a new height re-places the children, a new parent
// re-places the widget itself.
class ZUVFrameKeeper : public QObject
{
    Q_OBJECT
public:
    explicit ZUVFrameKeeper(QWidget *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }

    static ZUVFrameKeeper *of(const QWidget *view)
    {
        return view->findChild<ZUVFrameKeeper *>(QString(), Qt::FindDirectChildrenOnly);
    }

    static ZUVFrameKeeper *ensure(QWidget *view)
    {
        if (ZUVFrameKeeper *keeper = of(view))
            return keeper;
        return new ZUVFrameKeeper(view); // owned by the view
    }

    const std::optional<QRectF> &frame() const { return m_frame; }

    void setFrame(const QRectF &frame)
    {
        m_frame = frame;
        place();
    }

    // Moves the widget to where its stored frame says, against its current reference height.
    void place()
    {
        if (!m_frame)
            return;
        if (QWidget *parent = m_view->parentWidget())
            ensure(parent);
        m_view->setGeometry(ZUVGeometry::toPixels(ZUVGeometry::toQt(*m_frame, ZUVGeometry::referenceHeight(m_view))));
    }

    void placeChildren()
    {
        const auto children = m_view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            if (ZUVFrameKeeper *keeper = of(child))
                keeper->place();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view) {
            if (event->type() == QEvent::Resize)
                placeChildren();
            else if (event->type() == QEvent::ParentChange)
                place();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_view; // the keeper's parent: never outlives it
    std::optional<QRectF> m_frame;
};

} // namespace

namespace ZUVGeometry {

QRectF toQt(const QRectF &yUpRect, qreal areaHeight)
{
    return QRectF(yUpRect.x(), areaHeight - yUpRect.y() - yUpRect.height(), yUpRect.width(), yUpRect.height());
}

QRectF fromQt(const QRectF &qtRect, qreal areaHeight)
{
    return toQt(qtRect, areaHeight);
}

QRect toPixels(const QRectF &qtRect)
{
    // Round the edges rather than origin and size, so that views that touch keep touching.
    const QPoint topLeft(qRound(qtRect.left()), qRound(qtRect.top()));
    const QPoint bottomRight(qRound(qtRect.right()), qRound(qtRect.bottom()));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

qreal referenceHeight(const QWidget *view)
{
    if (const QWidget *parent = view->parentWidget())
        return parent->height();
    const QScreen *screen = view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

void setFrame(QWidget *view, const QRectF &frame)
{
    ZUVFrameKeeper *keeper = ZUVFrameKeeper::ensure(view);
    const int oldHeight = view->height();
    keeper->setFrame(frame);
    // A hidden widget hears of its new size only when shown; its children must move now.
    if (view->height() != oldHeight)
        keeper->placeChildren();
}

QRectF frame(const QWidget *view)
{
    if (const ZUVFrameKeeper *keeper = ZUVFrameKeeper::of(view); keeper && keeper->frame())
        return *keeper->frame();
    return fromQt(QRectF(view->geometry()), referenceHeight(view));
}

} // namespace ZUVGeometry

#include "ZUVGeometry.moc"
