/*
 * Builds the home window on demand. loadWindow wraps a new home view controller in a fixed-size,
 * centred window, and hands that controller the window this one was opened from. windowDidLoad
 * runs the base set-up first, then lays out the title bar at kTitleBarHeight.
 */
#include "screens/home/ZUVHomePageWindowController.h"

#include "kit/ZUVBaseWindow.h"
#include "screens/home/ZUVHomePageViewController.h"

#include <QDebug>

ZUVHomePageWindowController::ZUVHomePageWindowController() = default;

ZUVHomePageWindowController::~ZUVHomePageWindowController() = default;

void ZUVHomePageWindowController::loadWindow()
{
    auto content = std::make_unique<ZUVHomePageViewController>();
    content->setBeforeWindow(beforeWindow());
    std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    window->setFixedContentSize(kContentSize);
    window->center();
    setWindow(std::move(window));
}

void ZUVHomePageWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow();
    qDebug() << Q_FUNC_INFO;
}

void ZUVHomePageWindowController::updateTitleBarOfWindow()
{
    window()->layoutTitleBar(kTitleBarHeight);
}
