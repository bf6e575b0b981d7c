#include "platform/web/ZUVWebEngineModule.h"

#include "platform/web/ZUVWebEngineBackend.h"
#include "platform/web/ZUVWebGraphics.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPluginLoader>

#include <optional>

namespace {

struct LoadedModule
{
    ZUVWebEngineBackend *backend = nullptr;
    QString error;
};

ZUVWebEngineBackend *builtInBackend()
{
    for (QObject *instance : QPluginLoader::staticInstances()) {
        if (auto *backend = qobject_cast<ZUVWebEngineBackend *>(instance))
            return backend;
    }
    return nullptr;
}

LoadedModule load()
{
    if (ZUVWebEngineBackend *backend = builtInBackend())
        return {backend, {}};
    // The engine starts drawing with the shared context as soon as its library is in: it is made
    // first. Then only the module at its fixed place beside the program is loaded; no search path
    // takes part.
    ZUVWebGraphics::ensureSharedContext();
    const QString path =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(ZUV_WEB_ENGINE_MODULE_NAME);
    // The loader stays: the module is never unloaded, and the backend is its root object.
    auto *loader = new QPluginLoader(path, QCoreApplication::instance());
    QObject *root = loader->instance();
    auto *backend = qobject_cast<ZUVWebEngineBackend *>(root);
    if (backend)
        return {backend, {}};
    const QString error = root ? QStringLiteral("%1 is not the client's web engine").arg(path) : loader->errorString();
    qWarning().noquote() << "Web engine: not loaded:" << error;
    return {nullptr, error};
}

std::optional<LoadedModule> &module()
{
    static std::optional<LoadedModule> loaded;
    return loaded;
}

} // namespace

ZUVWebEngineBackend *ZUVWebEngineModule::backend()
{
    if (!module())
        module() = load();
    return module()->backend;
}

ZUVWebEngineBackend *ZUVWebEngineModule::loadedBackend()
{
    return module() ? module()->backend : builtInBackend();
}

QString ZUVWebEngineModule::error()
{
    return module() ? module()->error : QString();
}
