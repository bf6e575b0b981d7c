#pragma once

#include <functional>

class QCloseEvent;
class QWidget;

// What a close asked for by the desktop (Alt+F4, the window manager's menu or task bar) does to a
// window whose own close control asks or acts before closing: that control's action, instead of
// the close. The action runs once the desktop's close event has been handled, never inside it:
// Qt passes over a close() made while it still delivers one, and a modal confirmation run there
// would leave the window open whatever the answer. Without an action the desktop's close closes
// the window as usual.
class ZUVDesktopClose final
{
public:
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // From a window's closeEvent(): true when the event was the desktop's and its action has been
    // queued on the window; the event is then ignored and the window stays open.
    bool divert(QWidget *window, QCloseEvent *event) const;

private:
    std::function<void()> m_action;
};
