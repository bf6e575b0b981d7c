#pragma once

#include "kit/ZUVWindowDelegate.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ZUVBaseWindow;
class ZUVBaseWindowController;
class ZUVToolBar;
class ZUVView;

// The content of a screen: owns the screen's root view, puts the tool bar across its top, and
// walks back along the chain of windows that opened each other.
//
// The view is made on first use: loadView() creates it, then viewDidLoad() sets it up. Screens
// that show a tool bar set its titleBarHeight (and the rest of its settings) in their own
// viewDidLoad() before calling this class's, because the bar is pinned at the height it has then.
class ZUVBaseViewController : public QObject, public ZUVWindowDelegate
{
    Q_OBJECT
public:
    ZUVBaseViewController();
    ~ZUVBaseViewController() override;

    ZUVView *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    // Created on first read, as a child of the view.
    ZUVToolBar *toolBar();
    // The height the bar was pinned at; none before viewDidLoad() has run.
    std::optional<double> pinnedToolBarHeight() const { return m_pinnedToolBarHeight; }

    // The window to return to. Held strongly: the screen that owns it stays alive as long as
    // this controller does.
    ZUVBaseWindow *beforeWindow() const;
    void setBeforeWindow(ZUVBaseWindow *window);

    // Closes this screen's window and brings beforeWindow() to the front (a retired window stays
    // closed).
    void popWindowController();
    // Walks back from this screen's window to the root of the chain.
    void popRootWindowController();
    // Closes window, then each window it was opened from, until the one whose content controller
    // is the root of the chain, which comes to the front. A chain without a root ends quietly,
    // its last window closed.
    void popToWindowController(ZUVBaseWindow *window);

    // True for the sign-in screen's controller (and its subclasses): the window the walk back
    // stops at. The sign-in controller overrides it.
    virtual bool isRootOfWindowChain() const { return false; }

    // Ends every screen opened from this screen's window, directly or through others: a sign-out
    // ends the signed-in session this way from the sign-in window. Their windows are all retired
    // first, so that none is brought back by another on its way out; then each screen ends
    // (windowChainDidEnd()), the furthest along the chain first. This screen's window stays as it is.
    void endScreensOpenedFromThisWindow();

protected:
    // This screen's part when the chain it was opened in ends: the alerts it runs end unanswered
    // and its window closes (which also ends a modal session run for it). Screens with more to end
    // override it.
    virtual void windowChainDidEnd();

    // Makes the root view; the default is a plain box view. Overrides call setView().
    virtual void loadView();
    void setView(std::unique_ptr<ZUVView> view);
    // Overrides configure the tool bar, call this, then set up the rest.
    virtual void viewDidLoad();
    // Each time the program shows the view: before it appears, and once it has appeared (one
    // event-loop turn later, if it is still shown). A window restored by the desktop is neither.
    virtual void viewWillAppear() { }
    virtual void viewDidAppear() { }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pinToolBar();

    std::unique_ptr<ZUVView> m_view;
    QPointer<ZUVToolBar> m_toolBar; // child of the view
    std::optional<double> m_pinnedToolBarHeight;
    QPointer<ZUVBaseWindow> m_beforeWindow;
    std::shared_ptr<ZUVBaseWindowController> m_beforeWindowController; // keeps beforeWindow alive
};
