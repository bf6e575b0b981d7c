#pragma once

#include "kit/ZUVControlActions.h"
#include "kit/ZUVView.h"

#include <QCursor>

#include <optional>
#include <type_traits>

class QEnterEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// A box view that turns the mouse and keyboard events reaching it into numbered control events
// and sends, for each number, one action to one target. None of its events goes on to the
// parent: a wheel over a control does not scroll an enclosing area.
class ZUVControl : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVControl(const QRectF &frame, QWidget *parent = nullptr);
    explicit ZUVControl(QWidget *parent = nullptr);

    // Registers the action under exactly this number, replacing any earlier one there. The
    // target is not owned; the action is sent only while it lives.
    void zuv_addTarget(QObject *target, ZUVControlActions<ZUVControl>::Action action, quint64 events);

    template<typename Target, typename SenderT>
    void zuv_addTarget(Target *target, void (Target::*action)(SenderT *sender), quint64 events)
    {
        static_assert(std::is_base_of_v<QObject, SenderT>, "the sender parameter must be a QObject type");
        zuv_addTarget(
            target, [target, action](ZUVControl *sender) { (target->*action)(qobject_cast<SenderT *>(sender)); },
            events);
    }

    template<typename Target>
    void zuv_addTarget(Target *target, void (Target::*action)(), quint64 events)
    {
        zuv_addTarget(
            target, [target, action](ZUVControl *) { (target->*action)(); }, events);
    }

    // Sends the action registered under exactly this number, with this control as sender.
    virtual void sendEventResponseWithEvents(quint64 events);

    std::optional<QCursor> zuv_contentInsetCursor() const { return m_contentInsetCursor; }
    void setZuv_contentInsetCursor(const std::optional<QCursor> &cursor) { m_contentInsetCursor = cursor; }

protected:
    // Enter, exit and pointer moves without a button arrive only once a subclass asks for them.
    void setTracksPointer(bool tracks);
    const ZUVControlActions<ZUVControl> &actions() const { return m_actions; }

    // One handler per event number; each sends its number.
    virtual void mouseEntered(QEnterEvent *event);
    virtual void mouseExited(QEvent *event);
    virtual void mouseDown(QMouseEvent *event);
    virtual void mouseDragged(QMouseEvent *event);
    virtual void mouseUp(QMouseEvent *event);
    virtual void rightMouseDown(QMouseEvent *event);
    virtual void rightMouseDragged(QMouseEvent *event);
    virtual void rightMouseUp(QMouseEvent *event);
    virtual void otherMouseDown(QMouseEvent *event);
    virtual void otherMouseDragged(QMouseEvent *event);
    virtual void otherMouseUp(QMouseEvent *event);
    virtual void mouseMoved(QMouseEvent *event);
    virtual void scrollWheel(QWheelEvent *event);
    virtual void keyUp(QKeyEvent *event);
    virtual void flagsChanged(QKeyEvent *event);

    // Shows the hover cursor, remembering the one in force; and puts the remembered one back.
    void enterContentCursor();
    void restoreRememberedCursor();

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct RememberedCursor
    {
        QCursor cursor;
        bool ownCursor = false; // else it was inherited from the parent
    };

    ZUVControlActions<ZUVControl> m_actions;
    std::optional<QCursor> m_contentInsetCursor;
    std::optional<RememberedCursor> m_currentCursor;
    bool m_tracksPointer = false;
};
