#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QWebEngineProfile;

// The website data store that every web view of the client shares: one in-memory profile (no
// cookies, cache or storage reach the disk).
//
// removeAllWebsiteData() starts the removal and returns at once. Cookies and the HTTP cache are
// deleted in every profile still in use. Qt offers no call that empties local storage, so the
// shared profile is also replaced: a profile that pages have already loaded into is retired, and
// every page loaded from then on starts in a fresh, empty one. A retired profile goes once the
// last page on it is gone.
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

    ZUVWebProfile(const ZUVWebProfile &) = delete;
    ZUVWebProfile &operator=(const ZUVWebProfile &) = delete;

private:
    ZUVWebProfile();
    std::shared_ptr<QWebEngineProfile> makeProfile();

    std::shared_ptr<QWebEngineProfile> m_current;
    bool m_currentUsed = false;
    QList<std::weak_ptr<QWebEngineProfile>> m_retired;
};
