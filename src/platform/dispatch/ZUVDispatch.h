#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

// Hands work to the GUI thread. The call always runs later from the GUI event loop, never inline,
// even when made on the GUI thread, so callers see one order whatever thread they are on.
// Calls made from one thread run in the order they were made.
namespace ZUVDispatch {

template<typename Fn>
void async(Fn &&fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

// As above, but the call is dropped when context is destroyed before it runs. The context must
// live on the GUI thread: that is where it is checked.
template<typename Fn>
void async(QObject *context, Fn &&fn)
{
    async([guard = QPointer<QObject>(context), fn = std::forward<Fn>(fn)]() mutable {
        if (guard)
            fn();
    });
}

} // namespace ZUVDispatch
