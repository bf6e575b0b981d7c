#pragma once

#include "kit/ZUVDesktopClose.h"
#include "kit/ZUVWeakDelegate.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>

class ZUVBaseViewController;
class ZUVBaseWindowController;
class ZUVButton;
class ZUVControl;
class ZUVWindowDelegate;

// The window of every screen: frameless, with the screen's tool bar as its title bar and our own
// close and minimise controls drawn over it (there is no zoom control). Its content is the view
// of its content view controller, which it owns.
//
// Every close, by any path, ends the modal session run for this window.
class ZUVBaseWindow : public QWidget
{
    Q_OBJECT
public:
    enum class StandardButton { Close, Minimise };

    static constexpr double kDefaultTitleBarHeight = 28;
    static constexpr double kCloseButtonX = 16;
    static constexpr double kMinimiseButtonX = 40;
    static constexpr double kStandardButtonSide = 14;

    ZUVBaseWindow();
    ~ZUVBaseWindow() override;

    // A window showing the controller's view (loading it), sized to that view and centred.
    static std::unique_ptr<ZUVBaseWindow> windowWithContentViewController(
        std::unique_ptr<ZUVBaseViewController> controller);

    ZUVBaseViewController *contentViewController() const { return m_contentViewController.get(); }
    QWidget *contentView() const { return m_contentView; }
    // The controller that owns this window, if any.
    ZUVBaseWindowController *windowController() const;
    void setWindowController(ZUVBaseWindowController *controller);

    // The drawn close and minimise controls. A click on the close control closes the window and
    // one on the minimise control minimises it, until a screen registers other actions.
    ZUVButton *standardWindowButton(StandardButton button) const;
    // Centres the controls vertically in a top strip of this height: close at x 16, minimise at x 40.
    void layoutTitleBar(double titleBarHeight);
    double titleBarHeight() const { return m_titleBarHeight; }

    // Content size, minimum and maximum in one: the windows of the client are not resized.
    void setFixedContentSize(const QSizeF &size);
    void center();
    // Shows the window above the others as the active one.
    void makeKeyAndOrderFront();

    // From now on the window is never shown again, whoever asks; it stays as it is until it is
    // closed. A window of a signed-in session that has ended is retired, so that no screen on its
    // way out brings it back over the sign-in window.
    void retire() { m_retired = true; }
    void setVisible(bool visible) override;

    // Held weakly: a delegate that is a QObject is forgotten once destroyed.
    ZUVWindowDelegate *windowDelegate() const;
    void setWindowDelegate(ZUVWindowDelegate *delegate);

    // The close control's action for screens that decide themselves whether to close: ends the
    // modal session run for this window and asks the delegate. The window stays open.
    void didTapClose(ZUVControl *sender = nullptr);

    // What a close asked for by the desktop does instead (ZUVDesktopClose): the window's own close
    // control's action, for windows whose control asks or acts before closing.
    void setDesktopCloseAction(std::function<void()> action) { m_desktopClose.setAction(std::move(action)); }

signals:
    // The window accepted a close and is about to disappear.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setContentView(QWidget *view);
    void raiseStandardButtons();

    std::unique_ptr<ZUVBaseViewController> m_contentViewController;
    QPointer<QWidget> m_contentView; // the content view controller's view, shown as a child
    QPointer<ZUVBaseWindowController> m_windowController;
    ZUVButton *m_closeButton = nullptr; // child of the window
    ZUVButton *m_minimiseButton = nullptr; // child of the window
    double m_titleBarHeight = kDefaultTitleBarHeight;
    ZUVWeakDelegate<ZUVWindowDelegate> m_windowDelegate;
    bool m_retired = false;
    ZUVDesktopClose m_desktopClose;
};
