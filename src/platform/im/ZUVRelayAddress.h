#pragma once

#include <QUrl>

// Where the real-time relay is, and whether a client may talk to it.
namespace ZUVRelayAddress {

// ZUV_RELAY_URL when set, otherwise the local school's relay.
QUrl url();

// With secure transfer on, a plain ws:// relay is only acceptable on this machine, where nothing crosses a network.
bool isAcceptable(const QUrl &url, bool secureTransfer);

} // namespace ZUVRelayAddress
