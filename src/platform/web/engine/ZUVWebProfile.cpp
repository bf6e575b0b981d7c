#include "platform/web/engine/ZUVWebProfile.h"

#include "platform/web/engine/ZUVCookieOrigins.h"

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

ZUVWebProfile *ZUVWebProfile::sharedInstance()
{
    // A child of the application object: it goes with the application, before the web engine does.
    static QPointer<ZUVWebProfile> instance;
    if (!instance) {
        instance = new ZUVWebProfile();
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

ZUVWebProfile::ZUVWebProfile()
    : m_cookieOrigins(std::make_shared<ZUVCookieOrigins>())
{ }

ZUVWebProfile::~ZUVWebProfile() = default;

void ZUVWebProfile::keepCookiesTo(const QString &origin)
{
    m_cookieOrigins->add(origin);
}

std::shared_ptr<QWebEngineProfile> ZUVWebProfile::makeProfile()
{
    // Owned by this object as a Qt child, so whatever is left at exit goes before the application
    // does; the shared pointer lets the last page on a retired profile release it earlier.
    auto *profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The filter may run on another thread and after this object: it holds the origins itself.
    profile->cookieStore()->setCookieFilter(
        [origins = m_cookieOrigins](
            const QWebEngineCookieStore::FilterRequest &request) { return origins->mayUseCookies(request.origin); });
    QPointer<QWebEngineProfile> guard(profile);
    return std::shared_ptr<QWebEngineProfile>(profile, [guard](QWebEngineProfile *) {
        if (guard)
            guard->deleteLater();
    });
}

std::shared_ptr<QWebEngineProfile> ZUVWebProfile::currentProfile()
{
    if (!m_current) {
        m_current = makeProfile();
        m_currentUsed = false;
    }
    return m_current;
}

void ZUVWebProfile::noteLoad(const QWebEngineProfile *profile)
{
    if (isCurrent(profile))
        m_currentUsed = true;
}

void ZUVWebProfile::removeAllWebsiteData()
{
    // Only profiles something has loaded into hold data. Their caches are not cleared: clearing a
    // profile's HTTP cache cancels the loads running in it (seen with Qt 6.4), and the pages loaded
    // from now on get a fresh profile with an empty cache anyway.
    QList<std::shared_ptr<QWebEngineProfile>> used;
    if (m_current && m_currentUsed)
        used.append(m_current);
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (auto profile = it->lock()) {
            used.append(profile);
            ++it;
        } else {
            it = m_retired.erase(it);
        }
    }
    for (const auto &profile : used)
        profile->cookieStore()->deleteAllCookies();
    // A profile nothing has loaded into stays current, so that asking twice in a row does not
    // retire the one a page has just been made in.
    if (m_current && m_currentUsed) {
        m_retired.append(m_current);
        m_current.reset();
    }
}
