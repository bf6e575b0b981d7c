#include "app/AppDelegate.h"
#include "app/ZUVSingleInstance.h"
#include "foundation/ZUVLogLine.h"
#include "foundation/ZUVWrite.h"

#include "platform/memory/ZUVFreedMemory.h"
#include "platform/secrets/ZUVSecretStore.h"
#include "platform/web/ZUVWebGraphics.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

namespace {

// Writes and removals still on their way to the keyring (a sign-out just before quitting) reach
// it before the process ends, waiting a few seconds at most.
void letSecretsSettle()
{
    bool settled = false;
    QObject context;
    ZUVSecretStore::instance().whenSettled(&context, [&settled] { settled = true; });
    if (settled)
        return;
    ZUVSecretStore::instance().whenSettled(&context, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(std::chrono::seconds(5), &context, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything large is allocated, so that a class's pictures never settle in the heap.
    ZUVFreedMemory::keepLargeBlocksOffTheHeap();
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral(ZUV_APP_NAME));
    // The day's log file is fixed before anything can write to it.
    ZUVWrite::setupFilePath();
    // No peer can flood the console with one endless line either.
    ZUVLogLine::boundConsoleLines();
    // The web engine's drawing context is made after the sign-in window has shown, not before.
    ZUVWebGraphics::deferSharedContext();
    QApplication app(argc, argv);
    AppDelegate::setupApplication();

    // A second launch hands over to the running client and leaves.
    ZUVSingleInstance instance;
    switch (instance.claim()) {
    case ZUVSingleInstance::Role::First:
        break;
    case ZUVSingleInstance::Role::HandedOver:
        return 0;
    case ZUVSingleInstance::Role::Unreachable:
        qWarning() << "The running client does not answer; not starting a second one";
        return 1;
    case ZUVSingleInstance::Role::Blocked:
        qWarning().noquote() << "Cannot start:" << instance.obstacle();
        return 1;
    }

    AppDelegate *delegate = AppDelegate::sharedInstance();
    QObject::connect(&instance, &ZUVSingleInstance::reopenRequested, delegate,
        [delegate] { delegate->applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()); });
    delegate->applicationDidFinishLaunching();
    const int exitCode = QApplication::exec();
    letSecretsSettle();
    return exitCode;
}
