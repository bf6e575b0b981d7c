/*
 * Accepts outside text only when it is an http or https address with a host, and writes the origin
 * of such an address in the form pages see.
 */
#include "platform/web/ZUVWebAddress.h"

namespace ZUVWebAddress {

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

std::optional<QUrl> fromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

QString origin(const QUrl &url)
{
    if (!isWebAddress(url))
        return {};
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    const int port = url.port(defaultPort);
    QString text = scheme + QStringLiteral("://") + host;
    if (port != defaultPort)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

} // namespace ZUVWebAddress
