#include "screens/browser/ZUVURLWindowController.h"

#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "screens/browser/ZUVURLViewController.h"

#include <QDebug>

ZUVURLWindowController::ZUVURLWindowController() = default;

ZUVURLWindowController::~ZUVURLWindowController() = default;

void ZUVURLWindowController::loadWindow()
{
    auto content = std::make_unique<ZUVURLViewController>();
    ZUVURLViewController *viewController = content.get();
    content->setBeforeWindow(beforeWindow());
    // Before the view exists: the website data removal is requested here, the page loads once the
    // web view is made.
    content->setUrlString(m_urlString);
    std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    window->setWindowDelegate(viewController);
    connect(window.get(), &ZUVBaseWindow::windowWillClose, viewController, &ZUVURLViewController::windowWillClose);
    window->setFixedContentSize(kContentSize);
    window->center();
    setWindow(std::move(window));
}

void ZUVURLWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow();
    qDebug() << Q_FUNC_INFO;
}

void ZUVURLWindowController::updateTitleBarOfWindow()
{
    // The close control asks the screen, which closes the window and brings its opener back; the
    // minimise control keeps its own behaviour.
    ZUVBaseWindow *target = window();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Close)
        ->zuv_addTarget(target, &ZUVBaseWindow::didTapClose, ZUVControlEventMouseUp);
    target->layoutTitleBar(kTitleBarHeight);
}
