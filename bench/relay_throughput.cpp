// Chat-room text from one chat client to another through the school-sim relay, against the same
// pattern (one sender, one receiver, batches of texts) through a bare QWebSocketServer fan-out on
// the same machine. scripts/bench prints the relay's time per batch over the fan-out's; the relay
// adds a JSON parse, a room look-up and the clients' framing to each hop.
//
// The relay runs inside the school-sim program: ZUV_SCHOOL_SIM_PATH, or the one built beside this
// benchmark. The two default students sign in over HTTP and join lesson 1001 for their chat tokens.
#include "BenchSchoolSim.h"
#include "platform/im/ZUVRelayIMClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kBatch = 500;

// Signs the student in and joins the lesson; the chat account and token of the room.
std::optional<std::pair<QString, QString>> chatCredentials(
    BenchSchoolSim &sim, const QString &account, const QString &password)
{
    const QJsonObject room = sim.joinRoom(account, password);
    const QString uid = room.value(QLatin1String("uid")).toVariant().toString();
    const QString token = room.value(QLatin1String("yunXinToken")).toString();
    if (uid.isEmpty() || token.isEmpty())
        return std::nullopt;
    return std::make_pair(uid, token);
}

class CountingListener : public ZUVIMChatListener
{
public:
    void onRecvMessages(const QList<ZUVIMMessage> &messages) override { received += messages.size(); }
    qint64 received = 0;
};

// The bare baseline of the relay: a QWebSocketServer on a thread of its own (as the relay is a
// process of its own) that hands every text from one client to all the others, nothing more.
void BM_BareWebSocketFanOut(benchmark::State &state)
{
    QThread serverThread;
    auto *server = new QWebSocketServer(QStringLiteral("fan-out"), QWebSocketServer::NonSecureMode);
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server,
        [server, &port] {
            QObject::connect(server, &QWebSocketServer::newConnection, server, [server] {
                while (QWebSocket *socket = server->nextPendingConnection()) {
                    socket->setParent(server);
                    QObject::connect(
                        socket, &QWebSocket::textMessageReceived, socket, [server, socket](const QString &text) {
                            for (QWebSocket *member : server->findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly)) {
                                if (member != socket)
                                    member->sendTextMessage(text);
                            }
                        });
                }
            });
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);

    const QUrl address(QStringLiteral("ws://127.0.0.1:%1/").arg(port));
    QWebSocket from;
    QWebSocket to;
    qint64 received = 0;
    QObject::connect(&to, &QWebSocket::textMessageReceived, [&received] { ++received; });
    from.open(address);
    to.open(address);
    const auto connected = [](const QWebSocket &socket) { return socket.state() == QAbstractSocket::ConnectedState; };
    // Both must be members of the server's room before the first text, as both are in the relay's.
    const auto members = [server] {
        qsizetype count = 0;
        QMetaObject::invokeMethod(
            server, [server, &count] { count = server->findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly).size(); },
            Qt::BlockingQueuedConnection);
        return count;
    };
    if (!waitUntil([&] { return connected(from) && connected(to) && members() == 2; })) {
        state.SkipWithError("fan-out server not reachable");
    } else {
        const QString text = QStringLiteral(R"({"opType1":"ppt","opParam1":{"opType2":"goPage","opParam2":"3"}})");
        for (auto _ : state) {
            const qint64 target = received + kBatch;
            for (int i = 0; i < kBatch; ++i)
                from.sendTextMessage(text);
            if (!waitUntil([&] { return received >= target; })) {
                state.SkipWithError("fanned-out texts missing");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
        state.counters["msgs_per_s"] =
            benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate);
    }
    from.close();
    to.close();
    serverThread.quit();
    serverThread.wait();
}

void BM_RelayChatRoom(benchmark::State &state)
{
    BenchSchoolSim sim;
    if (!sim.start()) {
        state.SkipWithError("school-sim did not start (set ZUV_SCHOOL_SIM_PATH)");
        return;
    }
    const auto sender = chatCredentials(sim, QStringLiteral("student1"), QStringLiteral("123456"));
    const auto receiver = chatCredentials(sim, QStringLiteral("student2"), QStringLiteral("abc+/=密码"));
    if (!sender || !receiver) {
        state.SkipWithError("no chat tokens from the school server");
        return;
    }
    ZUVRelayIMClient from(sim.relayUrl());
    ZUVRelayIMClient to(sim.relayUrl());
    CountingListener listener;
    to.addChatListener(&listener);
    int ready = 0;
    auto countReady = [&ready](const std::optional<ZUVIMError> &error) { ready += error ? 100 : 1; };
    from.login(sender->first, sender->second, countReady);
    to.login(receiver->first, receiver->second, countReady);
    from.enterChatroom({QStringLiteral("90001")}, countReady);
    to.enterChatroom({QStringLiteral("90001")}, countReady);
    if (!waitUntil([&] { return ready >= 4; }) || ready != 4) {
        state.SkipWithError("log-in or room entry failed");
        return;
    }

    const ZUVIMMessage message {
        QStringLiteral(R"({"opType1":"ppt","opParam1":{"opType2":"goPage","opParam2":"3"}})"), {}, {}};
    const ZUVIMSession room {QStringLiteral("90001"), int(ZUVIMSessionType::Chatroom)};
    for (auto _ : state) {
        const qint64 target = listener.received + kBatch;
        for (int i = 0; i < kBatch; ++i)
            from.sendMessage(message, room, {});
        if (!waitUntil([&] { return listener.received >= target; })) {
            state.SkipWithError("relayed messages missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["msgs_per_s"] = benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate);
    to.removeChatListener(&listener);
}

// Plain rows, never coloured: scripts/bench reads them from a pipe.
class PlainReporter : public benchmark::ConsoleReporter
{
public:
    PlainReporter()
        : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular)
    { }
};

} // namespace

// Ours first, then its baseline: scripts/bench prints the ratio of each such pair's times.
BENCHMARK(BM_RelayChatRoom)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebSocketFanOut)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PlainReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
