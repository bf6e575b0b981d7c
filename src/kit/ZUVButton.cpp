/*
 * Draws a button from per-state attribute records. Each zuv_set call stores a title, colour, image
 * or background image under a state. setControlState() then picks the highest-priority state set
 * in the bits and copies that state's values into the shown properties, falling back to the normal
 * state's. Pointer handlers toggle the hover and pressed bits and send control events. Painting
 * draws the box, a stretched background image, then the title and image at the rectangles
 * ZUVButtonLayout computes in y-up coordinates.
 */
#include "kit/ZUVButton.h"

#include "platform/geometry/ZUVGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr qreal kDefaultTitleSize = 15;

// Values 1 and 2 give right and centre; every other value gives left.
Qt::Alignment horizontalAlignment(quint64 alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

QPixmap orFallback(const QPixmap &own, const QPixmap &normal, bool isNormal)
{
    // Only a non-normal state borrows the normal pixmap; the normal state keeps its own even when
    // it is null.
    return own.isNull() && !isNormal ? normal : own;
}

// The size a pixmap takes in points, whatever its device pixel ratio.
QSizeF pointSize(const QPixmap &pixmap)
{
    return pixmap.isNull() ? QSizeF(0, 0) : pixmap.deviceIndependentSize();
}

} // namespace

ZUVButton::ZUVButton(const QRectF &frame, QWidget *parent)
    : ZUVControl(frame, parent)
{
    setupMakeInitialize();
}

ZUVButton::ZUVButton(QWidget *parent)
    : ZUVControl(parent)
{
    setupMakeInitialize();
}

void ZUVButton::setupMakeInitialize()
{
    // Pointer entry, exit and moves reach the button over its whole bounds, window active or not.
    setTracksPointer(true);
    setZuv_backgroundColor(QColor::fromRgbF(1, 1, 1, 0.003f));
    m_titleAttributes.alignment = 2; // centre
    m_titleAttributes.lineBreakMode = 5; // truncate middle
    QFont font = QApplication::font();
    font.setPixelSize(kDefaultTitleSize);
    setZuv_titleFont(font);
}

ZUVButtonStateRecord &ZUVButton::getAttributeForState(qint64 state)
{
    // operator[] creates an empty record for a state not seen before. Reaching the hover record
    // also clears m_cancelHighlighted.
    if (state == ZUVControlStateHover)
        m_cancelHighlighted = false;
    return m_stateAttributes[state];
}

void ZUVButton::zuv_setTitle(const QString &title, qint64 state)
{
    getAttributeForState(state).title = title;
    // The state bits are set back to normal and the shown values are recomputed at once.
    setControlState(ZUVControlStateNormal);
}

void ZUVButton::zuv_setTitleColor(const QColor &color, qint64 state)
{
    getAttributeForState(state).titleColor = color;
    setControlState(ZUVControlStateNormal);
}

void ZUVButton::zuv_setImage(const QPixmap &image, qint64 state)
{
    getAttributeForState(state).image = image;
    setControlState(ZUVControlStateNormal);
}

void ZUVButton::zuv_setBackgroundImage(const QPixmap &image, qint64 state)
{
    getAttributeForState(state).backgroundImage = image;
    setControlState(ZUVControlStateNormal);
}

void ZUVButton::setZuv_enabled(bool enabled)
{
    m_enabled = enabled;
    // Only the disabled bit changes; the other state bits are kept.
    setControlState(enabled ? m_controlState & ~ZUVControlStateDisabled : m_controlState | ZUVControlStateDisabled);
}

void ZUVButton::setZuv_selected(bool selected)
{
    m_selected = selected;
    setControlState(selected ? m_controlState | ZUVControlStateSelected : m_controlState & ~ZUVControlStateSelected);
}

quint64 ZUVButton::zuv_state() const
{
    // The bits are checked in priority order: with hover and selected both set the state is hover,
    // and no bits set gives normal.
    for (const qint64 state :
        {ZUVControlStateDisabled, ZUVControlStatePressed, ZUVControlStateHover, ZUVControlStateSelected}) {
        if (m_controlState & state)
            return state;
    }
    return ZUVControlStateNormal;
}

void ZUVButton::setControlState(qint64 bits)
{
    m_controlState = bits;
    const qint64 state = static_cast<qint64>(zuv_state());
    const bool isNormal = state == ZUVControlStateNormal;
    const ZUVButtonStateRecord normal = m_stateAttributes.value(ZUVControlStateNormal);
    // A state without a record takes the normal record whole. One with a record but an empty
    // title, invalid colour or null image takes just that value from the normal record.
    const ZUVButtonStateRecord own = m_stateAttributes.value(state, normal);

    setZuv_title(own.title.isEmpty() && !isNormal ? normal.title : own.title);
    setZuv_titleColor(!own.titleColor.isValid() && !isNormal ? normal.titleColor : own.titleColor);
    setZuv_image(orFallback(own.image, normal.image, isNormal));
    setZuv_backgroundImage(orFallback(own.backgroundImage, normal.backgroundImage, isNormal));
    update();
}

void ZUVButton::setZuv_titleColor(const QColor &color)
{
    m_titleColor = color;
    m_titleAttributes.foregroundColor = color;
}

void ZUVButton::setZuv_titleFont(const QFont &font)
{
    m_titleFont = font;
    m_titleAttributes.font = font;
    update();
}

void ZUVButton::setZuv_alignment(quint64 alignment)
{
    m_alignment = alignment;
    m_titleAttributes.alignment = alignment;
    update();
}

