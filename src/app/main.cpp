#include "app/AppDelegate.h"
#include "app/ZUVSingleInstance.h"
#include "platform/secrets/ZUVSecretStore.h"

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
    AppDelegate::prepareProcess();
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
