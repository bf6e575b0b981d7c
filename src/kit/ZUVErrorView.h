#pragma once

#include "kit/ZUVView.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>

class ZUVButton;

// A one-line notice strip (the sign-in form's errors, the class room's lost link): an optional icon
// left of a text, drawn by one button that fills the strip.
class ZUVErrorView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVErrorView(const QRectF &frame, QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;

    QString errorTitle() const { return m_errorTitle; }
    void setErrorTitle(const QString &errorTitle);
    // A null pixmap shows no icon.
    QPixmap errorImage() const { return m_errorImage; }
    void setErrorImage(const QPixmap &errorImage);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &titleColor);
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont &titleFont);

    ZUVButton *errorButton();

private:
    QString m_errorTitle;
    QPixmap m_errorImage;
    QColor m_titleColor;
    QFont m_titleFont;
    QPointer<ZUVButton> m_errorButton; // a child of this view
};
