/*
 * Starts a local school server process on ports it picks itself, reads its HTTP and relay
 * addresses from its standard output, and signs students in with form-encoded POSTs to it.
 * waitUntil runs the Qt event loop in short slices so that the process output and the network
 * replies come in while the caller polls. start must succeed before joinRoom, because post
 * resolves its paths against the base address that start reads. The destructor kills the process.
 */
#pragma once

// The local school server for the benchmarks that need one: started on free ports for the whole
// run (ZUV_SCHOOL_SIM_PATH, or the one built beside the benchmark), students signed in over HTTP.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

#include <functional>
#include <memory>

// Processes events until `done` holds; false after `timeoutMs`.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Without these event slices no process output or network reply would ever come in, and
        // the condition could not change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class BenchSchoolSim
{
public:
    // `extraArguments` go to the school server's command line (a data file of its own, say).
    bool start(const QStringList &extraArguments = {})
    {
        QString path = qEnvironmentVariable("ZUV_SCHOOL_SIM_PATH");
        if (path.isEmpty())
            path = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/school-sim/school-sim");
        // A missing or non-executable binary fails at once, without starting anything.
        if (!QFileInfo(path).isExecutable())
            return false;
        // Port 0 lets the server choose free ports; it prints the ones it chose on standard
        // output.
        m_process.start(path,
            QStringList {
                QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}
                + extraArguments);
        // Output builds up across polls, because a line can arrive in pieces, and both patterns
        // are searched over all of it each time.
        QString output;
        const QRegularExpression http(QStringLiteral("school-sim http (\\S+)"));
        const QRegularExpression relay(QStringLiteral("school-sim relay (\\S+)"));
        return waitUntil([&] {
            output += QString::fromUtf8(m_process.readAllStandardOutput());
            const auto h = http.match(output);
            const auto r = relay.match(output);
            if (h.hasMatch() && r.hasMatch()) {
                m_baseUrl = QUrl(h.captured(1));
                m_relayUrl = QUrl(r.captured(1));
                return true;
            }
            // If the process exits, the wait ends early and reports true, but the relay address is
            // still invalid, so start returns false.
            return m_process.state() == QProcess::NotRunning;
        }) && m_relayUrl.isValid();
    }

    ~BenchSchoolSim()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    QUrl baseUrl() const { return m_baseUrl; }
    QUrl relayUrl() const { return m_relayUrl; }

    // Signs the account in and joins the lesson's room: the room's data (keys, channel, uid).
    QJsonObject joinRoom(
        const QString &account, const QString &password, const QString &lessonId = QStringLiteral("1001"))
    {
        // The password is sent as the Base64 of its UTF-8 bytes, so "123456" becomes "MTIzNDU2".
        const QJsonObject user = post(QStringLiteral("user/userLogin"),
            {{QStringLiteral("loginName"), account},
                {QStringLiteral("passWord"), QString::fromLatin1(password.toUtf8().toBase64())}});
        // A failed sign-in gives an empty user object, so this request goes out with an empty uid
        // and token.
        return post(QStringLiteral("QJ/getToken"),
            {{QStringLiteral("lessonId"), lessonId},
                {QStringLiteral("uid"), user.value(QLatin1String("userk")).toString()},
                {QStringLiteral("token"), user.value(QLatin1String("token")).toString()}});
    }

private:
    QJsonObject post(const QString &path, QList<std::pair<QString, QString>> parameters)
    {
        // These fields are added to every request.
        parameters.append({{QStringLiteral("clientVersion"), QStringLiteral("1.0.0")},
            {QStringLiteral("role"), QStringLiteral("0")}, {QStringLiteral("platform"), QStringLiteral("2")}});
        QUrlQuery form;
        // Keys and values are percent-encoded first, so an '&' or '=' inside a value cannot split
        // the form.
        for (const auto &[key, value] : parameters)
            form.addQueryItem(
                QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
        QNetworkRequest request(m_baseUrl.resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // The unique_ptr deletes the reply on every return, including the time-out.
        std::unique_ptr<QNetworkReply> reply(m_network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
        if (!waitUntil([&] { return reply->isFinished(); }))
            return {};
        // Only the answer's "data" member is returned; a body that is not JSON, or has no data,
        // gives an empty object.
        return QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("data")).toObject();
    }

    QProcess m_process;
    QNetworkAccessManager m_network;
    QUrl m_baseUrl;
    QUrl m_relayUrl;
};
