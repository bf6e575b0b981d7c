#include "screens/login/ZUVLoginWindowController.h"

#include "kit/ZUVBaseWindow.h"
#include "screens/login/ZUVLoginViewController.h"

#include <QDebug>

ZUVLoginWindowController::ZUVLoginWindowController() = default;

void ZUVLoginWindowController::loadWindow()
{
    // No window to return to: this one is the root of the chain. The window centred itself when
    // it was made and is not centred again.
    auto window = ZUVBaseWindow::windowWithContentViewController(std::make_unique<ZUVLoginViewController>());
    window->setFixedContentSize(QSizeF(kWidth, kHeight));
    setWindow(std::move(window));
}

void ZUVLoginWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow();
    qDebug() << "ZUVLoginWindowController::windowDidLoad";
}

void ZUVLoginWindowController::updateTitleBarOfWindow()
{
    window()->layoutTitleBar(kTitleBarHeight);
}
