#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

// The object a page's bridge script talks to over the web channel. Its one method takes a handler
// name and the body as JSON text; a name the screen did not register is dropped, as is a body that
// is not JSON. The body arrives decoded: text as QString, numbers as double, booleans, objects as
// QVariantMap, lists as QVariantList, null as a null QVariant.
class ZUVScriptBridge : public QObject
{
    Q_OBJECT
public:
    explicit ZUVScriptBridge(QObject *parent = nullptr);

    void addHandlerName(const QString &name) { m_handlerNames.insert(name); }
    bool hasHandlerName(const QString &name) const { return m_handlerNames.contains(name); }

    // Called from the page.
    Q_INVOKABLE void postMessage(const QString &name, const QString &bodyJson);

signals:
    void messageReceived(const QString &name, const QVariant &body);

private:
    QSet<QString> m_handlerNames;
};
