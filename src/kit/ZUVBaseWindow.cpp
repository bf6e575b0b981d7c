/*
 * Builds the frameless window every screen lives in, with drawn close and minimise controls placed
 * in a top strip and laid out again on every resize. windowWithContentViewController() loads a
 * controller's view, takes ownership of the controller and fills the window with that view. A
 * close first passes through the desktop-close diversion. An accepted close ends the window's
 * modal session and emits windowWillClose(), and a retired window refuses to be shown again.
 */
#include "kit/ZUVBaseWindow.h"

#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVWindowDelegate.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/modal/ZUVModalSession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace {

ZUVButton *makeStandardButton(QWidget *window, const QString &normalImage, const QString &hoverImage)
{
    // Each control shows the first pixmap for state 0 and the second for state 1, over a
    // transparent background.
    auto *button = new ZUVButton(QRectF(), window); // child of the window
    button->setZuv_backgroundColor(Qt::transparent);
    button->zuv_setImage(ZUVImages::pixmap(normalImage), 0);
    button->zuv_setImage(ZUVImages::pixmap(hoverImage), 1);
    return button;
}

} // namespace

ZUVBaseWindow::ZUVBaseWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QCoreApplication::applicationName());
    m_closeButton =
        makeStandardButton(this, QStringLiteral("window_button_close"), QStringLiteral("window_button_close_hover"));
    m_minimiseButton = makeStandardButton(
        this, QStringLiteral("window_button_minimise"), QStringLiteral("window_button_minimise_hover"));
    m_closeButton->zuv_addTarget(
        this, [this](ZUVControl *) { close(); }, 16);
    m_minimiseButton->zuv_addTarget(
        this, [this](ZUVControl *) { showMinimized(); }, 16);
    // The controls are laid out at the default height before any content exists; resizeEvent()
    // repeats this as the size changes.
    layoutTitleBar(m_titleBarHeight);
    center();
}

ZUVBaseWindow::~ZUVBaseWindow()
{
    // The controller's view is a child of this window: let the controller delete it first.
    m_contentViewController.reset();
}

std::unique_ptr<ZUVBaseWindow> ZUVBaseWindow::windowWithContentViewController(
    std::unique_ptr<ZUVBaseViewController> controller)
{
    auto window = std::make_unique<ZUVBaseWindow>();
    // view() loads the view while the controller is still held here, before ownership moves to the
    // window.
    QWidget *view = controller->view();
    window->m_contentViewController = std::move(controller);
    window->resize(view->size());
    window->setContentView(view);
    // Centring comes after the resize, since center() uses the current size.
    window->center();
    return window;
}

ZUVBaseWindowController *ZUVBaseWindow::windowController() const
{
    return m_windowController;
}

void ZUVBaseWindow::setWindowController(ZUVBaseWindowController *controller)
{
    m_windowController = controller;
}

void ZUVBaseWindow::setContentView(QWidget *view)
{
    m_contentView = view;
    // Reparenting makes the view a child of this window, and raising the controls afterwards keeps
    // them drawn over it.
    view->setParent(this);
    ZUVGeometry::setFrame(view, QRectF(QPointF(0, 0), QSizeF(size())));
    view->show();
    raiseStandardButtons();
}

void ZUVBaseWindow::raiseStandardButtons()
{
    m_closeButton->raise();
    m_minimiseButton->raise();
}

ZUVButton *ZUVBaseWindow::standardWindowButton(StandardButton button) const
{
    return button == StandardButton::Close ? m_closeButton : m_minimiseButton;
}

void ZUVBaseWindow::layoutTitleBar(double titleBarHeight)
{
    m_titleBarHeight = titleBarHeight;
    // y is measured up from the bottom edge. For a 400-high window and a 28-high strip, y = 400 -
    // 28 + 7 = 379, so the 14-point controls sit 7 points below the top.
    const double y = height() - titleBarHeight + (titleBarHeight - kStandardButtonSide) / 2;
    m_closeButton->setFrame(QRectF(kCloseButtonX, y, kStandardButtonSide, kStandardButtonSide));
    m_minimiseButton->setFrame(QRectF(kMinimiseButtonX, y, kStandardButtonSide, kStandardButtonSide));
}

void ZUVBaseWindow::setFixedContentSize(const QSizeF &size)
{
    setFixedSize(size.toSize());
}

void ZUVBaseWindow::center()
{
    // With no screen at all the window stays where it is.
    const QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    QRect frame(QPoint(), size());
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void ZUVBaseWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void ZUVBaseWindow::setVisible(bool visible)
{
    // Only showing is refused; hiding a retired window still works.
    if (visible && m_retired) {
        qDebug() << "ZUVBaseWindow: not showing" << windowController() << "- its session has ended";
        return;
    }
    QWidget::setVisible(visible);
}

ZUVWindowDelegate *ZUVBaseWindow::windowDelegate() const
{
    return m_windowDelegate.get();
}

void ZUVBaseWindow::setWindowDelegate(ZUVWindowDelegate *delegate)
{
    m_windowDelegate.set(delegate);
}

void ZUVBaseWindow::didTapClose(ZUVControl *sender)
{
    Q_UNUSED(sender);
    qDebug() << Q_FUNC_INFO;
    ZUVModalSession::stopModalForWindow(this);
    if (ZUVWindowDelegate *delegate = windowDelegate())
        delegate->didTapWindowClose(this);
}

void ZUVBaseWindow::closeEvent(QCloseEvent *event)
{
    // A diverted close returns without ending the modal session or emitting windowWillClose().
    if (m_desktopClose.divert(this, event))
        return;
    QWidget::closeEvent(event);
    // Only an accepted close ends the modal session and announces itself; a close refused along
    // the way leaves both untouched.
    if (!event->isAccepted())
        return;
    ZUVModalSession::stopModalForWindow(this);
    emit windowWillClose();
}

void ZUVBaseWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        ZUVGeometry::setFrame(m_contentView, QRectF(QPointF(0, 0), QSizeF(size())));
    // The drawn controls keep their distance from the top edge.
    layoutTitleBar(m_titleBarHeight);
}
