// Chat-room text from one student of a lesson to another through the school-sim relay, against the
// same pattern through a bare QWebSocketServer fan-out on the same machine: the time from the
// first text of a burst leaving the sender to the last one reaching the receiver. The relay adds
// a JSON parse, a room look-up, its sending budget and the clients' framing to each hop.
//
// The relay takes at most RelayProtocol::MaxMessagesPerSecond texts a second from one sender (more
// are refused, and a sender that keeps on is closed), so the bursts keep within that budget: each
// is kBurst texts at once, the most a sender may send in one second with room to spare for its
// log-in, and the sender waits, untimed, until its second at the relay has passed before the next.
// The fan-out gets the same bursts with the same pauses. Both students (student1 and student2 of
// the default school data) sign in over HTTP and enter the chat room of lesson 1001, theirs.
//
// The relay runs inside the school-sim program: ZUV_SCHOOL_SIM_PATH, or the one built beside this
// benchmark.
#include "BenchSchoolSim.h"
#include "RelayProtocol.h"
#include "platform/im/ZUVRelayIMClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kBurst = 100;
static_assert(kBurst + 10 <= RelayProtocol::MaxMessagesPerSecond, "a burst and a log-in fit in one second's budget");
constexpr int kBursts = 6;
// Past the relay's second for the sender, counted from the last text of a burst received (after
// the relay took the first one): the next burst falls in a new second, with a margin for the
// relay's and this clock's rounding.
constexpr int kBudgetSecondMs = 1000 + 50;
const QString kText = QStringLiteral(R"({"opType1":"ppt","opParam1":{"opType2":"goPage","opParam2":"3"}})");

// Times bursts of kBurst texts: `send` sends one text, `received` counts the texts the receiver
// has had and `refused` those the sender's way refused. Between bursts it waits, untimed, for the
// sender's second at the relay to pass.
template<typename Send, typename Received, typename Refused>
void timeBursts(benchmark::State &state, Send send, Received received, Refused refused)
{
    QElapsedTimer sinceLastBurst;
    for (auto _ : state) {
        if (sinceLastBurst.isValid())
            waitUntil([&] { return sinceLastBurst.elapsed() >= kBudgetSecondMs; }, 2 * kBudgetSecondMs);
        const qint64 target = received() + kBurst;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < kBurst; ++i)
            send();
        if (!waitUntil([&] { return received() >= target || refused() > 0; })) {
            state.SkipWithError("texts of a burst missing");
            return;
        }
        if (refused() > 0) {
            state.SkipWithError("the sender was refused (over its sending budget?)");
            return;
        }
        state.SetIterationTime(double(burst.nsecsElapsed()) / 1e9);
        sinceLastBurst.start();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// A student's place in the lesson's chat room: the chat account, its token and the room.
struct ChatSeat
{
    QString account;
    QString token;
    QString room;
};

// Signs the student in and joins lesson 1001; nothing when the school gave no chat token.
std::optional<ChatSeat> chatSeat(BenchSchoolSim &sim, const QString &account, const QString &password)
{
    const QJsonObject grant = sim.joinRoom(account, password);
    ChatSeat seat {grant.value(QLatin1String("uid")).toVariant().toString(),
        grant.value(QLatin1String("yunXinToken")).toString(),
        grant.value(QLatin1String("roomid")).toVariant().toString()};
    if (seat.account.isEmpty() || seat.token.isEmpty() || seat.room.isEmpty())
        return std::nullopt;
    return seat;
}

class CountingListener : public ZUVIMChatListener
{
public:
    void onRecvMessages(const QList<ZUVIMMessage> &messages) override { received += messages.size(); }
    qint64 received = 0;
};

void BM_RelayChatRoom(benchmark::State &state)
{
    BenchSchoolSim sim;
    if (!sim.start()) {
        state.SkipWithError("school-sim did not start (set ZUV_SCHOOL_SIM_PATH)");
        return;
    }
    const auto sender = chatSeat(sim, QStringLiteral("student1"), QStringLiteral("123456"));
    const auto receiver = chatSeat(sim, QStringLiteral("student2"), QStringLiteral("abc+/=密码"));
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
    from.login(sender->account, sender->token, countReady);
    to.login(receiver->account, receiver->token, countReady);
    from.enterChatroom({sender->room}, countReady);
    to.enterChatroom({receiver->room}, countReady);
    if (!waitUntil([&] { return ready >= 4; }) || ready != 4) {
        state.SkipWithError("log-in or room entry failed");
        return;
    }

    const ZUVIMMessage message {kText, {}, {}};
    const ZUVIMSession session {sender->room, int(ZUVIMSessionType::Chatroom)};
    int refused = 0;
    timeBursts(
        state,
        [&] {
            from.sendMessage(message, session, [&refused](const std::optional<ZUVIMError> &error) {
                if (error)
                    ++refused;
            });
        },
        [&] { return listener.received; }, [&] { return refused; });
    to.removeChatListener(&listener);
}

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
        timeBursts(
            state, [&] { from.sendTextMessage(kText); }, [&] { return received; }, [] { return 0; });
    }
    from.close();
    to.close();
    serverThread.quit();
    serverThread.wait();
}

} // namespace

// Ours first, then its baseline: scripts/bench prints the ratio of each such pair's times (the
// mean burst of each program run; its JSON output, so no reporter of its own here).
BENCHMARK(BM_RelayChatRoom)->UseManualTime()->Iterations(kBursts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebSocketFanOut)->UseManualTime()->Iterations(kBursts)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
