#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>

// The origins of the pages the client hands the session's cookies to. A cookie belongs to a host,
// whatever the port or scheme, so every other origin on such a host (another port, http beside
// https) would read those cookies and have them sent along; it gets no cookies at all instead.
// Origins on other hosts are left alone. Asked from the web engine's threads.
class ZUVCookieOrigins
{
public:
    // `origin` as ZUVWebAddress::origin writes it.
    void add(const QString &origin);
    // Whether a document or request at `url` may read or set cookies.
    bool mayUseCookies(const QUrl &url) const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_origins;
    QSet<QString> m_hosts;
};
