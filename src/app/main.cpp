#include "app/AppDelegate.h"
#include "app/ZUVSingleInstance.h"
#include "foundation/ZUVLogLine.h"
#include "foundation/ZUVWrite.h"
#include "platform/images/ZUVImages.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral(ZUV_APP_NAME));
    // The day's log file is fixed before anything can write to it.
    ZUVWrite::setupFilePath();
    // No peer can flood the console with one endless line either.
    ZUVLogLine::boundConsoleLines();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("zuv-classroom"));
    QApplication::setWindowIcon(ZUVImages::icon(QStringLiteral("login_logo")));
    // Closing the last window leaves the client running; the tray icon or a new launch re-opens it.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch hands over to the running client and leaves.
    ZUVSingleInstance instance;
    if (instance.askRunningInstanceToReopen())
        return 0;
    if (!instance.listen())
        qWarning() << "Another launch will not find this one:" << instance.serverName();

    AppDelegate *delegate = AppDelegate::sharedInstance();
    QObject::connect(&instance, &ZUVSingleInstance::reopenRequested, delegate,
        [delegate] { delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()); });
    delegate->applicationDidFinishLaunching();
    return app.exec();
}
