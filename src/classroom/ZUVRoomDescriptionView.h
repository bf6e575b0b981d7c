#pragma once

#include "classroom/ZUVAttributedString.h"
#include "kit/ZUVView.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>

class QLabel;
class ZUVAttributedLabel;

// The one-line strip above the course page that names what is being presented: a small state
// icon and one line of title text. The class room sets icon, colour and title; the strip only
// shows them and lays them out.
class ZUVRoomDescriptionView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVRoomDescriptionView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;
    void setupMakeLayoutSubviews();

    // Null until set; the strip starts out with the "titlestate" icon.
    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);
    // Invalid until set; the colour of the title outside its own colour runs.
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &titleColor);
    // Empty until set; the strip starts out titled "我的编程界面".
    ZUVAttributedString attribtStr() const { return m_attribtStr; }
    void setAttribtStr(const ZUVAttributedString &attribtStr);

    QLabel *imageView();
    ZUVAttributedLabel *titleLabel();

private:
    void setupMakeAddSubviews();

    QPixmap m_image;
    QColor m_titleColor;
    ZUVAttributedString m_attribtStr;
    QPointer<QLabel> m_imageView; // child of the strip
    QPointer<ZUVAttributedLabel> m_titleLabel; // child of the strip
};
