#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QWebEngineProfile;
class ZUVCookieOrigins;

// The website data store that every web view of the client shares: one in-memory profile (no
// cookies, cache or storage reach the disk).
//
// removeAllWebsiteData() starts the removal and returns at once. Qt offers no call that empties
// local storage, and clearing a profile's HTTP cache cancels the loads running in it, so the
// shared profile is replaced instead: a profile that pages have already loaded into is retired,
// and every page loaded from then on (also by a view made earlier that had not loaded yet) starts
// in a fresh one without cookies, cache or storage. Pages still running in a retired profile lose
// their cookies, as they would on the original platform; the profile goes with its last page.
//
// Cookies belong to a host, not to an origin: once a view hands a page of some origin the
// session's cookies, keepCookiesTo() leaves every other origin on that host (another port or
// scheme) without cookies in all profiles, so none of the session is sent or shown to it.
class ZUVWebProfile : public QObject
{
    Q_OBJECT
public:
    static ZUVWebProfile *sharedInstance();

    // The profile new pages are made in, held by each page made in it.
    std::shared_ptr<QWebEngineProfile> currentProfile();
    bool isCurrent(const QWebEngineProfile *profile) const { return m_current.get() == profile; }

    // A page began loading in this profile: it now may hold data.
    void noteLoad(const QWebEngineProfile *profile);

    void removeAllWebsiteData();

    // `origin` (as ZUVWebAddress::origin writes it) gets the session's cookies: other origins on
    // its host get none, for the rest of the run.
    void keepCookiesTo(const QString &origin);

    ZUVWebProfile(const ZUVWebProfile &) = delete;
    ZUVWebProfile &operator=(const ZUVWebProfile &) = delete;

    ~ZUVWebProfile() override;

private:
    ZUVWebProfile();
    std::shared_ptr<QWebEngineProfile> makeProfile();

    std::shared_ptr<QWebEngineProfile> m_current;
    bool m_currentUsed = false;
    QList<std::weak_ptr<QWebEngineProfile>> m_retired;
    std::shared_ptr<ZUVCookieOrigins> m_cookieOrigins; // shared with every profile's cookie filter
};
