#include "classroom/ZUVLiveWindow.h"

#include "classroom/ZUVLiveViewController.h"
#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

ZUVLiveWindow::ZUVLiveWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(QCoreApplication::applicationName());
    // A tool window may otherwise be shown without taking focus; the coding page needs it.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

ZUVLiveWindow::~ZUVLiveWindow()
{
    // The controller's view is a child of this window: let the controller delete it first.
    m_contentViewController.reset();
}

std::unique_ptr<ZUVLiveWindow> ZUVLiveWindow::windowWithContentViewController(
    std::unique_ptr<ZUVLiveViewController> controller)
{
    auto window = std::make_unique<ZUVLiveWindow>();
    ZUVView *view = controller->view();
    window->m_contentViewController = std::move(controller);
    window->m_contentView = view;
    window->resize(view->size());
    view->setParent(window.get());
    ZUVGeometry::setFrame(view, QRectF(QPointF(0, 0), QSizeF(view->size())));
    view->show();
    return window;
}

bool ZUVLiveWindow::hasShadow() const
{
    return windowFlags().testFlag(Qt::NoDropShadowWindowHint) == false;
}

bool ZUVLiveWindow::canBecomeKeyWindow() const
{
    return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && !testAttribute(Qt::WA_ShowWithoutActivating);
}

void ZUVLiveWindow::setParentWindow(QWidget *parentWindow)
{
    if (m_parentWindow == parentWindow)
        return;
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    m_parentWindow = parentWindow ? parentWindow->window() : nullptr;
    if (m_parentWindow) {
        m_parentWindow->installEventFilter(this);
        m_lastParentPosition = m_parentWindow->pos();
    }
    attachTransientParent();
}

void ZUVLiveWindow::attachTransientParent()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return; // done when the window is shown
    QWindow *parentHandle = m_parentWindow ? m_parentWindow->windowHandle() : nullptr;
    handle->setTransientParent(parentHandle);
}

void ZUVLiveWindow::showEvent(QShowEvent *event)
{
    attachTransientParent();
    QWidget::showEvent(event);
}

void ZUVLiveWindow::closeEvent(QCloseEvent *event)
{
    if (m_desktopClose.divert(this, event))
        return;
    QWidget::closeEvent(event);
}

void ZUVLiveWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The content fills the window, as a window's content view does; the live content controller
    // may then place its root view itself.
    if (m_contentView)
        ZUVGeometry::setFrame(m_contentView, QRectF(QPointF(0, 0), QSizeF(size())));
}

bool ZUVLiveWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parentWindow && event->type() == QEvent::Move) {
        const QPoint position = m_parentWindow->pos();
        move(pos() + (position - m_lastParentPosition));
        m_lastParentPosition = position;
    }
    return QWidget::eventFilter(watched, event);
}