void ZUVButton::setZuv_lineBreakMode(quint64 lineBreakMode)
{
    m_lineBreakMode = lineBreakMode;
    m_titleAttributes.lineBreakMode = lineBreakMode;
    update();
}

void ZUVButton::setZuv_lineStyle(qint64 lineStyle)
{
    m_lineStyle = lineStyle;
    // Style 0 strikes through and 1 underlines; other values store the style but leave both flags
    // as they were.
    if (lineStyle == 0) {
        m_titleAttributes.underline = false;
        m_titleAttributes.strikethrough = true;
    } else if (lineStyle == 1) {
        m_titleAttributes.strikethrough = false;
        m_titleAttributes.underline = true;
    }
    update();
}

void ZUVButton::setZuv_titleAlignment(qint64 titleAlignment)
{
    // The value is only stored: it feeds currentLayout(), not the title attributes.
    m_titleAlignment = titleAlignment;
    update();
}

void ZUVButton::mouseEntered(QEnterEvent *)
{
    // Without hover handling, the cursor, state bits and events are left alone.
    if (!handlesHover())
        return;
    enterContentCursor();
    setControlState(m_controlState | ZUVControlStateHover);
    sendEventResponseWithEvents(ZUVControlEventMouseEntered);
}

void ZUVButton::mouseExited(QEvent *)
{
    if (!handlesHover())
        return;
    restoreRememberedCursor();
    setControlState(m_controlState & ~ZUVControlStateHover);
    sendEventResponseWithEvents(ZUVControlEventMouseExited);
}

void ZUVButton::mouseDown(QMouseEvent *)
{
    // A disabled button ignores presses; m_enabled is checked, not the disabled state bit.
    if (!m_enabled)
        return;
    setControlState(m_controlState | ZUVControlStatePressed);
    sendEventResponseWithEvents(ZUVControlEventMouseDown);
}

void ZUVButton::mouseUp(QMouseEvent *event)
{
    if (!m_enabled)
        return;
    setControlState(m_controlState & ~ZUVControlStatePressed);
    // The pressed bit always clears, but MouseUp is sent only for a release inside the bounds, or
    // for any release when m_tostRespond is set.
    if (QRectF(rect()).contains(event->position()) || m_tostRespond)
        sendEventResponseWithEvents(ZUVControlEventMouseUp);
}

ZUVButtonLayout ZUVButton::currentLayout() const
{
    const ZUVTitleMetrics metrics = ZUVTitleMetrics::measuring(m_title, m_titleFont);
    // The title is measured with the stored font and the image by its point size, so high-density
    // pixmaps lay out at their logical size.
    return ZUVButtonLayout::make(size(), zuv_borderWidth(), m_spacing, m_titleAlignment, pointSize(m_image), metrics);
}

void ZUVButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_backgroundImage.isNull())
        painter.drawPixmap(QRectF(rect()), m_backgroundImage, QRectF(m_backgroundImage.rect()));
    if (m_title.isEmpty() && m_image.isNull())
        return;
    const ZUVButtonLayout layout = currentLayout();
    const qreal h = height();
    // Layout rectangles are y-up; paintRect() flips them into Qt coordinates for this height.
    if (!m_title.isEmpty())
        drawTitle(painter, ZUVGeometry::paintRect(layout.titleRect, h));
    if (!m_image.isNull())
        painter.drawPixmap(ZUVGeometry::paintRect(layout.imageRect, h), m_image, QRectF(m_image.rect()));
}

void ZUVButton::drawTitle(QPainter &painter, const QRectF &qtRect) const
{
    if (qtRect.width() <= 0 || qtRect.height() <= 0)
        return;
    // Custom attributes replace the stored ones entirely, font, alignment and colour included.
    const ZUVTitleAttributes &attributes = m_customTitleAttributes ? *m_customTitleAttributes : m_titleAttributes;
    QFont font = attributes.font.value_or(QApplication::font());
    font.setUnderline(attributes.underline);
    font.setStrikeOut(attributes.strikethrough);
    const QFontMetricsF metrics(font);

    // Wrapping modes lay the title out over several lines; the others keep each line whole and
    // clip or elide it to the rectangle's width.
    int flags = horizontalAlignment(attributes.alignment) | Qt::AlignTop;
    QString text = m_title;
    // Mode 0 wraps at words and 1 wraps anywhere; 3 to 5 elide each line at the left, right or
    // middle. Any other mode draws lines whole and lets the clip cut them.
    switch (attributes.lineBreakMode) {
    case 0:
        flags |= Qt::TextWordWrap;
        break;
    case 1:
        flags |= Qt::TextWrapAnywhere;
        break;
    case 3:
    case 4:
    case 5: {
        const Qt::TextElideMode mode = attributes.lineBreakMode == 3 ? Qt::ElideLeft
            : attributes.lineBreakMode == 4                          ? Qt::ElideRight
                                                                     : Qt::ElideMiddle;
        QStringList lines = text.split(u'\n');
        for (QString &line : lines)
            line = metrics.elidedText(line, mode, qtRect.width());
        text = lines.join(u'\n');
        break;
    }
    default:
        break;
    }

    painter.save();
    // save() and restore() keep this clip, font and pen from reaching later painting.
    painter.setClipRect(qtRect, Qt::IntersectClip);
    painter.setFont(font);
    // A title with no valid colour draws in black.
    painter.setPen(attributes.foregroundColor.isValid() ? attributes.foregroundColor : QColor(Qt::black));
    painter.drawText(qtRect, flags, text);
    painter.restore();
}
