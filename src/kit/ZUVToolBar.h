#pragma once

#include "kit/ZUVView.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class ZUVButton;

// The custom title bar across the top of every screen: a logo, a thin separator, the screen's
// title in white, a row of buttons from the left and a row flush with the right edge. It lays out
// its parts from fixed numbers each time its frame is set, and nowhere else: screens set the
// title, logo and buttons before the bar is first placed. Pressing on the bar's free area drags
// the window, since the windows have no system title bar.
class ZUVToolBar : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVToolBar(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;
    void setupMakeLayoutSubviews();

    QString title() const { return m_title; }
    // An empty (or null) title hides the separator.
    void setTitle(const QString &title);

    // Only the bar's owner reads it: the height it pins the bar at.
    double titleBarHeight() const { return m_titleBarHeight; }
    void setTitleBarHeight(double height) { m_titleBarHeight = height; }
    double marginX() const { return m_marginX; }
    void setMarginX(double marginX) { m_marginX = marginX; }
    // Reads 10 while the stored value is 0.
    double margin() const { return m_margin == 0 ? 10 : m_margin; }
    void setMargin(double margin) { m_margin = margin; }

    QPixmap logoImage() const { return m_logoImage; }
    void setLogoImage(const QPixmap &image);

    // The bar becomes the views' parent. A later list adds its views without removing the earlier
    // ones; only the latest list is laid out.
    QList<QWidget *> leftButtons() const;
    void setLeftButtons(const QList<QWidget *> &buttons);
    QList<QWidget *> rightButtons() const;
    void setRightButtons(const QList<QWidget *> &buttons);

    QLabel *logoImageView();
    ZUVView *verticalSeperaterView();
    QLabel *titleLabel();

    // A button with the button's defaults, for the caller to place in a list.
    static std::unique_ptr<ZUVButton> setupButton();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setupMakeAddSubviews();
    void showLogoInView();
    void adoptButtons(const QList<QWidget *> &buttons);

    QString m_title;
    double m_titleBarHeight = 0;
    double m_marginX = 0;
    double m_margin = 0;
    QPixmap m_logoImage;
    // Children of the bar; the guards only forget views that someone else deleted.
    QList<QPointer<QWidget>> m_leftButtons;
    QList<QPointer<QWidget>> m_rightButtons;
    QLabel *m_logoImageView = nullptr; // child of the bar
    ZUVView *m_verticalSeperaterView = nullptr; // child of the bar
    QLabel *m_titleLabel = nullptr; // child of the bar
};
