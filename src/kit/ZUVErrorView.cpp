/*
 * Keeps each notice property in a field of its own and forwards it to a single button child that
 * covers the view's whole bounds. The button is created on first use. The title, image and colour
 * go to the button's normal state, and the font goes to its title font directly.
 */
#include "kit/ZUVErrorView.h"

#include "kit/ZUVButton.h"

ZUVErrorView::ZUVErrorView(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    // Creating the button here means it exists before any setter runs. It starts at width() x
    // height(), and the setFrame() call below then sizes it to the frame.
    errorButton();
    // The base constructor could not reach our setFrame().
    ZUVErrorView::setFrame(frame);
}

void ZUVErrorView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    // The QPointer becomes null if the button is deleted; then only the view itself is resized.
    if (m_errorButton)
        m_errorButton->setFrame(QRectF(0, 0, frame.width(), frame.height()));
}

void ZUVErrorView::setErrorTitle(const QString &errorTitle)
{
    m_errorTitle = errorTitle;
    errorButton()->zuv_setTitle(errorTitle, ZUVControlStateNormal);
}

void ZUVErrorView::setErrorImage(const QPixmap &errorImage)
{
    m_errorImage = errorImage;
    errorButton()->zuv_setImage(errorImage, ZUVControlStateNormal);
}

void ZUVErrorView::setTitleColor(const QColor &titleColor)
{
    m_titleColor = titleColor;
    errorButton()->zuv_setTitleColor(titleColor, ZUVControlStateNormal);
}

void ZUVErrorView::setTitleFont(const QFont &titleFont)
{
    m_titleFont = titleFont;
    errorButton()->setZuv_titleFont(titleFont);
}

ZUVButton *ZUVErrorView::errorButton()
{
    if (!m_errorButton) {
        // The button's frame is in the view's own coordinates, starting at 0,0 so that it fills
        // the view.
        m_errorButton = new ZUVButton(QRectF(0, 0, width(), height()), this);
        m_errorButton->setZuv_enabled(true);
        m_errorButton->setZuv_titleAlignment(ZUVTitleAlignmentImageLeftOfTitle);
        m_errorButton->setZuv_spacing(3);
    }
    return m_errorButton;
}
