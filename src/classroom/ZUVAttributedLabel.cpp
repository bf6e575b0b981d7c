/*
 * Paints an attributed string as one unwrapped line. paintEvent flattens line breaks to blanks and
 * turns each colour run into a QTextLayout format range over the same character positions. It then
 * lays out a single line as wide as the widget and draws it centred vertically, with the label's
 * text colour as the default pen. The setters only store the value and schedule a repaint.
 */
#include "classroom/ZUVAttributedLabel.h"

#include <QPainter>
#include <QTextLayout>

ZUVAttributedLabel::ZUVAttributedLabel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZUVAttributedLabel::setAttributedText(const ZUVAttributedString &attributedText)
{
    m_attributedText = attributedText;
    update();
}

void ZUVAttributedLabel::setTextColor(const QColor &textColor)
{
    m_textColor = textColor;
    update();
}

void ZUVAttributedLabel::paintEvent(QPaintEvent *)
{
    if (m_attributedText.text.isEmpty())
        return;
    // A line break in the text would start a second line; show it as a blank instead.
    QString text = m_attributedText.text;
    // Each break becomes exactly one blank, so the text keeps its length and every run still
    // covers the same characters.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));

    QList<QTextLayout::FormatRange> formats;
    for (const ZUVAttributedString::ColorRun &run : m_attributedText.runs) {
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(run.length);
        range.format.setForeground(run.foreground);
        formats.append(range);
    }

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    // With NoWrap this one line holds the whole text, and the clip rectangle below cuts whatever
    // runs past the right edge.
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(width());
    layout.endLayout();
    if (!line.isValid())
        return;

    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setPen(m_textColor);
    const qreal y = (height() - line.height()) / 2;
    layout.draw(&painter, QPointF(0, y));
}
