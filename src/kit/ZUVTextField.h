#pragma once

#include "kit/ZUVControlActions.h"

#include <QLineEdit>

#include <functional>
#include <type_traits>

class QKeyEvent;

// A one-line text field whose owner sees every key release first. The check answers whether the
// key was the owner's own (true); for any other key the field sends its key-up event (8192) to
// the registered action. Typing itself is not affected.
class ZUVTextField : public QLineEdit
{
    Q_OBJECT
public:
    using Check = std::function<bool(const QKeyEvent &event)>;

    explicit ZUVTextField(QWidget *parent = nullptr);

    Check check() const { return m_check; }
    void setCheck(Check check) { m_check = std::move(check); }

    // Registers the action under exactly this number, replacing any earlier one there. The
    // target is not owned; the action is sent only while it lives.
    void zuv_addTarget(QObject *target, ZUVControlActions<ZUVTextField>::Action action, quint64 events);

    template<typename Target, typename SenderT>
    void zuv_addTarget(Target *target, void (Target::*action)(SenderT *sender), quint64 events)
    {
        static_assert(std::is_base_of_v<QObject, SenderT>, "the sender parameter must be a QObject type");
        zuv_addTarget(
            target, [target, action](ZUVTextField *sender) { (target->*action)(qobject_cast<SenderT *>(sender)); },
            events);
    }

    template<typename Target>
    void zuv_addTarget(Target *target, void (Target::*action)(), quint64 events)
    {
        zuv_addTarget(
            target, [target, action](ZUVTextField *) { (target->*action)(); }, events);
    }

    // Sends the action registered under exactly this number, with this field as sender.
    void sendEventResponseWithEvents(quint64 events);

protected:
    virtual void keyUp(QKeyEvent *event);

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    Check m_check;
    ZUVControlActions<ZUVTextField> m_actions;
};
