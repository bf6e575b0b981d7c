#include "SchoolSimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <optional>

#include <signal.h>
#include <sys/prctl.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kControlTimeoutMs = 5000;

struct ControlReply
{
    int status = 0;
    QByteArray body;
};

// One request to the control endpoints, run in a local event loop.
std::optional<ControlReply> callControl(const QUrl &url, const QByteArray &method, const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kControlTimeoutMs);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    const bool failed = reply->error() != QNetworkReply::NoError && status == 0;
    delete reply;
    if (failed)
        return std::nullopt;
    return ControlReply {status, answer};
}

} // namespace

SchoolSimProcess::SchoolSimProcess() = default;

SchoolSimProcess::~SchoolSimProcess()
{
    stop();
}

bool SchoolSimProcess::start(const QStringList &extraArgs)
{
    stop();
    const QString outputDir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(outputDir);
    static int startCount = 0;
    m_errorLogPath = QDir(outputDir).filePath(
        QStringLiteral("school-sim-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(++startCount));
    m_process.setStandardErrorFile(m_errorLogPath);
    // The server dies with the test program, even when the test program crashes.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral(ZUV_SCHOOL_SIM_PATH),
        QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}
            + extraArgs);
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return false;

    const QDeadlineTimer deadline(kStartTimeoutMs);
    const QString httpPrefix = QStringLiteral("school-sim http ");
    const QString relayPrefix = QStringLiteral("school-sim relay ");
    while (!m_baseUrl.isValid() || !m_relayUrl.isValid()) {
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
                stop();
                return false;
            }
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(httpPrefix))
            m_baseUrl = QUrl(line.mid(httpPrefix.size()));
        else if (line.startsWith(relayPrefix))
            m_relayUrl = QUrl(line.mid(relayPrefix.size()));
    }
    return true;
}

void SchoolSimProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    m_baseUrl.clear();
    m_relayUrl.clear();
}

bool SchoolSimProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QUrl SchoolSimProcess::baseUrl() const
{
    return m_baseUrl;
}

QUrl SchoolSimProcess::relayUrl() const
{
    return m_relayUrl;
}

QString SchoolSimProcess::errorLogPath() const
{
    return m_errorLogPath;
}

bool SchoolSimProcess::setKnobs(const QJsonObject &knobs)
{
    const auto reply = callControl(m_baseUrl.resolved(QUrl(QStringLiteral("__sim/knobs"))), "POST",
        QJsonDocument(knobs).toJson(QJsonDocument::Compact));
    return reply && reply->status == 200;
}

bool SchoolSimProcess::reset()
{
    const auto reply = callControl(m_baseUrl.resolved(QUrl(QStringLiteral("__sim/reset"))), "POST");
    return reply && reply->status == 200;
}

QList<SchoolSimProcess::Request> SchoolSimProcess::requests()
{
    QList<Request> result;
    const auto reply = callControl(m_baseUrl.resolved(QUrl(QStringLiteral("__sim/requests"))), "GET");
    if (!reply || reply->status != 200)
        return result;
    const QJsonArray records = QJsonDocument::fromJson(reply->body).array();
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        Request request;
        request.method = record.value(QLatin1String("method")).toString();
        request.path = record.value(QLatin1String("path")).toString();
        const QJsonObject parameters = record.value(QLatin1String("parameters")).toObject();
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            request.parameters.insert(it.key(), it.value().toString());
        result.append(request);
    }
    return result;
}
