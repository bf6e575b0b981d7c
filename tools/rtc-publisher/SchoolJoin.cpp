/*
 * Gets the room for a lesson in two form posts. The first signs in at user/userLogin. Its token,
 * with the lesson and userk, goes to QJ/getToken. Then joined carries both answers' data objects.
 * Any reply whose envelope state is not 1 emits failed instead, and nothing further is posted.
 */
#include "SchoolJoin.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace {

// QMap iterates in key order, so {b:"x y", a:"1"} encodes as "a=1&b=x%20y".
QByteArray formEncode(const QMap<QString, QString> &parameters)
{
    QByteArrayList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
    return pairs.join('&');
}

} // namespace

SchoolJoin::SchoolJoin(QObject *parent)
    : QObject(parent)
{ }

void SchoolJoin::post(
    const QUrl &url, const QMap<QString, QString> &parameters, std::function<void(const QJsonObject &)> onSuccess)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_network.post(request, formEncode(parameters));
    connect(reply, &QNetworkReply::finished, this, [this, reply, onSuccess = std::move(onSuccess)] {
        // Deletion is deferred, so the reply stays readable for the rest of this handler.
        reply->deleteLater();
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        // On a network failure the body does not parse, so the envelope is empty; a missing state
        // reads as 0 and fails. The failure then reports errorString, and otherwise the compact
        // envelope.
        if (envelope.value(QStringLiteral("state")).toInteger() != 1) {
            const QString answer = envelope.isEmpty()
                ? reply->errorString()
                : QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
            emit failed(QStringLiteral("school %1 %2").arg(reply->url().path(), answer));
            return;
        }
        // A missing data field gives an empty object.
        onSuccess(envelope.value(QStringLiteral("data")).toObject());
    });
}

void SchoolJoin::start(const Login &login)
{
    // Parameters sent with both requests; the lambda captures them by value.
    const QMap<QString, QString> fixed {{QStringLiteral("clientVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("role"), QStringLiteral("0")}, {QStringLiteral("platform"), QStringLiteral("2")}};
    QMap<QString, QString> signIn = fixed;
    signIn.insert(QStringLiteral("loginName"), login.account);
    // The password is sent Base64-encoded from its UTF-8 bytes.
    signIn.insert(QStringLiteral("passWord"), QString::fromLatin1(login.password.toUtf8().toBase64()));
    post(login.server.resolved(QUrl(QStringLiteral("user/userLogin"))), signIn,
        [this, login, fixed](const QJsonObject &user) {
            QMap<QString, QString> joinRoom = fixed;
            joinRoom.insert(QStringLiteral("token"), user.value(QStringLiteral("token")).toString());
            joinRoom.insert(QStringLiteral("lessonId"), login.lessonId);
            joinRoom.insert(QStringLiteral("uid"), login.userk);
            post(login.server.resolved(QUrl(QStringLiteral("QJ/getToken"))), joinRoom,
                [this, user](const QJsonObject &room) { emit joined(user, room); });
        });
}
