/*
 * Starts the school simulator as a child process and talks to it over HTTP for tests. start()
 * launches it with ports chosen by the system, then reads its standard output until it has
 * announced its HTTP and relay addresses and the relay control token; an SFU address, if announced
 * meanwhile, is exported as ZUV_SFU_URL until stop(). post() and get() send requests against the
 * announced base address, each in a local event loop that blocks the caller. The __sim endpoints
 * set knobs, reset state and list the requests the simulator has seen. stop() ends the process,
 * restores the environment and clears the addresses, which start() relies on when it is called
 * again.
 */
#include "SchoolSimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace {

// Bounds both the process start and, separately, the wait for all announcement lines.
constexpr int kStartTimeoutMs = 10000;
constexpr int kControlTimeoutMs = 5000;

// One request, run in a local event loop.
SchoolSimProcess::Answer exchange(
    QNetworkRequest request, const QByteArray &method, const QByteArray &body, int timeoutMs)
{
    QNetworkAccessManager manager;
    // The transfer timeout aborts a reply that sees no data for timeoutMs; 0 disables it, and the
    // loop below can then wait with no limit.
    request.setTransferTimeout(timeoutMs);
    // The unique_ptr deletes the reply on return; the manager it belongs to is destroyed after it.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Returns only on finished, which the transfer timeout guarantees when timeoutMs is above 0.
    loop.exec();
    SchoolSimProcess::Answer answer;
    // Stays 0 when no HTTP answer came, as on a time-out or refused connection.
    answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both error codes are counted, since an aborted transfer may report either.
    answer.timedOut =
        reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    if (reply->isOpen())
        answer.body = reply->readAll();
    return answer;
}

} // namespace

SchoolSimProcess::SchoolSimProcess() = default;

SchoolSimProcess::~SchoolSimProcess()
{
    stop();
}

bool SchoolSimProcess::start(const QStringList &extraArgs)
{
    // Any earlier run is stopped first, which also clears the addresses the loop below waits for.
    stop();
    const QString outputDir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(outputDir);
    // Shared by all instances, so every start in this test program writes to a log of its own,
    // e.g. school-sim-4242-3.log for the third start in process 4242.
    static int startCount = 0;
    m_errorLogPath = QDir(outputDir).filePath(
        QStringLiteral("school-sim-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(++startCount));
    m_process.setStandardErrorFile(m_errorLogPath);
    // The server dies with the test program, even when the test program crashes.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Port 0 for all three servers lets the simulator pick free ports and print them.
    m_process.start(QStringLiteral(ZUV_SCHOOL_SIM_PATH),
        QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0"),
            QStringLiteral("--sfu-port"), QStringLiteral("0")}
            + extraArgs);
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return false;

    // One deadline for all lines: ten slow lines share the 10 s rather than getting 10 s each.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    const QString httpPrefix = QStringLiteral("school-sim http ");
    const QString relayPrefix = QStringLiteral("school-sim relay ");
    const QString sfuPrefix = QStringLiteral("school-sim sfu ");
    const QString controlTokenPrefix = QStringLiteral("school-sim relay-control-token ");
    // The SFU address is not waited for; it is only kept if its line comes before the last of the
    // three required ones.
    while (!m_baseUrl.isValid() || !m_relayUrl.isValid() || m_relayControlToken.isEmpty()) {
        while (!m_process.canReadLine()) {
            // waitForReadyRead also returns false when the process exits, so a simulator that dies
            // early ends the start with false.
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
                stop();
                return false;
            }
        }
        // Lines matching none of the prefixes are skipped.
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(httpPrefix))
            m_baseUrl = QUrl(line.mid(httpPrefix.size()));
        else if (line.startsWith(relayPrefix))
            m_relayUrl = QUrl(line.mid(relayPrefix.size()));
        else if (line.startsWith(sfuPrefix))
            m_sfuUrl = QUrl(line.mid(sfuPrefix.size()));
        else if (line.startsWith(controlTokenPrefix))
            m_relayControlToken = line.mid(controlTokenPrefix.size());
    }
    if (m_sfuUrl.isValid()) {
        // The SFU address this school gives its clients: the engines of this test and the tools it
        // starts take it from the environment, as the client does.
        m_previousSfuUrl = qgetenv("ZUV_SFU_URL");
        qputenv("ZUV_SFU_URL", m_sfuUrl.toString().toUtf8());
    }
    return true;
}

