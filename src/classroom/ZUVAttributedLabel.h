#pragma once

#include "classroom/ZUVAttributedString.h"

#include <QColor>
#include <QWidget>

// One line of coloured plain text, left-aligned and centred vertically. It never wraps: what does
// not fit is cut at the label's right edge.
class ZUVAttributedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ZUVAttributedLabel(QWidget *parent = nullptr);

    ZUVAttributedString attributedText() const { return m_attributedText; }
    void setAttributedText(const ZUVAttributedString &attributedText);
    // The colour of every character outside the text's own runs.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &textColor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ZUVAttributedString m_attributedText;
    QColor m_textColor = Qt::black;
};
