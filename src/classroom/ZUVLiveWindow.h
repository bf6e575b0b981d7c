#pragma once

#include "kit/ZUVDesktopClose.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ZUVLiveViewController;

// The floating live window: a frameless window without shadow that the class room keeps above
// its own window, over the course page area. Unlike the screens' windows it has no tool bar
// controls and is never the application's current screen.
//
// Borderless as it is, it still takes focus and activation, so the student can type into the
// coding page it shows.
class ZUVLiveWindow : public QWidget
{
    Q_OBJECT
public:
    ZUVLiveWindow();
    ~ZUVLiveWindow() override;

    // A window showing the controller's view (loading it), sized to that view.
    static std::unique_ptr<ZUVLiveWindow> windowWithContentViewController(
        std::unique_ptr<ZUVLiveViewController> controller);

    ZUVLiveViewController *contentViewController() const { return m_contentViewController.get(); }

    bool hasShadow() const;
    bool canBecomeKeyWindow() const;
    bool canBecomeMainWindow() const { return canBecomeKeyWindow(); }

    // Keeps this window above `parentWindow` and moves it along when that window moves, as a child
    // window; none detaches it. The parent is watched, not owned.
    void setParentWindow(QWidget *parentWindow);
    QWidget *parentWindow() const { return m_parentWindow; }

    // What a close asked for by the desktop does instead of closing (ZUVDesktopClose): the class
    // room shows and hides this window itself, so the desktop's close goes to the class room.
    void setDesktopCloseAction(std::function<void()> action) { m_desktopClose.setAction(std::move(action)); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachTransientParent();

    std::unique_ptr<ZUVLiveViewController> m_contentViewController;
    QPointer<QWidget> m_contentView; // the controller's view, shown as a child
    QPointer<QWidget> m_parentWindow;
    QPoint m_lastParentPosition;
    ZUVDesktopClose m_desktopClose;
};
