#include "RelayServer.h"
#include "SchoolApi.h"
#include "SchoolData.h"
#include "SchoolHttpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <cstdio>

namespace {

// The folder that holds data/ and pages/: this source folder when the program runs where it was
// built, else the folder of the executable. The source folder comes from the build, not from
// __FILE__, which a compiler cache may have made relative.
QString resourceDir(const QString &entry)
{
    const QStringList candidates {QStringLiteral(ZUV_SCHOOL_SIM_SOURCE_DIR), QCoreApplication::applicationDirPath()};
    for (const QString &dir : candidates) {
        if (QFileInfo::exists(QDir(dir).filePath(entry)))
            return dir;
    }
    return candidates.first();
}

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("school-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local school server: HTTP API, sample pages and relay."));
    parser.addHelpOption();
    const QString dataDefault = QDir(resourceDir(QStringLiteral("data"))).filePath(QStringLiteral("data/default.json"));
    const QString pagesDefault = QDir(resourceDir(QStringLiteral("pages"))).filePath(QStringLiteral("pages"));
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("HTTP port (0 picks a free one)."), QStringLiteral("port"),
            QStringLiteral("8300")},
        {QStringLiteral("relay-port"), QStringLiteral("Relay port (0 picks a free one)."), QStringLiteral("port"),
            QStringLiteral("8301")},
        {QStringLiteral("data"), QStringLiteral("Accounts and lessons (JSON)."), QStringLiteral("file"), dataDefault},
        {QStringLiteral("pages"), QStringLiteral("Folder served under /pages/."), QStringLiteral("dir"), pagesDefault},
        {QStringLiteral("latest-version"),
            QStringLiteral("Newest client version the version check offers (overrides the data file)."),
            QStringLiteral("version")},
    });
    parser.process(app);

    const std::optional<quint16> httpPort = portOption(parser, QStringLiteral("port"));
    const std::optional<quint16> relayPort = portOption(parser, QStringLiteral("relay-port"));
    if (!httpPort || !relayPort) {
        std::fputs("school-sim: a port must be a number from 0 to 65535\n", stderr);
        return 2;
    }

    QString error;
    std::optional<SchoolData> data = SchoolData::load(parser.value(QStringLiteral("data")), &error);
    if (!data) {
        std::fprintf(stderr, "school-sim: %s\n", qPrintable(error));
        return 2;
    }
    if (parser.isSet(QStringLiteral("latest-version")))
        data->latestVersion = parser.value(QStringLiteral("latest-version"));

    SchoolApi api(std::move(*data));
    SchoolHttpServer http(&api, QDir(parser.value(QStringLiteral("pages"))));
    const quint16 boundHttpPort = http.listen(QHostAddress::LocalHost, *httpPort);
    if (boundHttpPort == 0) {
        std::fprintf(stderr, "school-sim: cannot listen on 127.0.0.1:%u\n", unsigned(*httpPort));
        return 1;
    }
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(boundHttpPort);
    api.setBaseUrl(QUrl(baseUrl));

    RelayServer relay;
    relay.setTokenValidator([&api](RelayServer::Service service, const QString &account, const QString &token) {
        return service == RelayServer::Service::Chat ? api.acceptsChatToken(account, token)
                                                     : api.acceptsSignalingToken(account, token);
    });
    if (!relay.listen(*relayPort)) {
        std::fprintf(stderr, "school-sim: cannot listen for the relay on 127.0.0.1:%u\n", unsigned(*relayPort));
        return 1;
    }

    printLine(QStringLiteral("school-sim http ") + baseUrl);
    printLine(QStringLiteral("school-sim relay ws://127.0.0.1:%1/").arg(relay.port()));
    return app.exec();
}
