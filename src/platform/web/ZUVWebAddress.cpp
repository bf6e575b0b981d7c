#include "platform/web/ZUVWebAddress.h"

namespace ZUVWebAddress {

std::optional<QUrl> fromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace ZUVWebAddress
