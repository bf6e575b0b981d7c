#include "app/AppDelegate.h"

#include "kit/ZUVBaseWindowController.h"

#include <QCoreApplication>

AppDelegate::AppDelegate()
{
    qAddPostRoutine(&AppDelegate::releaseScreensBeforeApplicationEnds);
}

AppDelegate *AppDelegate::sharedInstance()
{
    static AppDelegate instance;
    return &instance;
}

void AppDelegate::setMainWindowController(std::shared_ptr<ZUVBaseWindowController> controller)
{
    std::shared_ptr<ZUVBaseWindowController> previous = std::exchange(m_mainWindowController, std::move(controller));
    if (previous && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [previous = std::move(previous)] {}, Qt::QueuedConnection);
}

void AppDelegate::releaseScreensBeforeApplicationEnds()
{
    sharedInstance()->m_mainWindowController.reset();
}
