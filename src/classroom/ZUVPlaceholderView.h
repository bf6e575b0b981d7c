#pragma once

#include "kit/ZUVView.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QLabel;

// The cover of a video tile while there is no picture to show: a picture with a one-line
// caption under it, centred as one block on a dark grey background.
class ZUVPlaceholderView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVPlaceholderView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Invalid until set; the caption starts out in the sky blue of the class room.
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &titleColor);
    // A null pixmap shows no picture; the caption then sits alone in the middle.
    QPixmap placeholderImage() const { return m_placeholderImage; }
    void setPlaceholderImage(const QPixmap &placeholderImage);

    // The picture, at its own size (never scaled).
    QLabel *placeholderView();
    QLabel *titleLabel();

private:
    void layoutSubviews();

    QString m_title;
    QColor m_titleColor;
    QPixmap m_placeholderImage;
    QPointer<QLabel> m_placeholderView; // child of this view
    QPointer<QLabel> m_titleLabel; // child of this view
};
