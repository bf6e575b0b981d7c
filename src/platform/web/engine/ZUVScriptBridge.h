#pragma once

#include "platform/web/ZUVRateLimit.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// The object a page's bridge script talks to over the web channel. Its one method takes a handler
// name, the body as JSON text and the origin of the document that posted it. A post arrives only
// when it comes from the page's own origin while the main frame shows a document of that origin,
// names a handler the screen registered, and has a JSON body of at most kMaxBodyBytes; anything
// else is dropped with a console line. The body arrives decoded: text as QString, numbers as
// double, booleans, objects as QVariantMap, lists as QVariantList, null as a null QVariant.
class ZUVScriptBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024; // of the body's JSON text, in UTF-8

    // `mainFrameUrl` tells the address of the document in the page's main frame now.
    explicit ZUVScriptBridge(std::function<QUrl()> mainFrameUrl, QObject *parent = nullptr);

    void addHandlerName(const QString &name) { m_handlerNames.insert(name); }
    bool hasHandlerName(const QString &name) const { return m_handlerNames.contains(name); }
    // The origin of the address the client itself loaded (ZUVWebAddress::origin); empty: none, and
    // every post is dropped.
    void setOwnOrigin(const QString &origin) { m_ownOrigin = origin; }

    // Called from the page.
    Q_INVOKABLE void postMessage(const QString &name, const QString &bodyJson, const QString &origin);

signals:
    void messageReceived(const QString &name, const QVariant &body);

private:
    bool comesFromOwnOrigin(const QString &origin) const;

    std::function<QUrl()> m_mainFrameUrl;
    QString m_ownOrigin;
    QSet<QString> m_handlerNames;
    ZUVRefusalLog m_foreignPosts;
    ZUVRefusalLog m_oversizedPosts;
};
