#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class ZUVButton;
class ZUVImageView;
class ZUVPopoverDelegate;

// The settings drop-down under the home screen's settings button: a panel with a pointer at its
// top right and two items, "软件升级" above "退出登录". It draws nothing itself and decides
// nothing: it lays its parts out from its own frame (y-up, see ZUVPopoverLayout) each time the
// frame is set, and reports item clicks to its delegate. Showing and hiding it is its user's job.
class ZUVPopover : public QWidget
{
    Q_OBJECT
public:
    // Has its parts, laid out once a frame is set.
    explicit ZUVPopover(QWidget *parent = nullptr);
    // Placed at the frame and laid out.
    explicit ZUVPopover(const QRectF &frame, QWidget *parent = nullptr);
    ~ZUVPopover() override;

    // Places the drop-down in its parent (y-up) and lays out its parts.
    void setFrame(const QRectF &frame);
    QRectF frame() const;

    // Made on first read, then kept. The items sit in the panel, the panel and pointer in this view.
    ZUVButton *upgradeButton();
    ZUVButton *signOutButton();
    ZUVImageView *backgroundView();
    ZUVImageView *arrowImageView();

    // Held weakly: a delegate that is a QObject is forgotten once destroyed.
    ZUVPopoverDelegate *delegate() const;
    void setDelegate(ZUVPopoverDelegate *delegate);

    void didTapUpgrade(ZUVButton *sender);
    void didTapSignOut(ZUVButton *sender);

private:
    void setupMakeAddSubviews();
    void setupMakeLayoutSubviews();
    ZUVButton *makeItem(const QString &title, const QString &imageName, void (ZUVPopover::*action)(ZUVButton *));

    QPointer<ZUVButton> m_upgradeButton; // child of the panel
    QPointer<ZUVButton> m_signOutButton; // child of the panel
    QPointer<ZUVImageView> m_backgroundView; // child
    QPointer<ZUVImageView> m_arrowImageView; // child
    ZUVPopoverDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};