bool SchoolSimProcess::startWithLessons(const QStringList &lessonIds)
{
    // The lesson template comes from the simulator's own default data; every lesson written is a
    // copy of its first lesson under a new id.
    QFile defaults(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"));
    if (!defaults.open(QIODevice::ReadOnly))
        return false;
    QJsonObject data = QJsonDocument::fromJson(defaults.readAll()).object();
    const QJsonObject first = data.value(QLatin1String("lessons")).toArray().first().toObject();
    QJsonArray lessons;
    for (const QString &id : lessonIds) {
        QJsonObject lesson = first;
        lesson.insert(QStringLiteral("lessonId"), id);
        lessons.append(lesson);
    }
    data.insert(QStringLiteral("lessons"), lessons);
    // Held as a member so the data file outlives this call; a later call replaces it and deletes
    // the previous folder.
    m_dataDir = std::make_unique<QTemporaryDir>();
    QFile file(m_dataDir->filePath(QStringLiteral("school.json")));
    if (!m_dataDir->isValid() || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(data).toJson());
    file.close();
    // The original default data file is left unchanged; only the copy is handed to the simulator.
    return start({QStringLiteral("--data"), file.fileName()});
}

void SchoolSimProcess::stop()
{
    // Same terminate-then-kill order as in PrivatePulseAudio, with 3 s for each wait.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Restores the variable only when this run exported an SFU address.
    if (m_sfuUrl.isValid()) {
        if (m_previousSfuUrl.isNull())
            qunsetenv("ZUV_SFU_URL");
        else
            qputenv("ZUV_SFU_URL", m_previousSfuUrl);
    }
    // Cleared so a later start() waits for fresh announcements instead of finishing at once on
    // stale ones.
    m_baseUrl.clear();
    m_relayUrl.clear();
    m_sfuUrl.clear();
    m_relayControlToken.clear();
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

QJsonObject SchoolSimProcess::Answer::envelope() const
{
    return QJsonDocument::fromJson(body).object();
}

SchoolSimProcess::Answer SchoolSimProcess::post(
    const QString &path, const QMap<QString, QString> &parameters, int timeoutMs)
{
    // The path is resolved against the announced base address, so a relative path replaces
    // whatever follows its last slash.
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return exchange(request, "POST", formEncode(parameters), timeoutMs);
}

SchoolSimProcess::Answer SchoolSimProcess::get(const QString &path, int timeoutMs)
{
    return exchange(QNetworkRequest(m_baseUrl.resolved(QUrl(path))), "GET", {}, timeoutMs);
}

QJsonObject SchoolSimProcess::signInAndJoinRoom(
    const QString &account, const QString &password, const QString &userk, const QString &lessonId)
{
    // A null token leaves "token" out of these parameters.
    auto signIn = fixedParameters();
    signIn.insert(QStringLiteral("loginName"), account);
    // The password travels as base64 of its UTF-8 bytes, e.g. "abc" becomes "YWJj".
    signIn.insert(QStringLiteral("passWord"), QString::fromLatin1(password.toUtf8().toBase64()));
    // When the sign-in answer has no token, this is a null string, so the join request below goes
    // without a token field.
    const QString token = post(QStringLiteral("user/userLogin"), signIn)
                              .envelope()
                              .value(QLatin1String("data"))
                              .toObject()
                              .value(QLatin1String("token"))
                              .toString();
    auto join = fixedParameters(token);
    join.insert(QStringLiteral("lessonId"), lessonId);
    join.insert(QStringLiteral("uid"), userk);
    // Empty when the join answer has no "data" object.
    return post(QStringLiteral("QJ/getToken"), join).envelope().value(QLatin1String("data")).toObject();
}

QMap<QString, QString> SchoolSimProcess::fixedParameters(const QString &token)
{
    QMap<QString, QString> parameters {{QStringLiteral("clientVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("role"), QStringLiteral("0")}, {QStringLiteral("platform"), QStringLiteral("2")}};
    // Only a null token is left out; an empty but non-null token is still sent as "token=".
    if (!token.isNull())
        parameters.insert(QStringLiteral("token"), token);
    return parameters;
}

QByteArray SchoolSimProcess::formEncode(const QMap<QString, QString> &parameters)
{
    QByteArrayList pairs;
    // QMap iterates in key order, so {"b":"x y","a":"1"} encodes as "a=1&b=x%20y".
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
    return pairs.join('&');
}

bool SchoolSimProcess::setKnobs(const QJsonObject &knobs)
{
    // Knob objects and knob rule arrays both go to the same endpoint; only the JSON shape differs.
    return postKnobs(QJsonDocument(knobs));
}

bool SchoolSimProcess::setKnobRules(const QJsonArray &rules)
{
    return postKnobs(QJsonDocument(rules));
}

bool SchoolSimProcess::postKnobs(const QJsonDocument &knobs)
{
    QNetworkRequest request(m_baseUrl.resolved(QUrl(QStringLiteral("__sim/knobs"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Success means exactly status 200; a time-out gives status 0 and so false.
    return exchange(request, "POST", knobs.toJson(QJsonDocument::Compact), kControlTimeoutMs).httpStatus == 200;
}

bool SchoolSimProcess::reset()
{
    QNetworkRequest request(m_baseUrl.resolved(QUrl(QStringLiteral("__sim/reset"))));
    return exchange(request, "POST", {}, kControlTimeoutMs).httpStatus == 200;
}

QList<SchoolSimProcess::Request> SchoolSimProcess::requests()
{
    QList<Request> result;
    const Answer answer = get(QStringLiteral("__sim/requests"), kControlTimeoutMs);
    // Any failure gives an empty list, the same result as a simulator that saw no requests.
    if (answer.httpStatus != 200)
        return result;
    const QJsonArray records = QJsonDocument::fromJson(answer.body).array();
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
