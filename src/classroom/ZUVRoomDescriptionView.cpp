/*
 * Builds the presentation strip's two children, an icon label and a one-line title label, and lays
 * them out with the arithmetic in ZUVRoomDescriptionLayout. The constructor makes both children
 * before the first layout, and every later setFrame lays them out again. Each setter keeps a copy
 * of its value and pushes it straight into the matching child.
 */
#include "classroom/ZUVRoomDescriptionView.h"

#include "classroom/ZUVAttributedLabel.h"
#include "classroom/ZUVRoomDescriptionLayout.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVStringHelpers.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"

#include <QLabel>

#include <algorithm>

ZUVRoomDescriptionView::ZUVRoomDescriptionView(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    setZuv_backgroundColor(ZUVColor::colorWithR(237, 235, 236, 1));
    // The children exist before the first layout, so setupMakeLayoutSubviews only has to frame
    // them.
    setupMakeAddSubviews();
    // The base constructor could not reach our setFrame().
    setupMakeLayoutSubviews();
}

void ZUVRoomDescriptionView::setupMakeAddSubviews()
{
    imageView();
    titleLabel();
}

QLabel *ZUVRoomDescriptionView::imageView()
{
    // QPointer goes null if the label was deleted, so a deleted icon label is made again here
    // instead of being used.
    if (!m_imageView) {
        m_imageView = new QLabel(this);
        m_imageView->setAlignment(Qt::AlignCenter);
        m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        // This is the starting icon. setImage replaces it, but m_image stays null until then.
        m_imageView->setPixmap(ZUVImages::pixmap(QStringLiteral("titlestate")));
    }
    return m_imageView;
}

ZUVAttributedLabel *ZUVRoomDescriptionView::titleLabel()
{
    if (!m_titleLabel) {
        m_titleLabel = new ZUVAttributedLabel(this);
        QFont font = m_titleLabel->font();
        font.setPixelSize(14);
        font.setBold(true);
        m_titleLabel->setFont(font);
        m_titleLabel->setAttributedText(ZUVAttributedString(QStringLiteral("我的编程界面")));
    }
    return m_titleLabel;
}

void ZUVRoomDescriptionView::setFrame(const QRectF &frame)
{
    // The base class moves the strip first, so the layout below reads the new frame() size.
    ZUVView::setFrame(frame);
    setupMakeLayoutSubviews();
}

void ZUVRoomDescriptionView::setupMakeLayoutSubviews()
{
    const QSizeF size = frame().size();
    // For a 400-wide strip the title gets 400 - (36 + 32) = 332. A strip 68 wide or narrower gives
    // zero or less, which the measuring below raises to 1.
    const double titleWidth = size.width() - (ZUVRoomDescriptionLayout::kIconX + ZUVRoomDescriptionLayout::kIconSize);
    // One line of the title font whatever the title, so a long title never shows a second line.
    // Measured on a blank: the empty text measures no height at all.
    const double titleHeight =
        ZUVString::stringHeightWithFont(QStringLiteral(" "), titleLabel()->font(), std::max(titleWidth, 1.0));
    // The rects come back in the strip's y-up coordinates and are handed to ZUVGeometry::setFrame
    // as they are.
    const ZUVRoomDescriptionLayout layout = ZUVRoomDescriptionLayout::make(size, titleHeight);
    ZUVGeometry::setFrame(imageView(), layout.imageView);
    ZUVGeometry::setFrame(titleLabel(), layout.titleLabel);
}

void ZUVRoomDescriptionView::setImage(const QPixmap &image)
{
    // Stored before the label is updated, so image() reports what is shown.
    m_image = image;
    imageView()->setPixmap(image);
}

void ZUVRoomDescriptionView::setTitleColor(const QColor &titleColor)
{
    m_titleColor = titleColor;
    titleLabel()->setTextColor(titleColor);
}

void ZUVRoomDescriptionView::setAttribtStr(const ZUVAttributedString &attribtStr)
{
    m_attribtStr = attribtStr;
    titleLabel()->setAttributedText(attribtStr);
}
