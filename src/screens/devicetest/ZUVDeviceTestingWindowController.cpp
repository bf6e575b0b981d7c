#include "screens/devicetest/ZUVDeviceTestingWindowController.h"

#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "platform/memory/ZUVFreedMemory.h"
#include "screens/devicetest/ZUVDeviceTestingViewController.h"

#include <QDebug>

ZUVDeviceTestingWindowController::ZUVDeviceTestingWindowController() = default;

ZUVDeviceTestingWindowController::~ZUVDeviceTestingWindowController() = default;

void ZUVDeviceTestingWindowController::loadWindow()
{
    auto content = std::make_unique<ZUVDeviceTestingViewController>();
    content->setBeforeWindow(beforeWindow());
    ZUVDeviceTestingViewController *screen = content.get();
    std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    // Every way the window closes (its pages, the success path, the window manager) ends the test.
    connect(window.get(), &ZUVBaseWindow::windowWillClose, screen, &ZUVDeviceTestingViewController::endTest);
    window->setDesktopCloseAction([screen] { screen->didTapShownPageClose(); });
    window->setFixedContentSize(kContentSize);
    window->center();
    setWindow(std::move(window));
}

void ZUVDeviceTestingWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow();
    // The test releases its engine when its window closes; this screen may stay the current one.
    connect(window(), &ZUVBaseWindow::windowWillClose, this, &ZUVFreedMemory::returnAfterMediaWindowClosed);
    qDebug() << Q_FUNC_INFO;
}

void ZUVDeviceTestingWindowController::updateTitleBarOfWindow()
{
    // The pages' own close buttons are the only way out; the window's controls stay hidden.
    ZUVBaseWindow *target = window();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->hide();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Close)->hide();
    target->layoutTitleBar(kTitleBarHeight);
}
