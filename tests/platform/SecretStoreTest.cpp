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
