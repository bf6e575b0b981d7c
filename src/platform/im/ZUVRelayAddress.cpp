/*
 * Chooses the relay address, either ZUV_RELAY_URL or a loopback default, and judges whether a
 * client may use a given address.
 */
#include "ZUVRelayAddress.h"

#include <QHostAddress>

namespace ZUVRelayAddress {

QUrl url()
{
    const QString configured = qEnvironmentVariable("ZUV_RELAY_URL");
    return QUrl(configured.isEmpty() ? QStringLiteral("ws://127.0.0.1:8301/") : configured);
}

bool isAcceptable(const QUrl &url, bool secureTransfer)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("ws"))
        return false;
    if (!secureTransfer)
        return true;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace ZUVRelayAddress
