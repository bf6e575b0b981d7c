/*
 * Checks where ZUVRelayAddress gets the relay URL and which URLs it accepts. Without secure
 * transfer, only the URL's scheme is judged. With it, a plain ws URL must also point at this
 * machine.
 */
#include "platform/im/ZUVRelayAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ImClientAddressTest, RelayAddressComesFromTheEnvironmentOrTheLocalDefault)
{
    // The variable's value is saved and put back so that later tests see it unchanged. isNull
    // tells an unset variable from one set to an empty value.
    const QByteArray saved = qgetenv("ZUV_RELAY_URL");
    qunsetenv("ZUV_RELAY_URL");
    EXPECT_EQ(ZUVRelayAddress::url(), QUrl("ws://127.0.0.1:8301/"));
    qputenv("ZUV_RELAY_URL", "ws://127.0.0.1:45678/");
    EXPECT_EQ(ZUVRelayAddress::url(), QUrl("ws://127.0.0.1:45678/"));
    if (saved.isNull())
        qunsetenv("ZUV_RELAY_URL");
    else
        qputenv("ZUV_RELAY_URL", saved);
}

TEST(ImClientAddressTest, SecureTransferRefusesPlainRelaysOffThisMachine)
{
    struct Case
    {
        const char *url;
        bool secureTransfer;
        bool acceptable;
    };
    // Every 127.x address, localhost and ::1 count as this machine. A host name that only starts
    // with "localhost" does not, http is refused even without secure transfer, and text that does
    // not parse is refused.
    const Case cases[] = {
        {"ws://127.0.0.1:8301/", true, true},
        {"ws://localhost:8301/", true, true},
        {"ws://[::1]:8301/", true, true},
        {"ws://127.8.9.10:8301/", true, true},
        {"wss://relay.example.org/", true, true},
        {"ws://relay.example.org/", true, false},
        {"ws://192.168.1.20:8301/", true, false},
        {"ws://localhost.example.org/", true, false},
        {"ws://relay.example.org/", false, true},
        {"http://127.0.0.1:8301/", false, false},
        {"not a url at all", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ZUVRelayAddress::isAcceptable(QUrl(c.url), c.secureTransfer), c.acceptable);
    }
}

} // namespace
