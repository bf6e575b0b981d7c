#include "platform/web/engine/ZUVScriptBridge.h"

#include "platform/web/ZUVWebAddress.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

ZUVScriptBridge::ZUVScriptBridge(std::function<QUrl()> mainFrameUrl, QObject *parent)
    : QObject(parent)
    , m_mainFrameUrl(std::move(mainFrameUrl))
{ }

bool ZUVScriptBridge::comesFromOwnOrigin(const QString &origin) const
{
    // The page's own scripts run only in documents of the own origin, and the main frame states
    // where a child frame's post came from; the engine's main-frame address must agree as well.
    return !m_ownOrigin.isEmpty() && origin == m_ownOrigin && ZUVWebAddress::origin(m_mainFrameUrl()) == m_ownOrigin;
}

void ZUVScriptBridge::postMessage(const QString &name, const QString &bodyJson, const QString &origin)
{
    if (!comesFromOwnOrigin(origin)) {
        const QString from = origin.left(200);
        m_foreignPosts.refused([&](qint64 refusals) {
            return QStringLiteral("Web view: refused %1 page message(s) from %2, which is not the page's own origin %3")
                .arg(refusals)
                .arg(from.isEmpty() ? QStringLiteral("an unknown origin") : from,
                    m_ownOrigin.isEmpty() ? QStringLiteral("(none)") : m_ownOrigin);
        });
        return;
    }
    if (!m_handlerNames.contains(name)) {
        qDebug().noquote() << "Web view: dropped a page message for an unregistered handler" << name.left(64);
        return;
    }
    // UTF-8 takes at least one byte for each UTF-16 unit: a longer text is too large anyway.
    const QByteArray bodyBytes = bodyJson.size() > kMaxBodyBytes ? QByteArray() : bodyJson.toUtf8();
    if (bodyJson.size() > kMaxBodyBytes || bodyBytes.size() > kMaxBodyBytes) {
        const qsizetype size = qMax(bodyJson.size(), bodyBytes.size());
        m_oversizedPosts.refused([&](qint64 refusals) {
            return QStringLiteral(
                "Web view: refused %1 page message(s) for %2 over %3 bytes (the latest: at least %4 bytes)")
                .arg(refusals)
                .arg(name)
                .arg(kMaxBodyBytes)
                .arg(size);
        });
        return;
    }
    // A bare scalar is not a JSON document: read the body as the one element of a list.
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson(QByteArray("[") + bodyBytes + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1) {
        qDebug().noquote() << "Web view: dropped a page message for" << name << "- the body is not JSON";
        return;
    }
    const QJsonValue body = wrapped.array().first();
    emit messageReceived(name, body.isNull() ? QVariant() : body.toVariant());
}
