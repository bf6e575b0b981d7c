/*
 * Gives each screen a root view made on first use, with a tool bar pinned across its top. It also
 * walks the chain of windows that opened each other, through each content controller's
 * beforeWindow(). viewDidLoad() makes the bar, records its height and installs the event filter
 * that re-pins the bar on resize and drives viewWillAppear() and viewDidAppear(). The pop methods
 * and endScreensOpenedFromThisWindow() all follow that chain back.
 */
#include "kit/ZUVBaseViewController.h"

#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVToolBarLayout.h"
#include "platform/dispatch/ZUVDispatch.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>

#include <algorithm>

namespace {

// How many steps back along the chain `window` reaches `opener`: 1 for a window opened from it,
// 2 for one opened from such a window, and so on; 0 when the chain does not lead there.
int stepsBackTo(const ZUVBaseWindow *opener, const ZUVBaseWindow *window)
{
    // One step is counted per hop before comparing. With opener A and the chain C to B to A, C
    // gives 2. A chain that runs out at a null beforeWindow gives 0.
    int steps = 0;
    while (window) {
        const ZUVBaseViewController *content = window->contentViewController();
        window = content ? content->beforeWindow() : nullptr;
        ++steps;
        if (window == opener)
            return steps;
    }
    return 0;
}

} // namespace

ZUVBaseViewController::ZUVBaseViewController() = default;

ZUVBaseViewController::~ZUVBaseViewController() = default;

ZUVView *ZUVBaseViewController::view()
{
    // m_view is set before viewDidLoad() runs, so the toolBar() call inside it reaches view()
    // without loading a second time.
    if (!m_view) {
        loadView();
        Q_ASSERT(m_view);
        viewDidLoad();
    }
    return m_view.get();
}

void ZUVBaseViewController::loadView()
{
    setView(std::make_unique<ZUVView>());
}

void ZUVBaseViewController::setView(std::unique_ptr<ZUVView> view)
{
    m_view = std::move(view);
}

ZUVToolBar *ZUVBaseViewController::toolBar()
{
    ZUVView *root = view(); // loading the view may already make the bar
    if (!m_toolBar)
        m_toolBar = new ZUVToolBar(QRectF(), root); // child of the view
    return m_toolBar;
}

void ZUVBaseViewController::viewDidLoad()
{
    m_view->setZuv_backgroundColor(ZUVColor::randomColor()); // a placeholder that screens cover
    ZUVToolBar *bar = toolBar();
    bar->raise();
    bar->show();
    // The height is read once here: later changes to the bar's titleBarHeight do not move the
    // pinned frame.
    m_pinnedToolBarHeight = bar->titleBarHeight();
    m_view->installEventFilter(this);
    pinToolBar();
}

void ZUVBaseViewController::pinToolBar()
{
    // Until viewDidLoad() has recorded a height this does nothing.
    if (m_toolBar && m_pinnedToolBarHeight)
        m_toolBar->setFrame(ZUVToolBarLayout::pinnedToTop(m_view->size(), *m_pinnedToolBarHeight));
}

bool ZUVBaseViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.get() && event->type() == QEvent::Resize)
        pinToolBar();
    // Only a show the program asked for counts, not a spontaneous one from the desktop. The appear
    // callback waits a turn of the event loop and is skipped if the view has been hidden or
    // released meanwhile.
    if (watched == m_view.get() && event->type() == QEvent::Show && !event->spontaneous()) {
        viewWillAppear();
        ZUVDispatch::async(this, [this] {
            if (m_view && m_view->isVisible())
                viewDidAppear();
        });
    }
    return QObject::eventFilter(watched, event);
}

ZUVBaseWindow *ZUVBaseViewController::beforeWindow() const
{
    return m_beforeWindow;
}

void ZUVBaseViewController::setBeforeWindow(ZUVBaseWindow *window)
{
    m_beforeWindow = window;
    ZUVBaseWindowController *owner = window ? window->windowController() : nullptr;
    // The window's controller is held through its shared ownership. A controller not owned by a
    // std::shared_ptr yields an empty lock, and then only the weak pointer to the window remains.
    m_beforeWindowController = owner ? owner->weak_from_this().lock() : nullptr;
}

void ZUVBaseViewController::popWindowController()
{
    if (m_view)
        m_view->window()->close();
    if (m_beforeWindow)
        m_beforeWindow->makeKeyAndOrderFront();
}

void ZUVBaseViewController::popRootWindowController()
{
    if (m_view)
        popToWindowController(qobject_cast<ZUVBaseWindow *>(m_view->window()));
}

void ZUVBaseViewController::popToWindowController(ZUVBaseWindow *window)
{
    // Windows closed on the way stay alive until the event loop next turns (their controllers
    // are let go then), so the chain can be read after each close.
    while (window) {
        window->close();
        ZUVBaseViewController *content = window->contentViewController();
        ZUVBaseWindow *before = content ? content->beforeWindow() : nullptr;
        ZUVBaseViewController *beforeContent = before ? before->contentViewController() : nullptr;
        qDebug().nospace() << "beforeVC: " << beforeContent;
        // For the chain A (root) to B to C, starting at C: C closes; B is not the root, so the
        // walk moves on and closes B; A is the root and comes to the front. A window without a
        // content controller ends the walk.
        if (beforeContent && beforeContent->isRootOfWindowChain()) {
            before->makeKeyAndOrderFront();
            return;
        }
        window = beforeContent ? before : nullptr;
    }
}

void ZUVBaseViewController::endScreensOpenedFromThisWindow()
{
    const auto *opener = qobject_cast<ZUVBaseWindow *>(m_view ? m_view->window() : nullptr);
    if (!opener)
        return;
    struct Opened
    {
        int steps;
        QPointer<ZUVBaseWindow> window;
    };
    QList<Opened> opened;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<ZUVBaseWindow *>(widget);
        if (const int steps = window ? stepsBackTo(opener, window) : 0)
            opened.append({steps, window});
    }
    // Furthest first: a window three steps away ends before one two steps away. stable_sort keeps
    // the topLevelWidgets() order among equal distances.
    std::stable_sort(opened.begin(), opened.end(), [](const Opened &a, const Opened &b) { return a.steps > b.steps; });
    for (const Opened &screen : std::as_const(opened))
        screen.window->retire();
    // Every window is retired before any screen ends. The QPointer is checked because ending one
    // screen may already have destroyed another's window.
    for (const Opened &screen : std::as_const(opened)) {
        if (ZUVBaseViewController *content = screen.window ? screen.window->contentViewController() : nullptr)
            content->windowChainDidEnd();
    }
}

void ZUVBaseViewController::windowChainDidEnd()
{
    // Alerts run with this controller as owner end with ZUVAlertAbortReturn.
    ZUVAlert::abortAlertsOf(this);
    if (m_view)
        m_view->window()->close();
}
