/*
 * Implements the sign-in cover: a white view, hidden at first, holding a centred label that plays
 * the loading animation. The label is resized along with the cover. Showing moves the cover into a
 * given view above its siblings. Show and hide events start and stop the movie.
 */
#include "screens/login/ZUVLoggingView.h"

#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"

#include <QLabel>
#include <QMovie>

ZUVLoggingView::ZUVLoggingView(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    setVisible(false);
    setZuv_backgroundColor(Qt::white);
    loadingImageView();
    // Called after the label exists, so the label gets the cover's size as well.
    ZUVLoggingView::setFrame(frame);
}

void ZUVLoggingView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    if (m_loadingImageView)
        ZUVGeometry::setFrame(m_loadingImageView, QRectF(0, 0, frame.width(), frame.height()));
}

void ZUVLoggingView::zuv_showInView(QWidget *view)
{
    if (!view)
        return;
    if (parentWidget() != view) {
        setParent(view);
        // The frame is applied again, this time against the new parent.
        ZUVView::setFrame(frame());
    }
    raise();
    show();
}

void ZUVLoggingView::zuv_hidden()
{
    hide();
}

QLabel *ZUVLoggingView::loadingImageView()
{
    if (!m_loadingImageView) {
        m_loadingImageView = new QLabel(this);
        m_loadingImageView->setAlignment(Qt::AlignCenter);
        m_loadingImageView->setScaledContents(false);
        if (auto movie = ZUVImages::movie(QStringLiteral("loding"))) {
            // The label becomes the movie's owner; this view keeps only a tracking pointer to it.
            movie->setParent(m_loadingImageView);
            m_loadingImageView->setMovie(movie.get());
            m_movie = movie.release();
            // A movie made while the cover is already showing would otherwise wait for the next
            // show event.
            if (isVisible())
                m_movie->start();
        }
    }
    return m_loadingImageView;
}

void ZUVLoggingView::showEvent(QShowEvent *event)
{
    ZUVView::showEvent(event);
    if (m_movie)
        m_movie->start();
}

void ZUVLoggingView::hideEvent(QHideEvent *event)
{
    ZUVView::hideEvent(event);
    if (m_movie)
        m_movie->stop();
}
