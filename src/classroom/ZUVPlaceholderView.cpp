/*
 * A dark grey view holding two child labels: a plain-text centred caption and an unscaled picture.
 * It places them with ZUVPlaceholderLayout whenever its frame or its picture changes. Each label
 * is made on first access and reused, so every method can call the getters freely. The constructor
 * calls them so both labels exist before the first layout.
 */
#include "classroom/ZUVPlaceholderView.h"

#include "classroom/ZUVPlaceholderLayout.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVStringHelpers.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QLabel>

ZUVPlaceholderView::ZUVPlaceholderView(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    setZuv_backgroundColor(ZUVColor::colorWithHexString(QStringLiteral("#555555"), 1));
    placeholderView();
    titleLabel();
    // The base constructor could not reach our setFrame().
    ZUVPlaceholderView::setFrame(frame);
}

QLabel *ZUVPlaceholderView::placeholderView()
{
    if (!m_placeholderView) {
        m_placeholderView = new QLabel(this);
        m_placeholderView->setAlignment(Qt::AlignCenter);
        m_placeholderView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return m_placeholderView;
}

QLabel *ZUVPlaceholderView::titleLabel()
{
    if (!m_titleLabel) {
        m_titleLabel = new QLabel(this);
        QFont font = m_titleLabel->font();
        font.setPixelSize(13);
        m_titleLabel->setFont(font);
        // Plain text, so a title is shown exactly as given and never read as markup.
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_titleLabel->setAlignment(Qt::AlignCenter);
        m_titleLabel->setAutoFillBackground(false);
        m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = m_titleLabel->palette();
        // Only the palette gets this starting colour; m_titleColor stays invalid until
        // setTitleColor.
        palette.setColor(QPalette::WindowText, ZUVColor::colorWithHexString(QStringLiteral("1CB1F7"), 1));
        m_titleLabel->setPalette(palette);
    }
    return m_titleLabel;
}

void ZUVPlaceholderView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    layoutSubviews();
}

void ZUVPlaceholderView::layoutSubviews()
{
    const QSizeF size = frame().size();
    // The logical size is used, so a high-density pixmap takes the same room as its standard one.
    const QSizeF pictureSize = m_placeholderImage.isNull() ? QSizeF(0, 0) : m_placeholderImage.deviceIndependentSize();
    // Measured from a single space, the caption is one line of the font high whatever the title
    // says; a longer title gets no more room.
    const double captionHeight =
        ZUVString::stringHeightWithFont(QStringLiteral(" "), titleLabel()->font(), size.width());
    const ZUVPlaceholderLayout layout = ZUVPlaceholderLayout::make(size, pictureSize, captionHeight);
    ZUVGeometry::setFrame(titleLabel(), layout.titleLabel);
    ZUVGeometry::setFrame(placeholderView(), layout.picture);
}

void ZUVPlaceholderView::setTitle(const QString &title)
{
    m_title = title;
    // No new layout is needed, because the caption's height does not depend on its text.
    titleLabel()->setText(title);
}

void ZUVPlaceholderView::setTitleColor(const QColor &titleColor)
{
    m_titleColor = titleColor;
    QPalette palette = titleLabel()->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    titleLabel()->setPalette(palette);
}

void ZUVPlaceholderView::setPlaceholderImage(const QPixmap &placeholderImage)
{
    m_placeholderImage = placeholderImage;
    placeholderView()->setPixmap(placeholderImage);
    // A new picture size moves the caption and the picture, so the block is laid out again.
    layoutSubviews();
}
