// Chat-room text per second from one chat client to another through the school-sim relay, against
// a bare QWebSocket echo server (on a thread of its own, as the relay is a process of its own) on
// the same machine. BM_RelayChatRoom reports "vs_echo": its rate over the echo's; the relay adds a
// JSON parse, a room look-up and the clients' framing to each hop.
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
double g_echoRate = 0; // messages per second of the echo baseline, once it has run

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

void BM_BareWebSocketEcho(benchmark::State &state)
{
    QThread serverThread;
    auto *server = new QWebSocketServer(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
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
                    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, &QWebSocket::sendTextMessage);
                }
            });
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);

    QWebSocket client;
    qint64 received = 0;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&received] { ++received; });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        state.SkipWithError("echo server not reachable");
    } else {
        const QString text = QStringLiteral(R"({"opType1":"ppt","opParam1":{"opType2":"goPage","opParam2":"3"}})");
        for (auto _ : state) {
            const qint64 target = received + kBatch;
            for (int i = 0; i < kBatch; ++i)
                client.sendTextMessage(text);
            if (!waitUntil([&] { return received >= target; })) {
                state.SkipWithError("echo answers missing");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
        state.counters["msgs_per_s"] =
            benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate);
    }
    client.close();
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

// Runs the echo first and keeps its rate, so the relay's line can show the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> annotated = runs;
        for (Run &run : annotated) {
            const auto rate = run.counters.find("msgs_per_s");
            if (rate == run.counters.end() || run.error_occurred)
                continue;
            const double perSecond = rate->second.value; // already a rate by the time runs are reported
            if (run.benchmark_name().starts_with("BM_BareWebSocketEcho"))
                g_echoRate = perSecond;
            else if (g_echoRate > 0)
                run.counters["vs_echo"] = benchmark::Counter(perSecond / g_echoRate);
        }
        ConsoleReporter::ReportRuns(annotated);
    }
};

} // namespace

BENCHMARK(BM_BareWebSocketEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayChatRoom)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
