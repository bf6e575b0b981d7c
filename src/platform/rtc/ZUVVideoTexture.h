#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <vector>

class QWidget;

// Draws the pictures of every view of one window that shows them as OpenGL textures (the videos
// on one layer, the meters over them on another), in one pass. A window whose web views already
// compose it through OpenGL takes this view's texture as it is: a new picture repaints nothing of
// the window's raster content, where a picture painted with QPainter dirties the window's backing
// store, which Qt then copies whole to upload it, every time. One view per layer, whatever the
// number of pictures (but for a video laid over a web view, see InPlace): each texture view costs
// the window's composition a pass of its own on every flush, drawn or not.
// New pictures repaint it at the pictures' own pace (twice the quickest one's rate), not once a
// picture: every repaint composes the whole window again, and streams send at moments of their own.
// It follows its pictures' views as they, or any of their parents, move, show or hide: at once, not
// with their next picture.
class ZUVVideoTexture : public QOpenGLWidget, private QOpenGLFunctions
{
    Q_OBJECT
public:
    enum class Layer {
        // Opaque pictures (the videos), under the window's raster content: they show where their
        // views leave the backing store transparent (see clearForPicture()).
        Below,
        // One view's opaque picture, drawn by a texture view of that view's own (its child): Qt
        // composes it in the view's place among the window's other textures, so that it shows over
        // a web view it is laid on, where the Below layer would lie under that web view. Costs the
        // window's composition a pass of its own: only where that is needed (layerForOpaquePicture()).
        InPlace,
        // Pictures with transparent parts (a meter over a video), over everything else but the
        // widgets that stand above their views, where they are left out.
        OnTop,
    };

    ~ZUVVideoTexture() override;

    // Whether `widget`'s window is composed through OpenGL, with a shared context that works: there
    // a texture view costs the window nothing, where elsewhere it would turn a raster window into
    // an OpenGL-composed one.
    static bool windowComposesThroughOpenGL(const QWidget *widget);

    // The layer's view of `member`'s window, made on first use as the window's child; for InPlace,
    // `member`'s own, made as its child.
    static ZUVVideoTexture *of(QWidget *member, Layer layer);

    // The layer for `owner`'s opaque picture: Below, unless a view that the window composes as a
    // texture of its own (a web view) lies under `owner` and would cover that layer there.
    static Layer layerForOpaquePicture(const QWidget *owner);

    // GUI thread. Shows `picture` stretched over `area` (in `owner`'s coordinates) at the next
    // repaint, for as long as `owner` is visible, and follows it as it moves; a null picture or an
    // empty area takes it away. The same picture again is not uploaded again.
    void show(QWidget *owner, const QImage &picture, const QRect &area);
    void remove(const QWidget *owner);

    // For a view on the Below layer, from its paintEvent: makes `area` of the window's backing
    // store transparent, so that its picture shows there.
    static void clearForPicture(QWidget *owner, const QRect &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    struct Picture
    {
        QPointer<QWidget> owner;
        QImage image;
        QRect area; // in the owner's coordinates
        GLuint texture = 0;
        QSize textureSize;
        qint64 uploadedKey = 0;
        qint64 arrivedMs = -1; // on m_clock
        qint64 intervalMs = 0;
        QRegion drawn; // by the last paint, in this view (OnTop)
    };

    ZUVVideoTexture(QWidget *parent, Layer layer);
    std::vector<Picture>::iterator find(const QWidget *owner);
    // Where the picture is drawn, in this view's parent (the window, or the owner itself for
    // InPlace); empty while its owner is hidden or elsewhere.
    QRect areaInParent(const Picture &picture) const;
    // The part of the picture's area (in this view) that no other widget stands above.
    QRegion uncoveredArea(const Picture &picture) const;
    // Watches the owners and their parents up to this view's parent, whose moves, showing, hiding
    // and new parents move the pictures.
    void watchPlacement();
    // The pictures' owners moved, were shown or hidden: this view covers them again and repaints.
    void followOwners();
    // Whether a widget above a picture came, went or moved since the last paint (OnTop).
    bool coverChanged() const;
    void cover();
    // How soon after its last repaint a view repaints for a new picture, when its quickest picture
    // comes every `fastestIntervalMs` (0: not known yet). Twice that rate: the pictures of every
    // owner go in one repaint, and a picture up to half an interval late is still shown before the
    // next one of its owner replaces it.
    static qint64 repaintIntervalMs(qint64 fastestIntervalMs);
    // A picture's interval, estimated from the last estimate (0: none yet) and the time since the
    // picture before: smoothed over a few pictures, a pause of a second or more left out.
    static qint64 nextIntervalEstimateMs(qint64 estimateMs, qint64 sinceLastMs);
    // A new picture: a repaint now, or once the quickest picture's pace allows.
    void requestPaint();
    qint64 fastestIntervalMs() const;
    void upload(Picture &picture);
    void releaseTexture(Picture &picture);
    void releaseGraphics();

    const Layer m_layer;
    std::vector<Picture> m_pictures;
    std::vector<QPointer<QWidget>> m_watched; // the owners and their parents, see watchPlacement()
    QOpenGLTextureBlitter m_blitter;
    QElapsedTimer m_clock;
    qint64 m_lastPaintMs = -1; // on m_clock
    QTimer m_paintPacer;
};
