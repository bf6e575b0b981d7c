/*
 * Starts the local school server. It reads the command line and loads the accounts and lessons
 * file. It then brings up the HTTP API with its sample pages and the relay, plus the media gateway
 * and lesson rooms when a signing secret is given. The relay's token, membership and ban callbacks
 * all go through the one SchoolApi, which lives for the whole event loop. Bad options or data end
 * with code 2 and a port that cannot be bound with code 1; once everything listens, the bound
 * addresses and the relay control token go to standard output, one line each.
 */
#include "RelayServer.h"
#include "SchoolApi.h"
#include "SchoolData.h"
#include "SchoolHttpServer.h"
#include "SfuGateway.h"
#include "SfuRooms.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>

namespace {

// The folder that holds data/ and pages/: this source folder when the program runs where it was
// built, else the folder of the executable.
QString resourceDir(const QString &entry)
{
    // The build's source folder is tried before the executable's folder; when neither holds the
    // entry, the source folder is returned anyway.
    const QStringList candidates {QStringLiteral(ZUV_SCHOOL_SIM_SOURCE_DIR), QCoreApplication::applicationDirPath()};
    for (const QString &dir : candidates) {
        if (QFileInfo::exists(QDir(dir).filePath(entry)))
            return dir;
    }
    return candidates.first();
}

QByteArray randomHex()
{
    // 16 random bytes are filled as four 32-bit words, giving 32 hex characters.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

void printLine(const QString &line)
{
    // Flushed at once so a process reading the pipe sees each line as soon as it is printed.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    // Every port option has a default, so only text that is not a whole number, or a number above
    // 65535, fails. A value of 0 is kept and later means a free port.
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// The option's value, else the environment variable's.
QString optionOrEnvironment(const QCommandLineParser &parser, const QString &option, const char *variable)
{
    // A set option wins even when its value is empty; the variable is read only when the option is
    // absent.
    return parser.isSet(option) ? parser.value(option) : qEnvironmentVariable(variable);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("school-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local school server: HTTP API, sample pages and relay."));
    parser.addHelpOption();
    // The data and pages defaults are found through resourceDir, each looked up by its own entry.
    const QString dataDefault = QDir(resourceDir(QStringLiteral("data"))).filePath(QStringLiteral("data/default.json"));
    const QString pagesDefault = QDir(resourceDir(QStringLiteral("pages"))).filePath(QStringLiteral("pages"));
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("HTTP port (0 picks a free one)."), QStringLiteral("port"),
            QStringLiteral("8300")},
        {QStringLiteral("relay-port"), QStringLiteral("Relay port (0 picks a free one)."), QStringLiteral("port"),
            QStringLiteral("8301")},
        {QStringLiteral("data"), QStringLiteral("Accounts and lessons (JSON)."), QStringLiteral("file"), dataDefault},
        {QStringLiteral("pages"), QStringLiteral("Folder served under /pages/."), QStringLiteral("dir"), pagesDefault},
        {QStringLiteral("control-token"),
            QStringLiteral("Token the relay's control requests must carry (default: a random one, printed)."),
            QStringLiteral("token")},
        {QStringLiteral("latest-version"),
            QStringLiteral("Newest client version the version check offers (overrides the data file)."),
            QStringLiteral("version")},
        {QStringLiteral("sfu-port"),
            QStringLiteral("Port of the media gateway, the SFU address clients are given (0 picks a free one)."),
            QStringLiteral("port"), QStringLiteral("8188")},
        {QStringLiteral("janus-url"),
            QStringLiteral("The media server (Janus) behind the gateway, for this server only (default: "
                           "$ZUV_JANUS_URL, else ws://127.0.0.1:8189/)."),
            QStringLiteral("url")},
        {QStringLiteral("sfu-secret-file"),
            QStringLiteral("File with the media server's token signing secret (default: $ZUV_SFU_SECRET_FILE). "
                           "Without one, join room hands out stand-in channel keys."),
            QStringLiteral("file")},
    });
    parser.process(app);

    const std::optional<quint16> httpPort = portOption(parser, QStringLiteral("port"));
    const std::optional<quint16> relayPort = portOption(parser, QStringLiteral("relay-port"));
    const std::optional<quint16> sfuPort = portOption(parser, QStringLiteral("sfu-port"));
    // All three ports are checked before anything is loaded or bound; any bad one ends with code
    // 2.
    if (!httpPort || !relayPort || !sfuPort) {
        std::fputs("school-sim: a port must be a number from 0 to 65535\n", stderr);
        return 2;
    }

    QString error;
    std::optional<SchoolData> data = SchoolData::load(parser.value(QStringLiteral("data")), &error);
    if (!data) {
        std::fprintf(stderr, "school-sim: %s\n", qPrintable(error));
        return 2;
    }
    // The option replaces the data file's latestVersion only when it is given.
    if (parser.isSet(QStringLiteral("latest-version")))
        data->latestVersion = parser.value(QStringLiteral("latest-version"));

    const QString sfuSecretFile = optionOrEnvironment(parser, QStringLiteral("sfu-secret-file"), "ZUV_SFU_SECRET_FILE");
    std::optional<SfuKeys> sfuKeys;
    // Without a secret file neither the media gateway nor the lesson rooms are made, and the API
    // gets no keys.
    if (!sfuSecretFile.isEmpty()) {
        sfuKeys = SfuKeys::fromSecretFile(sfuSecretFile, &error);
        if (!sfuKeys) {
            std::fprintf(stderr, "school-sim: %s\n", qPrintable(error));
            return 2;
        }
    }
    QString janusUrl = optionOrEnvironment(parser, QStringLiteral("janus-url"), "ZUV_JANUS_URL");
    // An empty option and an empty variable both fall back to the local media server address.
    if (janusUrl.isEmpty())
        janusUrl = QStringLiteral("ws://127.0.0.1:8189/");

    // The loaded data is moved into the API, so data must not be read after this.
    SchoolApi api(std::move(*data));
    SchoolHttpServer http(&api, QDir(parser.value(QStringLiteral("pages"))));
    std::unique_ptr<SfuRooms> sfuRooms;
    std::unique_ptr<SfuGateway> sfuGateway;
    if (sfuKeys) {
        api.setSfuKeys(*sfuKeys);
        sfuGateway =
            std::make_unique<SfuGateway>(QUrl(janusUrl), *sfuKeys, [&api](quint64 uid) { return api.nameOfUid(uid); });
        // A gateway that cannot listen ends the program with code 1 before the HTTP server is
        // bound.
        if (!sfuGateway->listen(*sfuPort)) {
            std::fprintf(
                stderr, "school-sim: cannot listen for the media gateway on 127.0.0.1:%u\n", unsigned(*sfuPort));
            return 1;
        }
        sfuRooms = std::make_unique<SfuRooms>(QUrl(janusUrl), *sfuKeys);
        http.setJoinRoomGate([rooms = sfuRooms.get()](
                                 const QString &lessonId, QObject *context, std::function<void()> ready) {
            // Each lesson id maps to one room number through SfuKeys, so every join for the same
            // lesson asks for the same room.
            const quint64 room = SfuKeys::roomForLesson(lessonId);
            rooms->ensureRoom(room, QStringLiteral("lesson %1").arg(lessonId), context,
                [room, ready = std::move(ready)](bool ok, const QString &error) {
                    // The class goes on without media rather than not at all.
                    if (!ok)
                        std::fprintf(stderr, "school-sim: the SFU room %llu is not ready, class media will fail: %s\n",
                            static_cast<unsigned long long>(room), qPrintable(error));
                    // ready runs whether or not the room could be made; a failure is only reported
                    // on stderr.
                    ready();
                });
        });
    }
    // listen returns the port actually bound, or 0 on failure. With --port 0 this is the free port
    // that was picked.
    const quint16 boundHttpPort = http.listen(QHostAddress::LocalHost, *httpPort);
    if (boundHttpPort == 0) {
        std::fprintf(stderr, "school-sim: cannot listen on 127.0.0.1:%u\n", unsigned(*httpPort));
        return 1;
    }
    // The base URL uses the bound port, so it is correct when port 0 was asked for.
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(boundHttpPort);
    api.setBaseUrl(QUrl(baseUrl));

    RelayServer relay;
    // Without --control-token a fresh 32-character hex token is made for each run.
    const QString controlToken = parser.isSet(QStringLiteral("control-token"))
        ? parser.value(QStringLiteral("control-token"))
        : QString::fromLatin1(randomHex());
    relay.setControlToken(controlToken);
    // Chat logins are checked against chat tokens, and every other service against signaling
    // tokens.
    relay.setTokenValidator([&api](RelayServer::Service service, const QString &account, const QString &token) {
        return service == RelayServer::Service::Chat ? api.acceptsChatToken(account, token)
                                                     : api.acceptsSignalingToken(account, token);
    });
    // Entering a chat room and joining a signaling channel are checked by separate API calls,
    // chosen by the same service test.
    relay.setMembershipCheck([&api](RelayServer::Service service, const QString &account, const QString &name) {
        return service == RelayServer::Service::Chat ? api.mayEnterChatRoom(account, name)
                                                     : api.mayJoinChannel(account, name);
    });
    // A ban ends the person's media too, and its media keys and relay tokens stop counting: a
    // client whose link was down during the ban is refused when it comes back.
    relay.setBanHook([&api, gateway = sfuGateway.get()](const QString &account) {
        // Revoking comes first, so the account's room tokens stop counting even when no gateway
        // runs.
        api.revokeRoomTokensOf(account);
        const quint64 uid = api.uidOf(account);
        // Returns how many media accesses the gateway ended; this is 0 with no gateway or when the
        // account has no uid.
        return gateway && uid != 0 ? gateway->endAccessOf(uid) : 0;
    });
    if (!relay.listen(*relayPort)) {
        std::fprintf(stderr, "school-sim: cannot listen for the relay on 127.0.0.1:%u\n", unsigned(*relayPort));
        return 1;
    }

    printLine(QStringLiteral("school-sim http ") + baseUrl);
    // relay.port() is the bound port, which differs from --relay-port when 0 was given.
    printLine(QStringLiteral("school-sim relay ws://127.0.0.1:%1/").arg(relay.port()));
    if (sfuGateway) {
        printLine(QStringLiteral("school-sim sfu ws://127.0.0.1:%1/").arg(sfuGateway->port()));
        // Goes to stderr, which keeps standard output to the fixed "school-sim ..." lines.
        std::fprintf(stderr, "school-sim: media rooms on the SFU at %s\n", qPrintable(janusUrl));
    }
    // For the tests and scripts that started this server; it is the key to the control requests.
    printLine(QStringLiteral("school-sim relay-control-token ") + controlToken);
    return app.exec();
}
