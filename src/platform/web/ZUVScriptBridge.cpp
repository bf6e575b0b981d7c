/*
 * Accepts posts from the page's forwarder script, drops those for unregistered handler names or
 * with a body that is not JSON, and emits the rest decoded.
 */
#include "platform/web/ZUVScriptBridge.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

ZUVScriptBridge::ZUVScriptBridge(QObject *parent)
    : QObject(parent)
{ }

void ZUVScriptBridge::postMessage(const QString &name, const QString &bodyJson)
{
    if (!m_handlerNames.contains(name)) {
        qDebug().noquote() << "Web view: dropped a page message for an unregistered handler" << name.left(64);
        return;
    }
    // A bare scalar is not a JSON document: read the body as the one element of a list.
    QJsonParseError error;
    // A body of 5 becomes "[5]", an array with one element; a body like "1,2" parses but gives two
    // elements and is dropped.
    const QJsonDocument wrapped =
        QJsonDocument::fromJson(QByteArray("[") + bodyJson.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1) {
        qDebug().noquote() << "Web view: dropped a page message for" << name << "- the body is not JSON";
        return;
    }
    const QJsonValue body = wrapped.array().first();
    emit messageReceived(name, body.isNull() ? QVariant() : body.toVariant());
}
