#include "kit/ZUVDeferredRelease.h"

#include "kit/ZUVBaseWindowController.h"

#include <QCoreApplication>

ZUVDeferredRelease::ZUVDeferredRelease() = default;

ZUVDeferredRelease::~ZUVDeferredRelease() = default;

void ZUVDeferredRelease::releaseLater(std::shared_ptr<ZUVBaseWindowController> controller)
{
    if (!controller || !QCoreApplication::instance())
        return;
    m_kept.push_back(std::move(controller));
    QMetaObject::invokeMethod(this, &ZUVDeferredRelease::releaseAll, Qt::QueuedConnection);
}

void ZUVDeferredRelease::releaseAll()
{
    // Taken out before they go: a screen's destruction may let go of another one.
    while (!m_kept.empty()) {
        auto released = std::exchange(m_kept, {});
        released.clear();
    }
}
