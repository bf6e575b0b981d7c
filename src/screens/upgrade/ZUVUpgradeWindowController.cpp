/*
 * Builds the upgrade window around a new upgrade screen and hands it beforeWindow and the version
 * record. The record is copied into the screen only when the window loads, so setVersion must come
 * before that. The title bar's minimise and close buttons are hidden, and the desktop's close is
 * routed to the screen's didTapClose.
 */
#include "screens/upgrade/ZUVUpgradeWindowController.h"

#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "screens/upgrade/ZUVUpgradeViewController.h"

#include <QDebug>

ZUVUpgradeWindowController::ZUVUpgradeWindowController() = default;

ZUVUpgradeWindowController::~ZUVUpgradeWindowController() = default;

void ZUVUpgradeWindowController::loadWindow()
{
    auto content = std::make_unique<ZUVUpgradeViewController>();
    content->setBeforeWindow(beforeWindow());
    content->setVersion(m_version);
    // The raw pointer is taken before the move, because content is empty afterwards; the close
    // action below uses it.
    ZUVUpgradeViewController *screen = content.get();
    std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    // The desktop's close does what the screen's own close button does.
    window->setDesktopCloseAction([screen] { screen->didTapClose(); });
    window->setFixedContentSize(kContentSize);
    // The window is centred here, after its fixed size is set.
    window->center();
    setWindow(std::move(window));
}

void ZUVUpgradeWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow();
    qDebug() << Q_FUNC_INFO;
}

void ZUVUpgradeWindowController::updateTitleBarOfWindow()
{
    // The screen's own close button is the only way out; the window's controls stay hidden.
    ZUVBaseWindow *target = window();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->hide();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->hide();
    target->layoutTitleBar(kTitleBarHeight);
}
