/*
 * Maps each mouse, wheel and key event the control receives onto one virtual handler, and each
 * handler's default sends its single event number through the action table. Subclasses override
 * the handlers, and the action still goes out when they call the base handler. Mouse, wheel,
 * release and context-menu events are accepted before dispatch, so they stop here. Enter, leave
 * and button-less moves reach the handlers only after setTracksPointer(true).
 */
#include "kit/ZUVControl.h"

#include "kit/ZUVKeys.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

ZUVControl::ZUVControl(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{ }

ZUVControl::ZUVControl(QWidget *parent)
    : ZUVView(parent)
{ }

void ZUVControl::zuv_addTarget(QObject *target, ZUVControlActions<ZUVControl>::Action action, quint64 events)
{
    m_actions.add(target, std::move(action), events);
}

void ZUVControl::sendEventResponseWithEvents(quint64 events)
{
    // The result of send() is dropped: a number with no registration, or with a destroyed target,
    // simply does nothing.
    m_actions.send(events, this);
}

void ZUVControl::setTracksPointer(bool tracks)
{
    m_tracksPointer = tracks;
    // Without Qt mouse tracking, move events arrive only while a button is held, so mouseMoved
    // could never fire.
    setMouseTracking(tracks);
}

void ZUVControl::enterContentCursor()
{
    // WA_SetCursor tells whether the widget had a cursor of its own. If it did not, leaving calls
    // unsetCursor() instead of pinning the inherited cursor, so the control keeps following its
    // parent's later cursor changes.
    m_currentCursor = RememberedCursor {cursor(), testAttribute(Qt::WA_SetCursor)};
    if (m_contentInsetCursor)
        setCursor(*m_contentInsetCursor);
}

void ZUVControl::restoreRememberedCursor()
{
    // Before any enter nothing is remembered, and leaving then changes no cursor.
    if (!m_currentCursor)
        return;
    if (m_currentCursor->ownCursor)
        setCursor(m_currentCursor->cursor);
    else
        unsetCursor();
}

void ZUVControl::mouseEntered(QEnterEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseEntered);
    // The entered action is sent before the hover cursor is applied.
    enterContentCursor();
}

void ZUVControl::mouseExited(QEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseExited);
    // The exited action is sent before the cursor is put back.
    restoreRememberedCursor();
}

void ZUVControl::mouseDown(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseDown);
}

void ZUVControl::mouseDragged(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseDragged);
}

void ZUVControl::mouseUp(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseUp);
}

void ZUVControl::rightMouseDown(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventRightMouseDown);
}

void ZUVControl::rightMouseDragged(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventRightMouseDragged);
}

void ZUVControl::rightMouseUp(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventRightMouseUp);
}

void ZUVControl::otherMouseDown(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventOtherMouseDown);
}

void ZUVControl::otherMouseDragged(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventOtherMouseDragged);
}

void ZUVControl::otherMouseUp(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventOtherMouseUp);
}

void ZUVControl::mouseMoved(QMouseEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventMouseMoved);
}

void ZUVControl::scrollWheel(QWheelEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventScrollWheel);
}

void ZUVControl::keyUp(QKeyEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventKeyUp);
}

void ZUVControl::flagsChanged(QKeyEvent *)
{
    sendEventResponseWithEvents(ZUVControlEventFlagsChanged);
}

void ZUVControl::enterEvent(QEnterEvent *event)
{
    event->accept();
    if (m_tracksPointer)
        mouseEntered(event);
}

void ZUVControl::leaveEvent(QEvent *event)
{
    event->accept();
    if (m_tracksPointer)
        mouseExited(event);
}

void ZUVControl::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Every button other than left and right, middle included, goes to the other-button handlers.
    switch (event->button()) {
    case Qt::LeftButton:
        mouseDown(event);
        break;
    case Qt::RightButton:
        rightMouseDown(event);
        break;
    default:
        otherMouseDown(event);
        break;
    }
}

void ZUVControl::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const Qt::MouseButtons held = event->buttons();
    // Held buttons are checked left, then right, then any other. A drag with left and right both
    // down therefore reports only the left drag. Moves with no button reach mouseMoved only while
    // tracking.
    if (held & Qt::LeftButton)
        mouseDragged(event);
    else if (held & Qt::RightButton)
        rightMouseDragged(event);
    else if (held != Qt::NoButton)
        otherMouseDragged(event);
    else if (m_tracksPointer)
        mouseMoved(event);
}

void ZUVControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // button() is the button just released. Example: releasing right while left stays down gives
    // rightMouseUp, not mouseUp.
    switch (event->button()) {
    case Qt::LeftButton:
        mouseUp(event);
        break;
    case Qt::RightButton:
        rightMouseUp(event);
        break;
    default:
        otherMouseUp(event);
        break;
    }
}

void ZUVControl::wheelEvent(QWheelEvent *event)
{
    event->accept();
    scrollWheel(event);
}

void ZUVControl::keyPressEvent(QKeyEvent *event)
{
    // A key press has no number of its own and goes on to the parent; modifier keys report a
    // change of flags.
    if (ZUVKeys::isModifierKey(event->key())) {
        event->accept();
        flagsChanged(event);
        return;
    }
    // A non-modifier key press is neither accepted nor numbered here; the base view decides what
    // becomes of it.
    ZUVView::keyPressEvent(event);
}

void ZUVControl::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
    // With auto-repeat, Qt reports a release for every repeat. Skipping those leaves only the
    // final, real release as a key up.
    if (ZUVKeys::isModifierKey(event->key()))
        flagsChanged(event);
    else if (!event->isAutoRepeat()) // a held key is released once
        keyUp(event);
}

void ZUVControl::contextMenuEvent(QContextMenuEvent *event)
{
    // The right button is the control's own: no enclosing view opens a menu for it.
    event->accept();
}
