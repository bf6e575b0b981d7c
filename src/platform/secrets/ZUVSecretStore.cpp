/*
 * Holds the process-wide store in a function-local static, made as a keychain store on the first
 * instance() call unless setInstance() has already put one there.
 */
#include "platform/secrets/ZUVSecretStore.h"

#include "platform/secrets/ZUVKeychainSecretStore.h"

namespace {
std::unique_ptr<ZUVSecretStore> &currentStore()
{
    static std::unique_ptr<ZUVSecretStore> store;
    return store;
}
} // namespace

ZUVSecretStore &ZUVSecretStore::instance()
{
    auto &store = currentStore();
    if (!store)
        store = std::make_unique<ZUVKeychainSecretStore>();
    return *store;
}

void ZUVSecretStore::setInstance(std::unique_ptr<ZUVSecretStore> store)
{
    currentStore() = std::move(store);
}
