/*
 * Builds the settings drop-down from four parts that are made on first use, and routes item clicks
 * to a delegate. Construction creates and parents the parts, with the items inside the panel. Each
 * setFrame asks ZUVPopoverLayout for rectangles computed from the new size and applies them. The
 * item buttons call didTapUpgrade or didTapSignOut on mouse-up, and these forward to the delegate
 * while one is still alive.
 */
#include "screens/home/ZUVPopover.h"

#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "screens/home/ZUVPopoverDelegate.h"
#include "screens/home/ZUVPopoverLayout.h"

#include <QFont>

namespace {

constexpr int kItemFontSize = 14;
constexpr double kItemSpacing = 6;

} // namespace

ZUVPopover::ZUVPopover(QWidget *parent)
    : QWidget(parent)
{
    // The parts exist from construction, but they have no place until setFrame lays them out.
    setupMakeAddSubviews();
}

ZUVPopover::ZUVPopover(const QRectF &frame, QWidget *parent)
    : ZUVPopover(parent)
{
    setFrame(frame);
}

ZUVPopover::~ZUVPopover() = default;

void ZUVPopover::setFrame(const QRectF &frame)
{
    ZUVGeometry::setFrame(this, frame);
    // Layout runs after every frame change, because every part's rectangle is derived from the
    // drop-down's size.
    setupMakeLayoutSubviews();
}

QRectF ZUVPopover::frame() const
{
    return ZUVGeometry::frame(this);
}

void ZUVPopover::setupMakeAddSubviews()
{
    arrowImageView()->setParent(this);
    backgroundView()->setParent(this);
    // The items move from this view into the panel, so their frames are read in the panel's
    // coordinates.
    upgradeButton()->setParent(backgroundView());
    signOutButton()->setParent(backgroundView());
    // setParent leaves a widget hidden, so each part is shown again after it has been moved.
    for (QWidget *part : {static_cast<QWidget *>(arrowImageView()), static_cast<QWidget *>(backgroundView()),
             static_cast<QWidget *>(upgradeButton()), static_cast<QWidget *>(signOutButton())})
        part->show();
}

void ZUVPopover::setupMakeLayoutSubviews()
{
    const ZUVPopoverLayout layout = ZUVPopoverLayout::make(frame().size());
    arrowImageView()->setFrame(layout.arrow);
    backgroundView()->setFrame(layout.background);
    signOutButton()->setFrame(layout.signOutItem);
    upgradeButton()->setFrame(layout.upgradeItem);
}

ZUVButton *ZUVPopover::makeItem(const QString &title, const QString &imageName, void (ZUVPopover::*action)(ZUVButton *))
{
    // Created as a child of this view; setupMakeAddSubviews later moves it into the panel.
    auto *item = new ZUVButton(this);
    QFont font = item->zuv_titleFont();
    font.setPixelSize(kItemFontSize); // points of the layout are pixels
    item->setZuv_titleFont(font);
    item->setZuv_titleAlignment(ZUVTitleAlignmentImageLeftOfTitle);
    item->setZuv_spacing(kItemSpacing);
    item->zuv_setTitle(title, ZUVControlStateNormal);
    item->zuv_setImage(ZUVImages::pixmap(imageName), ZUVControlStateNormal);
    // A hover look switches the item's hover handling on.
    item->zuv_setBackgroundImage(ZUVImages::pixmap(QStringLiteral("common_background_green")), ZUVControlStateHover);
    // The member function pointer runs on this popover when the mouse is released over the item.
    item->zuv_addTarget(this, action, ZUVControlEventMouseUp);
    return item;
}

ZUVButton *ZUVPopover::upgradeButton()
{
    // Created on the first call and cached. The QPointer turns null if the button is destroyed,
    // and the next call then makes a new one.
    if (!m_upgradeButton)
        m_upgradeButton =
            makeItem(QStringLiteral("软件升级"), QStringLiteral("home_upgrade"), &ZUVPopover::didTapUpgrade);
    return m_upgradeButton;
}

ZUVButton *ZUVPopover::signOutButton()
{
    if (!m_signOutButton)
        m_signOutButton =
            makeItem(QStringLiteral("退出登录"), QStringLiteral("home_signOut"), &ZUVPopover::didTapSignOut);
    return m_signOutButton;
}

ZUVImageView *ZUVPopover::backgroundView()
{
    if (!m_backgroundView) {
        m_backgroundView = new ZUVImageView(this);
        m_backgroundView->setZuv_image(ZUVImages::pixmap(QStringLiteral("home_rectangle")));
    }
    return m_backgroundView;
}

ZUVImageView *ZUVPopover::arrowImageView()
{
    if (!m_arrowImageView) {
        m_arrowImageView = new ZUVImageView(this);
        m_arrowImageView->setZuv_image(ZUVImages::pixmap(QStringLiteral("common_arrows_green_top")));
    }
    return m_arrowImageView;
}

ZUVPopoverDelegate *ZUVPopover::delegate() const
{
    // A QObject delegate that has been destroyed reads as null through the QPointer, so its stale
    // raw pointer is not returned. A delegate that is not a QObject is returned as it was stored.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ZUVPopover::setDelegate(ZUVPopoverDelegate *delegate)
{
    m_delegate = delegate;
    // dynamic_cast gives null for a delegate that does not derive from QObject, and such a
    // delegate stays untracked.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

void ZUVPopover::didTapUpgrade(ZUVButton *sender)
{
    // With no delegate, or a destroyed one, the click is dropped.
    if (ZUVPopoverDelegate *target = delegate())
        target->popoverDidTapUpgrade(sender);
}

void ZUVPopover::didTapSignOut(ZUVButton *sender)
{
    if (ZUVPopoverDelegate *target = delegate())
        target->popoverDidTapSignOut(sender);
}
