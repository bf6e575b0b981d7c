#include "platform/secrets/ZUVKeychainSecretStore.h"
#include "platform/secrets/ZUVMemorySecretStore.h"

#include <gtest/gtest.h>

TEST(MemorySecretStore, KeepsRemovesAndReadsEmptyWhenAbsent)
{
    ZUVMemorySecretStore store;
    EXPECT_EQ(store.value(QStringLiteral("token")), QString());
    store.setValue(QStringLiteral("token"), QStringLiteral("t-1"));
    EXPECT_EQ(store.value(QStringLiteral("token")), QStringLiteral("t-1"));
    store.remove(QStringLiteral("token"));
    EXPECT_EQ(store.value(QStringLiteral("token")), QString());
}

TEST(SecretStore, TheProcessWideStoreIsTheSystemKeyringUnlessAnotherIsInstalled)
{
    ZUVSecretStore::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<ZUVKeychainSecretStore *>(&ZUVSecretStore::instance()), nullptr);

    auto memory = std::make_unique<ZUVMemorySecretStore>();
    ZUVSecretStore *installed = memory.get();
    ZUVSecretStore::setInstance(std::move(memory));
    EXPECT_EQ(&ZUVSecretStore::instance(), installed);
}
