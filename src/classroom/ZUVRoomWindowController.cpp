#include "classroom/ZUVRoomWindowController.h"

#include "classroom/ZUVLiveWindow.h" // before its controller, whose inline getter needs the full type
#include "classroom/ZUVLiveWindowController.h"
#include "classroom/ZUVRoomViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "platform/memory/ZUVFreedMemory.h"

#include <QGuiApplication>
#include <QScreen>

ZUVRoomWindowController::ZUVRoomWindowController() = default;

ZUVRoomWindowController::~ZUVRoomWindowController() = default;

ZUVRoomViewController *ZUVRoomWindowController::roomViewController() const
{
    return qobject_cast<ZUVRoomViewController *>(contentViewController());
}

QRect ZUVRoomWindowController::screenFrame() const
{
    if (m_screenFrame)
        return *m_screenFrame;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ZUVRoomWindowController::loadWindow()
{
    const QRect frame = screenFrame();
    auto content = std::make_unique<ZUVRoomViewController>();
    content->setBeforeWindow(beforeWindow());
    if (!frame.isEmpty())
        content->setVisibleFrame(frame);
    ZUVRoomViewController *delegate = content.get();
    std::unique_ptr<ZUVBaseWindow> window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
    window->setWindowDelegate(delegate);
    // Fills the available area exactly; the size is fixed.
    window->setFixedContentSize(frame.isEmpty() ? QSizeF(window->size()) : QSizeF(frame.size()));
    if (!frame.isEmpty())
        window->move(frame.topLeft());
    setWindow(std::move(window));
}

void ZUVRoomWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    updateTitleBarOfWindow(kCloseButtonMargin);
    // A close asked for by the desktop asks the student like the close button does; the screen's own
    // closes, at the end of the class, pass.
    ZUVBaseWindow *target = window();
    target->setDesktopCloseAction([target] { target->didTapClose(); });
    // The class's media has ended when its window closes, whoever still holds this screen.
    connect(window(), &ZUVBaseWindow::windowWillClose, this, &ZUVFreedMemory::returnAfterMediaWindowClosed);
}

void ZUVRoomWindowController::updateTitleBarOfWindow(double marginX)
{
    ZUVBaseWindow *target = window();
    target->standardWindowButton(ZUVBaseWindow::StandardButton::Minimise)->hide();
    // The close button asks the screen instead of closing the window.
    ZUVButton *close = target->standardWindowButton(ZUVBaseWindow::StandardButton::Close);
    close->zuv_addTarget(target, &ZUVBaseWindow::didTapClose, 16);
    target->layoutTitleBar(kTitleBarHeight);
    QRectF frame = close->frame();
    frame.moveLeft(marginX);
    close->setFrame(frame);
}

void ZUVRoomWindowController::setMarginX(double marginX)
{
    m_marginX = marginX;
    updateTitleBarOfWindow(marginX);
}

void ZUVRoomWindowController::setLiveWC(std::unique_ptr<ZUVLiveWindowController> controller)
{
    m_liveWC = std::move(controller);
}
