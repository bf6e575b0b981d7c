#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class ZUVBaseViewController;
class ZUVBaseWindow;

// The controller of one screen: builds the screen's window on first use and owns it. Showing it
// makes it the application's current screen.
//
// Screens are shared: create controllers with std::make_shared. A screen stays alive while its
// window is open (it is the current screen only until then) and while a later screen names its
// window as the one to return to; it goes once neither holds any longer.
class ZUVBaseWindowController : public QObject, public std::enable_shared_from_this<ZUVBaseWindowController>
{
    Q_OBJECT
public:
    ZUVBaseWindowController();
    ~ZUVBaseWindowController() override;

    // Loads the window on first call: loadWindow(), then windowDidLoad().
    ZUVBaseWindow *window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    ZUVBaseViewController *contentViewController() const;

    // Shows the window and makes this controller the application delegate's mainWindowController.
    virtual void showWindow();

    // The window that opened this screen, held weakly; handed to the view controller when the
    // window loads.
    ZUVBaseWindow *beforeWindow() const;
    void setBeforeWindow(ZUVBaseWindow *window);

    // Nothing reaches it; it does nothing.
    void didTapClose() { }

protected:
    // Builds the window; overrides end with setWindow().
    virtual void loadWindow() = 0;
    virtual void windowDidLoad() { }
    void setWindow(std::unique_ptr<ZUVBaseWindow> window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void releaseOpenWindowHold();

    std::unique_ptr<ZUVBaseWindow> m_window;
    QPointer<ZUVBaseWindow> m_beforeWindow;
    // Set while the window is on screen: an open window keeps its screen alive.
    std::shared_ptr<ZUVBaseWindowController> m_openWindowHold;
};
