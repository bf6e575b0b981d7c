#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

// The numbered events a control sends. Each handler sends exactly one number; a registration is
// keyed by one number, never split into bits.
enum ZUVControlEvents : quint64 {
    ZUVControlEventMouseEntered = 1,
    ZUVControlEventMouseExited = 2,
    ZUVControlEventMouseDown = 4,
    ZUVControlEventMouseDragged = 8,
    ZUVControlEventMouseUp = 16, // the click
    ZUVControlEventRightMouseDown = 32,
    ZUVControlEventRightMouseDragged = 64,
    ZUVControlEventRightMouseUp = 128,
    ZUVControlEventOtherMouseDown = 256,
    ZUVControlEventOtherMouseDragged = 512,
    ZUVControlEventOtherMouseUp = 1024,
    ZUVControlEventMouseMoved = 2048,
    ZUVControlEventScrollWheel = 4096,
    ZUVControlEventKeyUp = 8192,
    ZUVControlEventFlagsChanged = 16384,
    ZUVControlEventCursorUpdate = 32768,
};

// One target and one action per event number. A later registration under the same number
// replaces the earlier one. Targets are watched, not owned: once a target is destroyed its
// action is no longer sent.
template<typename Sender>
class ZUVControlActions
{
public:
    using Action = std::function<void(Sender *sender)>;

    void add(QObject *target, Action action, quint64 events)
    {
        m_entries.insert(events, Entry {QPointer<QObject>(target), std::move(action)});
    }

    // Sends the action registered under exactly this number; false when there is none, or its
    // target or action is missing.
    bool send(quint64 events, Sender *sender) const
    {
        const auto it = m_entries.constFind(events);
        if (it == m_entries.cend() || !it->target || !it->action)
            return false;
        it->action(sender);
        return true;
    }

    bool contains(quint64 events) const { return m_entries.contains(events); }

private:
    struct Entry
    {
        QPointer<QObject> target;
        Action action;
    };
    QHash<quint64, Entry> m_entries;
};
