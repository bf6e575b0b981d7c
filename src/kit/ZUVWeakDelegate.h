#pragma once

#include <QObject>
#include <QPointer>

// A delegate held weakly: one that is a QObject is forgotten once destroyed, so a view never
// calls into a screen that is gone. A delegate that is not a QObject is the caller's to keep alive.
template<typename Delegate>
class ZUVWeakDelegate
{
public:
    Delegate *get() const
    {
        if (m_isObject && !m_object)
            return nullptr;
        return m_delegate;
    }

    void set(Delegate *delegate)
    {
        m_delegate = delegate;
        m_object = dynamic_cast<QObject *>(delegate);
        m_isObject = !m_object.isNull();
    }

private:
    Delegate *m_delegate = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};
