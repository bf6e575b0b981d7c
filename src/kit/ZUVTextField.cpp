#include "kit/ZUVTextField.h"

#include "kit/ZUVKeys.h"

#include <QKeyEvent>

ZUVTextField::ZUVTextField(QWidget *parent)
    : QLineEdit(parent)
{ }

void ZUVTextField::zuv_addTarget(QObject *target, ZUVControlActions<ZUVTextField>::Action action, quint64 events)
{
    m_actions.add(target, std::move(action), events);
}

void ZUVTextField::sendEventResponseWithEvents(quint64 events)
{
    m_actions.send(events, this);
}

void ZUVTextField::keyUp(QKeyEvent *event)
{
    if (m_check && !m_check(*event))
        sendEventResponseWithEvents(ZUVControlEventKeyUp);
}

void ZUVTextField::keyPressEvent(QKeyEvent *event)
{
    // Typing goes on as usual; keys the line edit leaves alone (Return, Escape) stay here too,
    // since the owner deals with them on release.
    QLineEdit::keyPressEvent(event);
    event->accept();
}

void ZUVTextField::keyReleaseEvent(QKeyEvent *event)
{
    // The release ends here whatever the check says; a held key counts once, when let go.
    event->accept();
    if (event->isAutoRepeat() || ZUVKeys::isModifierKey(event->key()))
        return;
    keyUp(event);
}
