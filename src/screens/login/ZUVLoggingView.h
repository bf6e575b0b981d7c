#pragma once

#include "kit/ZUVView.h"

#include <QPointer>

class QLabel;
class QMovie;

// The white cover with the animated "loding" image that lies over the form while a sign-in
// request runs. It stays in its parent view when hidden.
class ZUVLoggingView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVLoggingView(const QRectF &frame, QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;

    // Becomes the topmost child of `view` and shows itself.
    void zuv_showInView(QWidget *view);
    void zuv_hidden();

    // Plays the animation at its own size in the middle of the cover.
    QLabel *loadingImageView();

protected:
    // The animation plays only while the cover shows.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QLabel> m_loadingImageView; // a child of this view
    QPointer<QMovie> m_movie; // a child of the image view
};
