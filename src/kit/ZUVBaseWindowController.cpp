#include "kit/ZUVBaseWindowController.h"

#include "app/AppDelegate.h"
#include "kit/ZUVBaseWindow.h"

#include <QDebug>
#include <QEvent>

ZUVBaseWindowController::ZUVBaseWindowController() = default;

ZUVBaseWindowController::~ZUVBaseWindowController() = default;

ZUVBaseWindow *ZUVBaseWindowController::window()
{
    if (!m_window) {
        loadWindow();
        Q_ASSERT(m_window);
        windowDidLoad();
    }
    return m_window.get();
}

ZUVBaseViewController *ZUVBaseWindowController::contentViewController() const
{
    return m_window ? m_window->contentViewController() : nullptr;
}

ZUVBaseWindow *ZUVBaseWindowController::beforeWindow() const
{
    return m_beforeWindow;
}

void ZUVBaseWindowController::setBeforeWindow(ZUVBaseWindow *window)
{
    m_beforeWindow = window;
}

void ZUVBaseWindowController::setWindow(std::unique_ptr<ZUVBaseWindow> window)
{
    m_window = std::move(window);
    m_window->setWindowController(this);
    m_window->installEventFilter(this);
    connect(m_window.get(), &ZUVBaseWindow::windowWillClose, this, &ZUVBaseWindowController::releaseOpenWindowHold);
}

void ZUVBaseWindowController::showWindow()
{
    window()->makeKeyAndOrderFront();
    if (std::shared_ptr<ZUVBaseWindowController> self = weak_from_this().lock())
        AppDelegate::sharedInstance()->setMainWindowController(std::move(self));
    else
        qWarning() << "ZUVBaseWindowController: a controller not made with std::make_shared cannot become current";
}

bool ZUVBaseWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Show && !m_openWindowHold)
        m_openWindowHold = weak_from_this().lock();
    return QObject::eventFilter(watched, event);
}

void ZUVBaseWindowController::releaseOpenWindowHold()
{
    AppDelegate *application = AppDelegate::sharedInstance();
    // A screen whose window has closed is no longer the current one: nothing shows it again, and
    // held on as current it would keep its pages and their renderer processes until the next screen.
    if (application->mainWindowController().get() == this)
        application->setMainWindowController(nullptr);
    // The close is still being handled by the window: let the screen go once it has finished.
    application->releaseLater(std::move(m_openWindowHold));
}
