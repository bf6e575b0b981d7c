/*
 * Records the origins handed the session's cookies along with their hosts; a URL on such a host
 * may use cookies only if its own origin was added, and URLs on other hosts always may.
 */
#include "platform/web/engine/ZUVCookieOrigins.h"

#include "platform/web/ZUVWebAddress.h"

#include <QMutexLocker>

void ZUVCookieOrigins::add(const QString &origin)
{
    const QUrl url(origin);
    // Text that ZUVWebAddress::origin would not write back unchanged is ignored, so stored entries
    // match what mayUseCookies compares.
    if (origin.isEmpty() || ZUVWebAddress::origin(url) != origin)
        return;
    QMutexLocker locker(&m_mutex);
    m_origins.insert(origin);
    m_hosts.insert(url.host(QUrl::FullyEncoded).toLower());
}

bool ZUVCookieOrigins::mayUseCookies(const QUrl &url) const
{
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QString origin = ZUVWebAddress::origin(url);
    QMutexLocker locker(&m_mutex);
    return !m_hosts.contains(host) || m_origins.contains(origin);
}
