#pragma once

#include "kit/ZUVView.h"

#include <QPointer>

#include <memory>

class QLabel;
class QMovie;

// The one loading cover: an opaque white sheet over a whole view with the animated "loding"
// image in its centre at the image's own size. It is in at most one view at a time; showing it
// in another view moves it there.
class ZUVLoadingView final : public ZUVView
{
    Q_OBJECT
public:
    ZUVLoadingView(const ZUVLoadingView &) = delete;
    ZUVLoadingView &operator=(const ZUVLoadingView &) = delete;
    ~ZUVLoadingView() override;

    // The cover, made on first use. Should the view holding it be destroyed, and the cover with
    // it, the next call makes a fresh one.
    static ZUVLoadingView *shareManager();

    // Covers the whole of view, above its other children. A null view takes the cover away.
    void showInView(QWidget *view);
    // Hiding the cover (hide(), setVisible(false), close(), also through a QWidget pointer) takes
    // it out of whatever view holds it. A view hidden with the cover in it keeps it.
    void setVisible(bool visible) override;

    // Centres the image in the new frame.
    void setFrame(const QRectF &frame) override;

    QLabel *loadingView() const { return m_loadingView; }
    // The image's own size: the animation's frame size.
    QSize imageSize() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    explicit ZUVLoadingView(const QRectF &frame);

    std::unique_ptr<QMovie> m_movie;
    QLabel *m_loadingView = nullptr; // child
    bool m_leavingView = false; // leaving its view hides it once more: that hide does nothing else
};
