#pragma once

#include "kit/ZUVButtonLayout.h"
#include "kit/ZUVControl.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QPixmap>
#include <QString>

#include <optional>

// State bits of a button; none set is the normal state.
enum ZUVControlState : qint64 {
    ZUVControlStateNormal = 0,
    ZUVControlStateHover = 1,
    ZUVControlStatePressed = 2,
    ZUVControlStateDisabled = 4,
    ZUVControlStateSelected = 8,
};

// What one state of a button shows. Empty or null fields fall back to the normal state's.
struct ZUVButtonStateRecord
{
    QString title;
    QColor titleColor; // invalid: none
    QPixmap image;
    QPixmap backgroundImage;
};

// How the title is drawn. Alignment: 0 left, 1 right, 2 centre. Line break: 0 word wrap,
// 1 character wrap, 2 clip, 3 truncate head, 4 truncate tail, 5 truncate middle.
struct ZUVTitleAttributes
{
    std::optional<QFont> font;
    QColor foregroundColor; // invalid: none, drawn black
    quint64 alignment = 0;
    quint64 lineBreakMode = 0;
    bool underline = false;
    bool strikethrough = false;
};

// The one button of the client: a control that draws a title, an image and a background image,
// with a separate set of them per state, and switches between them as the pointer and the caller
// change its state. Configure the states first and set enabled or selected afterwards: every
// per-state setter clears all state bits.
class ZUVButton : public ZUVControl
{
    Q_OBJECT
public:
    explicit ZUVButton(const QRectF &frame, QWidget *parent = nullptr);
    // Built from an interface file; the same defaults.
    explicit ZUVButton(QWidget *parent = nullptr);

    // Per-state look. Setting anything for the hover state switches hover handling on.
    void zuv_setTitle(const QString &title, qint64 state);
    void zuv_setTitleColor(const QColor &color, qint64 state);
    void zuv_setImage(const QPixmap &image, qint64 state);
    void zuv_setBackgroundImage(const QPixmap &image, qint64 state);
    const QMap<qint64, ZUVButtonStateRecord> &stateAttributes() const { return m_stateAttributes; }

    bool zuv_enabled() const { return m_enabled; }
    void setZuv_enabled(bool enabled);
    bool zuv_selected() const { return m_selected; }
    void setZuv_selected(bool selected);
    // true: hover handling is off (the default).
    bool isHighlighted() const { return m_cancelHighlighted; }
    void setZuv_cancelHighlighted(bool cancelHighlighted) { m_cancelHighlighted = cancelHighlighted; }
    // true: a release counts as a click wherever it happens.
    bool zuv_tostRespond() const { return m_tostRespond; }
    void setZuv_tostRespond(bool tostRespond) { m_tostRespond = tostRespond; }

    qint64 controlState() const { return m_controlState; }
    // Stores the bits and shows the look of the effective state.
    void setControlState(qint64 bits);
    // The one state shown: disabled, else pressed, else hover, else selected, else normal.
    quint64 zuv_state() const;

    // The current look, replaced wholesale at every state change.
    QString zuv_title() const { return m_title; }
    void setZuv_title(const QString &title) { m_title = title; }
    QColor zuv_titleColor() const { return m_titleColor; }
    void setZuv_titleColor(const QColor &color);
    QPixmap zuv_image() const { return m_image; }
    void setZuv_image(const QPixmap &image) { m_image = image; }
    QPixmap zuv_backgroundImage() const { return m_backgroundImage; }
    void setZuv_backgroundImage(const QPixmap &image) { m_backgroundImage = image; }

    QFont zuv_titleFont() const { return m_titleFont; }
    void setZuv_titleFont(const QFont &font);
    const ZUVTitleAttributes &titleAttributes() const { return m_titleAttributes; }
    // When set, these replace titleAttributes() for drawing (not for measuring).
    std::optional<ZUVTitleAttributes> zuv_titleAttributes() const { return m_customTitleAttributes; }
    void setZuv_titleAttributes(const std::optional<ZUVTitleAttributes> &attributes)
    {
        m_customTitleAttributes = attributes;
    }
    quint64 zuv_alignment() const { return m_alignment; }
    void setZuv_alignment(quint64 alignment);
    quint64 zuv_lineBreakMode() const { return m_lineBreakMode; }
    void setZuv_lineBreakMode(quint64 lineBreakMode);
    // 0 strike-through, 1 underline; other values change nothing.
    qint64 zuv_lineStyle() const { return m_lineStyle; }
    void setZuv_lineStyle(qint64 lineStyle);
    // A ZUVTitleAlignment value.
    qint64 zuv_titleAlignment() const { return m_titleAlignment; }
    void setZuv_titleAlignment(qint64 titleAlignment);
    qreal zuv_spacing() const { return m_spacing; }
    void setZuv_spacing(qreal spacing) { m_spacing = spacing; }

    // Where the current title and image go in the current bounds (y-up).
    ZUVButtonLayout currentLayout() const;

protected:
    void mouseEntered(QEnterEvent *event) override;
    void mouseExited(QEvent *event) override;
    void mouseDown(QMouseEvent *event) override;
    void mouseUp(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupMakeInitialize();
    ZUVButtonStateRecord &getAttributeForState(qint64 state);
    bool handlesHover() const { return m_enabled && !m_cancelHighlighted; }
    void drawTitle(QPainter &painter, const QRectF &qtRect) const;

    QMap<qint64, ZUVButtonStateRecord> m_stateAttributes {{ZUVControlStateNormal, {{}, QColor(Qt::white), {}, {}}}};
    qint64 m_controlState = ZUVControlStateNormal;

    QString m_title;
    QColor m_titleColor;
    QPixmap m_image;
    QPixmap m_backgroundImage;

    QFont m_titleFont;
    ZUVTitleAttributes m_titleAttributes;
    std::optional<ZUVTitleAttributes> m_customTitleAttributes;
    quint64 m_alignment = 0;
    quint64 m_lineBreakMode = 0;
    qint64 m_lineStyle = 0;
    qint64 m_titleAlignment = ZUVTitleAlignmentImageAboveTitle;
    qreal m_spacing = 0;

    bool m_enabled = true;
    bool m_selected = false;
    bool m_cancelHighlighted = true;
    bool m_tostRespond = false;
};
