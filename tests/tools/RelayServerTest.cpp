/*
 * Tests RelayServer in-process. Each fixture test starts a relay on a free port with a validator
 * that accepts "chat-<account>" on chat and "sig-<account>" on signaling, plus a fixed control
 * token. RawClient speaks the JSON-over-WebSocket protocol with sequence numbers and keeps every
 * frame it receives, so a test can wait for a given answer or message and later check that others
 * never arrived. StalledReader builds WebSocket frames by hand on a TCP socket so that a test can
 * stop reading and fill the relay's send queue. The tests cover delivery to rooms, channels and
 * peers, login rules, error codes, control requests, closing a single connection, and a restart
 * that keeps its port.
 */
#include "RelayServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Service = RelayServer::Service;

// Speaks the relay's wire protocol directly, to check frames the product clients would never send.
class RawClient
{
public:
    // Opens the socket at once; callers call waitConnected before sending. Every text frame,
    // whether an answer or a pushed message, is parsed and queued in m_frames, and text that is
    // not JSON becomes an empty object.
    explicit RawClient(quint16 port)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
            [this](const QString &text) { m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // Whether the opening handshake came through, once it either did or the connection ended.
    bool waitOpenedOrEnded()
    {
        (void)QTest::qWaitFor(
            [this] {
                // Either state ends the wait. Connected means the handshake succeeded; unconnected
                // means the relay refused the connection or was away. A socket still connecting
                // after 10 s counts as not opened.
                return m_socket.state() == QAbstractSocket::ConnectedState
                    || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // Sends a frame with a fresh sequence number and waits for its "ok" or "error" answer.
    QJsonObject request(QJsonObject frame)
    {
        // Pre-increment makes the first request's seq 1, which
        // ErrorFramesQuoteNoUnboundedClientText relies on. Frames sent through sendRaw do not
        // advance the counter.
        const int seq = ++m_seq;
        frame.insert(QStringLiteral("seq"), seq);
        sendRaw(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        // The answer is matched by seq alone, so an error for an earlier raw frame that had no seq
        // is never taken here. On timeout the result is an empty object: isOk gives false for it
        // and errorCode gives 0.
        return waitFor([seq](const QJsonObject &f) { return f.value(QLatin1String("seq")).toInt() == seq; });
    }

    void sendRaw(const QString &text) { m_socket.sendTextMessage(text); }
    void sendBinary(const QByteArray &data) { m_socket.sendBinaryMessage(data); }

    // Waits for the first frame matching `match` and takes it out of the received list.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 5000)
    {
        // Scans the whole list on every poll, so a frame that arrived before the call still
        // matches. Taking it out means two waits for the same op return two different frames. On
        // timeout the result stays an empty object.
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < m_frames.size(); ++i) {
                    if (match(m_frames.at(i))) {
                        found = m_frames.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    QJsonObject waitForOp(const QString &op, int timeoutMs = 5000)
    {
        // Matches on op alone, so it takes the oldest pushed message or answer with that op,
        // whatever its seq.
        return waitFor([op](const QJsonObject &f) { return f.value(QLatin1String("op")).toString() == op; }, timeoutMs);
    }

    bool received(const QString &op) const
    {
        // Looks only at what has already arrived, without waiting. Callers call it after an answer
        // that the relay sends later, so a stray frame would already be here.
        return std::any_of(m_frames.cbegin(), m_frames.cend(),
            [&op](const QJsonObject &f) { return f.value(QLatin1String("op")).toString() == op; });
    }

    QJsonObject logIn(const QString &service, const QString &account)
    {
        // Builds the token the fixture's validator accepts: "chat-" for chat and "sig-" for any
        // other service name.
        const QString prefix = service == QLatin1String("chat") ? QStringLiteral("chat-") : QStringLiteral("sig-");
        return request({{"op", "login"}, {"service", service}, {"account", account}, {"token", prefix + account}});
    }

    QWebSocket &socket() { return m_socket; }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    int m_seq = 0;
};

// SetUp gives this to the fixture relay, and control() adds it to a frame.
const QString kControlToken = QStringLiteral("control-secret");

// A control request as a test harness sends it: with the control token.
QJsonObject control(QJsonObject frame)
{
    frame.insert(QStringLiteral("controlToken"), kControlToken);
    return frame;
}

bool isOk(const QJsonObject &reply)
{
    return reply.value(QLatin1String("op")).toString() == QLatin1String("ok");
}

int errorCode(const QJsonObject &reply)
{
    // Returns 0 for any frame whose op is not "error", including an ok answer and the empty object
    // from a timed-out wait.
    return reply.value(QLatin1String("op")).toString() == QLatin1String("error")
        ? reply.value(QLatin1String("code")).toInt()
        : 0;
}

class RelayServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Accepts only the service's own prefix followed by the account. For account 100,
        // "sig-100" is refused on chat and so is an empty token.
        relay.setTokenValidator([](Service service, const QString &account, const QString &token) {
            return token == (service == Service::Chat ? QStringLiteral("chat-") : QStringLiteral("sig-")) + account;
        });
        relay.setControlToken(kControlToken);
        // Port 0 lets the relay take any free port; the check below makes sure a real port was
        // assigned.
        ASSERT_TRUE(relay.listen(0));
        ASSERT_NE(relay.port(), 0);
    }

    std::unique_ptr<RawClient> connectedClient()
    {
        auto client = std::make_unique<RawClient>(relay.port());
        // EXPECT is used because gtest's ASSERT cannot be used in a function that returns a value.
        // A failed connection is reported and the client is still returned.
        EXPECT_TRUE(client->waitConnected());
        return client;
    }

    // Two chat clients "100" and "200" in room "r1".
    void enterChatPair(RawClient &a, RawClient &b)
    {
        // Accounts 100 and 200 log in with the validator's chat tokens, then both enter r1, which
        // the room tests send into.
        ASSERT_TRUE(isOk(a.logIn("chat", "100")));
        ASSERT_TRUE(isOk(b.logIn("chat", "200")));
        ASSERT_TRUE(isOk(a.request({{"op", "enterRoom"}, {"room", "r1"}})));
        ASSERT_TRUE(isOk(b.request({{"op", "enterRoom"}, {"room", "r1"}})));
    }

    RelayServer relay;
};

TEST_F(RelayServerTest, ChatRoomTextReachesOtherMembersButNotItsSender)
{
    auto a = connectedClient();
    auto b = connectedClient();
    auto outsider = connectedClient();
    enterChatPair(*a, *b);
    ASSERT_TRUE(isOk(outsider->logIn("chat", "300")));

    EXPECT_TRUE(isOk(a->request({{"op", "roomText"}, {"room", "r1"}, {"text", "你好"}})));

    // Takes b's first roomMessage. Its "from" is the sender's account string, not a uid.
    const QJsonObject message = b->waitForOp("roomMessage");
    EXPECT_EQ(message.value("room").toString(), "r1");
    EXPECT_EQ(message.value("from").toString(), "100");
    EXPECT_EQ(message.value("text").toString(), QStringLiteral("你好"));
    // The answer to a's own request came after delivery, so anything echoed would be here by now.
    EXPECT_FALSE(a->received("roomMessage"));
    // The outsider is logged in on chat but never entered r1, so room membership decides delivery,
    // not the service.
    EXPECT_FALSE(outsider->received("roomMessage"));
}

TEST_F(RelayServerTest, LogInIsCheckedAgainstTheTokenOfItsService)
{
    auto client = connectedClient();
    // A signaling token used on chat is refused, because each service checks its own prefix.
    EXPECT_EQ(
        errorCode(client->request({{"op", "login"}, {"service", "chat"}, {"account", "100"}, {"token", "sig-100"}})),
        401);
    EXPECT_EQ(
        errorCode(client->request({{"op", "login"}, {"service", "chat"}, {"account", "100"}, {"token", ""}})), 401);
    // An unknown service name gets 422, not 401.
    EXPECT_EQ(
        errorCode(client->request({{"op", "login"}, {"service", "mail"}, {"account", "100"}, {"token", "x"}})), 422);
    // A room operation before any login gets 409, the same code as a second login or a chat
    // operation on a signaling session below.
    EXPECT_EQ(errorCode(client->request({{"op", "enterRoom"}, {"room", "r1"}})), 409);

    const QJsonObject signaling = client->logIn("signaling", "100");
    EXPECT_TRUE(isOk(signaling));
    // A signaling login answers with a positive uid, which channel messages later carry as
    // fromUid.
    EXPECT_GT(signaling.value("uid").toInteger(), 0);
    EXPECT_EQ(errorCode(client->logIn("signaling", "100")), 409) << "a second log-in on one connection";
    EXPECT_EQ(errorCode(client->request({{"op", "enterRoom"}, {"room", "r1"}})), 409) << "chat operation on signaling";
}

TEST(RelayServerWithoutValidator, RefusesEveryLogIn)
{
    RelayServer relay;
    ASSERT_TRUE(relay.listen(0));
    RawClient client(relay.port());
    ASSERT_TRUE(client.waitConnected());
    // With no validator set, the relay refuses with 401 even a token the fixture's validator would
    // accept.
    EXPECT_EQ(errorCode(client.logIn("chat", "100")), 401);
}

// name labels the case in SCOPED_TRACE, send writes the bad frame on the sender's connection, and
// expectedCode is the code the error answer must carry.
struct BadFrameCase
{
    const char *name;
    std::function<void(RawClient &)> send;
    int expectedCode;
};

TEST_F(RelayServerTest, BadFramesGetErrorsAndEveryoneKeepsWorking)
{
    // Each case is sent from a connection that is logged in and inside r1, so the checks that need
    // a room are reached; r2 is never entered. The oversized case carries 70000 characters of text
    // and gets 413 while the connection stays open, unlike the 2 Mi-character frame in the next
    // test.
    const QList<BadFrameCase> cases {
        {"not JSON", [](RawClient &c) { c.sendRaw("this is not json {"); }, 400},
        {"JSON array", [](RawClient &c) { c.sendRaw("[1,2,3]"); }, 400},
        {"binary frame", [](RawClient &c) { c.sendBinary("\x01\x02"); }, 400},
        {"no operation", [](RawClient &c) { c.sendRaw(R"({"room":"r1"})"); }, 405},
        {"unknown operation", [](RawClient &c) { c.sendRaw(R"({"op":"selfDestruct","seq":7})"); }, 405},
        {"missing text", [](RawClient &c) { c.sendRaw(R"({"op":"roomText","room":"r1"})"); }, 422},
        {"text not a string", [](RawClient &c) { c.sendRaw(R"({"op":"roomText","room":"r1","text":5})"); }, 422},
        {"room not entered", [](RawClient &c) { c.sendRaw(R"({"op":"roomText","room":"r2","text":"x"})"); }, 404},
        {"exit of a room not entered", [](RawClient &c) { c.sendRaw(R"({"op":"exitRoom","room":"r2"})"); }, 404},
        {"peer offline", [](RawClient &c) { c.sendRaw(R"({"op":"peerText","to":"999","text":"x"})"); }, 410},
        {"signaling operation", [](RawClient &c) { c.sendRaw(R"({"op":"joinChannel","channel":"c"})"); }, 409},
        {"oversized frame",
            [](RawClient &c) {
                c.sendRaw(QStringLiteral(R"({"op":"roomText","room":"r1","text":"%1"})").arg(QString(70000, 'x')));
            },
            413},
    };
    auto a = connectedClient();
    auto b = connectedClient();
    auto bystander = connectedClient();
    enterChatPair(*a, *b);
    ASSERT_TRUE(isOk(bystander->logIn("chat", "300")));
    ASSERT_TRUE(isOk(bystander->request({{"op", "enterRoom"}, {"room", "r1"}})));

    // After each bad frame, a normal roomText from the same sender must reach both other members,
    // showing that neither the sender's session nor the room was disturbed. waitForOp removes the
    // error from the list, so the next case cannot match it.
    for (const BadFrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.send(*a);
        EXPECT_EQ(errorCode(a->waitForOp("error")), c.expectedCode);

        const QString text = QStringLiteral("after ") + QLatin1String(c.name);
        ASSERT_TRUE(isOk(a->request({{"op", "roomText"}, {"room", "r1"}, {"text", text}})));
        EXPECT_EQ(b->waitForOp("roomMessage").value("text").toString(), text);
        EXPECT_EQ(bystander->waitForOp("roomMessage").value("text").toString(), text);
    }
    // Checked once at the end: none of the bad frames closed the sender's connection.
    EXPECT_EQ(a->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(RelayServerTest, AMessageBeyondTheHardLimitClosesOnlyThatConnection)
{
    auto a = connectedClient();
    auto b = connectedClient();
    auto flooder = connectedClient();
    enterChatPair(*a, *b);
    QSignalSpy closed(&flooder->socket(), &QWebSocket::disconnected);

    // 2 Mi characters of text that is not JSON. The relay closes this connection only, and a and b
    // keep exchanging messages.
    flooder->sendRaw(QString(2 * 1024 * 1024, 'x'));
    EXPECT_TRUE(closed.wait(5000));

    ASSERT_TRUE(isOk(a->request({{"op", "roomText"}, {"room", "r1"}, {"text", "still here"}})));
    EXPECT_EQ(b->waitForOp("roomMessage").value("text").toString(), "still here");
}

TEST_F(RelayServerTest, ChannelTextReachesOtherMembersIncludingTheSendersOtherSession)
{
    auto sender = connectedClient();
    auto senderElsewhere = connectedClient();
    auto other = connectedClient();
    // Account 100 logs in on two connections, and both of them join ch along with account 200.
    const qint64 senderUid = sender->logIn("signaling", "100").value("uid").toInteger();
    ASSERT_TRUE(isOk(senderElsewhere->logIn("signaling", "100")));
    ASSERT_TRUE(isOk(other->logIn("signaling", "200")));
    for (RawClient *c : {sender.get(), senderElsewhere.get(), other.get()})
        ASSERT_TRUE(isOk(c->request({{"op", "joinChannel"}, {"channel", "ch"}})));

    EXPECT_TRUE(isOk(sender->request({{"op", "channelText"}, {"channel", "ch"}, {"text", "hi"}})));

    for (RawClient *c : {other.get(), senderElsewhere.get()}) {
        const QJsonObject message = c->waitForOp("channelMessage");
        EXPECT_EQ(message.value("channel").toString(), "ch");
        EXPECT_EQ(message.value("from").toString(), "100");
        EXPECT_EQ(message.value("fromUid").toInteger(), senderUid);
        EXPECT_EQ(message.value("text").toString(), "hi");
    }
    // The sending connection gets no copy, though its other session did. A channel the sender
    // never joined gets 404.
    EXPECT_FALSE(sender->received("channelMessage"));
    EXPECT_EQ(errorCode(sender->request({{"op", "channelText"}, {"channel", "elsewhere"}, {"text", "x"}})), 404);
}

TEST_F(RelayServerTest, PeerTextReachesEverySessionOfThatAccountOnThatServiceOnly)
{
    auto sender = connectedClient();
    auto target = connectedClient();
    auto targetOnChat = connectedClient();
    ASSERT_TRUE(isOk(sender->logIn("signaling", "100")));
    ASSERT_TRUE(isOk(target->logIn("signaling", "200")));
    ASSERT_TRUE(isOk(targetOnChat->logIn("chat", "200")));

    EXPECT_TRUE(isOk(sender->request({{"op", "peerText"}, {"to", "200"}, {"text", "just you"}})));

    const QJsonObject message = target->waitForOp("peerMessage");
    EXPECT_EQ(message.value("from").toString(), "100");
    EXPECT_EQ(message.value("text").toString(), "just you");
    // Peer delivery is per service: account 200's chat session gets no peerMessage.
    EXPECT_FALSE(targetOnChat->received("peerMessage"));
}

TEST_F(RelayServerTest, ControlSendsAsAnyAccountIntoRoomsChannelsAndToPeers)
{
    auto chat = connectedClient();
    auto signaling = connectedClient();
    auto controller = connectedClient();
    ASSERT_TRUE(isOk(chat->logIn("chat", "200")));
    ASSERT_TRUE(isOk(chat->request({{"op", "enterRoom"}, {"room", "r1"}})));
    ASSERT_TRUE(isOk(signaling->logIn("signaling", "200")));
    ASSERT_TRUE(isOk(signaling->request({{"op", "joinChannel"}, {"channel", "ch"}})));

    struct Case
    {
        QJsonObject frame;
        RawClient *receiver;
        QString op;
    };
    // Control sends act as account 1, which has no session of its own. The target is named by room
    // for chat, or by channel or "to" for signaling. Each case reaches exactly one session, hence
    // delivered 1.
    const QList<Case> cases {
        {control({{"op", "control.send"}, {"service", "chat"}, {"as", "1"}, {"room", "r1"}, {"text", "room"}}),
            chat.get(), "roomMessage"},
        {control(
             {{"op", "control.send"}, {"service", "signaling"}, {"as", "1"}, {"channel", "ch"}, {"text", "channel"}}),
            signaling.get(), "channelMessage"},
        {control({{"op", "control.send"}, {"service", "signaling"}, {"as", "1"}, {"to", "200"}, {"text", "peer"}}),
            signaling.get(), "peerMessage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op.toStdString());
        const QJsonObject reply = controller->request(c.frame);
        EXPECT_TRUE(isOk(reply));
        EXPECT_EQ(reply.value("delivered").toInt(), 1);
        const QJsonObject message = c.receiver->waitForOp(c.op);
        EXPECT_EQ(message.value("from").toString(), "1");
        EXPECT_EQ(message.value("text").toString(), c.frame.value("text").toString());
    }
    // A chat control send that names no room gets 422.
    EXPECT_EQ(errorCode(controller->request(
                  control({{"op", "control.send"}, {"service", "chat"}, {"as", "1"}, {"text", "x"}}))),
        422)
        << "no target";
}

TEST_F(RelayServerTest, KickRemovesTheAccountFromTheRoomAndTellsIt)
{
    auto a = connectedClient();
    auto b = connectedClient();
    auto controller = connectedClient();
    enterChatPair(*a, *b);

    const QJsonObject reply =
        controller->request(control({{"op", "control.kick"}, {"account", "200"}, {"room", "r1"}}));
    // delivered counts the sessions that were told. Only b, account 200, is in r1.
    EXPECT_EQ(reply.value("delivered").toInt(), 1);

    const QJsonObject kicked = b->waitForOp("kicked");
    EXPECT_EQ(kicked.value("room").toString(), "r1");
    EXPECT_EQ(kicked.value("reason").toInt(), 1);
    // After the kick b is no longer a member of r1, so its text gets 404, while a is still in the
    // room.
    EXPECT_EQ(errorCode(b->request({{"op", "roomText"}, {"room", "r1"}, {"text", "x"}})), 404);
    EXPECT_TRUE(isOk(a->request({{"op", "roomText"}, {"room", "r1"}, {"text", "alone"}})));
    EXPECT_FALSE(a->received("kicked"));
}

TEST_F(RelayServerTest, BanLogsEverySignalingSessionOfTheAccountOutWithCode103)
{
    auto banned = connectedClient();
    auto bannedChat = connectedClient();
    auto other = connectedClient();
    ASSERT_TRUE(isOk(banned->logIn("signaling", "200")));
    ASSERT_TRUE(isOk(banned->request({{"op", "joinChannel"}, {"channel", "ch"}})));
    ASSERT_TRUE(isOk(bannedChat->logIn("chat", "200")));
    ASSERT_TRUE(isOk(other->logIn("signaling", "300")));
    ASSERT_TRUE(isOk(other->request({{"op", "joinChannel"}, {"channel", "ch"}})));

    // ban returns 1 because only account 200's signaling session is counted; its chat session on
    // bannedChat is not logged out.
    EXPECT_EQ(relay.ban("200"), 1);

    EXPECT_EQ(banned->waitForOp("loggedOut").value("code").toInt(), 103);
    // After loggedOut the connection stays open but has no login, so channelText gets 409, and
    // other members' text no longer reaches it.
    EXPECT_EQ(errorCode(banned->request({{"op", "channelText"}, {"channel", "ch"}, {"text", "x"}})), 409);
    EXPECT_TRUE(isOk(other->request({{"op", "channelText"}, {"channel", "ch"}, {"text", "x"}})));
    EXPECT_FALSE(banned->received("channelMessage"));
    EXPECT_FALSE(bannedChat->received("loggedOut"));
}

TEST_F(RelayServerTest, ADepartedClientLeavesItsRoomsAndOthersCarryOn)
{
    auto a = connectedClient();
    auto b = connectedClient();
    enterChatPair(*a, *b);
    b->socket().close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->socket().state() == QAbstractSocket::UnconnectedState; }, 5000));
    // The state check only sees the client side; the short pause gives the relay time to handle
    // the close before the server-side send.
    QTest::qWait(50);

    // sendRoomText returns the number of sessions reached. That is 1, only a, because b's
    // membership ended with its connection.
    EXPECT_EQ(relay.sendRoomText("1", "r1", "to whoever is left"), 1);
    EXPECT_EQ(a->waitForOp("roomMessage").value("text").toString(), "to whoever is left");
}

// A WebSocket client on a bare TCP socket, so a test can stop it reading: the kernel's buffers
// fill and then whatever the relay still sends waits in the relay.
class StalledReader
{
public:
    struct Frame
    {
        int opcode = 0;
        QByteArray payload;
    };

    explicit StalledReader(quint16 port)
    {
        // A small kernel buffer, so the relay's own queue fills sooner.
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        // The connection is completed in handshake(), which waits for it.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool handshake()
    {
        if (!m_socket.waitForConnected(5000))
            return false;
        // A minimal upgrade request. Any bytes after the header's blank line stay in m_buffer as
        // the first frames.
        m_socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        if (!QTest::qWaitFor(
                [this] {
                    m_buffer += m_socket.readAll();
                    return m_buffer.contains("\r\n\r\n");
                },
                5000))
            return false;
        const bool upgraded = m_buffer.startsWith("HTTP/1.1 101");
        // Removes the HTTP header up to and including the blank line, leaving only WebSocket data.
        m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
        return upgraded;
    }

    void sendText(const QJsonObject &frame)
    {
        const QByteArray payload = QJsonDocument(frame).toJson(QJsonDocument::Compact);
        // First byte: FIN plus the text opcode. Lengths under 126 go in the second byte; otherwise
        // that byte holds 126 and the next two carry a big-endian 16-bit length, so payloads up to
        // 65535 bytes fit. 0x80 is the mask bit that client frames must set.
        QByteArray wire("\x81", 1);
        if (payload.size() < 126) {
            wire += char(0x80 | payload.size());
        } else {
            wire += char(0x80 | 126);
            wire += char(payload.size() >> 8);
            wire += char(payload.size() & 0xff);
        }
        // Each payload byte is XORed with the mask byte at its position modulo 4.
        const QByteArray mask("\x11\x22\x33\x44", 4);
        wire += mask;
        for (qsizetype i = 0; i < payload.size(); ++i)
            wire += char(payload.at(i) ^ mask.at(i % 4));
        m_socket.write(wire);
    }

    // The next whole frame, reading as needed.
    std::optional<Frame> nextFrame(int timeoutMs = 5000)
    {
        std::optional<Frame> frame;
        (void)QTest::qWaitFor(
            [&] {
                m_buffer += m_socket.readAll();
                frame = takeFrame();
                // The wait stops on a whole frame or when the connection ends. A timeout returns
                // nullopt.
                return frame.has_value() || m_socket.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        if (!frame)
            frame = takeFrame();
        return frame;
    }

    // With a 1-byte read buffer Qt stops pulling data from the kernel, so the kernel buffer fills
    // and the relay's writes back up. A size of 0 makes the buffer unlimited again.
    void stopReading() { m_socket.setReadBufferSize(1); }
    void resumeReading() { m_socket.setReadBufferSize(0); }

private:
    std::optional<Frame> takeFrame()
    {
        // Returns nullopt, leaving the buffer as it is, until a whole frame is buffered. Server
        // frames are unmasked, so the header is 2 bytes, plus 2 or 8 when the length byte reads
        // 126 or 127. For example, the bytes 81 7E 00 C8 begin a 200-byte text frame with a 4-byte
        // header.
        if (m_buffer.size() < 2)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const uchar *>(m_buffer.constData());
        qint64 length = bytes[1] & 0x7f;
        qsizetype header = 2;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return std::nullopt;
            length = qFromBigEndian<quint16>(bytes + 2);
            header = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return std::nullopt;
            length = qint64(qFromBigEndian<quint64>(bytes + 2));
            header = 10;
        }
        if (m_buffer.size() < header + length)
            return std::nullopt;
        // The opcode is the low 4 bits of the first byte: 1 for text, 8 for close.
        Frame frame {bytes[0] & 0x0f, m_buffer.mid(header, length)};
        m_buffer.remove(0, header + length);
        return frame;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

TEST_F(RelayServerTest, ANonReadingConnectionIsClosedAtTheCapWhileOthersKeepTalking)
{
    auto sender = connectedClient();
    auto receiver = connectedClient();
    ASSERT_TRUE(isOk(sender->logIn("signaling", "100")));
    ASSERT_TRUE(isOk(receiver->logIn("signaling", "200")));
    ASSERT_TRUE(isOk(receiver->request({{"op", "joinChannel"}, {"channel", "ch"}})));
    StalledReader stalled(relay.port());
    ASSERT_TRUE(stalled.handshake());
    stalled.sendText({{"op", "login"}, {"service", "signaling"}, {"account", "300"}, {"token", "sig-300"}});
    ASSERT_TRUE(stalled.nextFrame());
    stalled.sendText({{"op", "joinChannel"}, {"channel", "ch"}});
    ASSERT_TRUE(stalled.nextFrame());
    stalled.stopReading();

    // Far more than the kernel's socket buffers and the relay's cap together.
    const QString text(60000, u'x');
    // 120 messages of 60000 characters each, about 7.2 MB in all.
    constexpr int kMessages = 120;
    int received = 0;
    QObject::connect(&receiver->socket(), &QWebSocket::textMessageReceived,
        [&received](const QString &frame) { received += frame.contains(QLatin1String("channelMessage")); });
    // Through the control hook: a session's own sending is bounded far below this.
    for (int i = 0; i < kMessages; ++i) {
        // Sent without waiting for answers. control.send delivers as account 100 to every member
        // of ch: the receiver and the stalled connection.
        sender->sendRaw(QString::fromUtf8(QJsonDocument(
            QJsonObject {{"op", "control.send"}, {"controlToken", kControlToken}, {"service", "signaling"},
                {"as", "100"}, {"channel", "ch"},
                {"text", text}}).toJson(QJsonDocument::Compact)));
        // A 1 ms wait every 20 messages lets the event loop write them out and take in answers.
        if (i % 20 == 0)
            QTest::qWait(1);
    }
    // The receiver must get all 120 while the stalled connection is not reading, so one slow
    // reader does not hold back the others.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == kMessages; }, 20000)) << received << " of " << kMessages;

    // The stalled connection got part of the messages, then the relay's close frame.
    stalled.resumeReading();
    int delivered = 0;
    StalledReader::Frame last;
    // Reads text frames until the first frame of another kind. If the connection ends with nothing
    // left, last stays a default frame and fails the opcode check.
    for (;;) {
        const std::optional<StalledReader::Frame> frame = stalled.nextFrame();
        if (!frame)
            break;
        last = *frame;
        if (frame->opcode != 0x1)
            break;
        ++delivered;
    }
    ASSERT_EQ(last.opcode, 0x8) << "no close frame after " << delivered << " messages";
    // The close payload is a 16-bit big-endian code followed by the reason text.
    EXPECT_EQ(qFromBigEndian<quint16>(last.payload.constData()), 1008);
    EXPECT_EQ(last.payload.mid(2), "send queue full");
    EXPECT_LT(delivered, kMessages);
}

TEST_F(RelayServerTest, RepeatedRefusedLogInsCloseTheConnection)
{
    auto guesser = connectedClient();
    QSignalSpy closed(&guesser->socket(), &QWebSocket::disconnected);
    // Ten wrong guesses are sent without waiting. The relay answers the first three with 401 and
    // then closes, so the rest get no answer.
    for (int i = 0; i < 10; ++i)
        guesser->sendRaw(QStringLiteral(R"({"op":"login","service":"chat","account":"100","token":"guess%1"})").arg(i));
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_EQ(int(guesser->socket().closeCode()), 1008);
    EXPECT_EQ(guesser->socket().closeReason(), "too many refused log-ins");
    int refusals = 0;
    // Each waitForOp takes one error off the list. A 100 ms timeout returns an empty object with
    // code 0, which ends the count.
    while (errorCode(guesser->waitForOp("error", 100)) == 401)
        ++refusals;
    EXPECT_EQ(refusals, 3);

    // The limit is per connection: a new connection logs the same account in.
    auto honest = connectedClient();
    EXPECT_TRUE(isOk(honest->logIn("chat", "100"))) << "another connection may still log in";
}

TEST_F(RelayServerTest, ErrorFramesQuoteNoUnboundedClientText)
{
    auto client = connectedClient();
    const QString longName(30000, u'n');
    // A 30000-character op name and a 30000-character seq given as a string. The error is kept
    // short: the op name is cut, and a string seq is dropped.
    client->sendRaw(QStringLiteral(R"({"op":"%1","seq":"%2"})").arg(longName, QString(30000, u's')));
    const QJsonObject error = client->waitForOp("error");
    EXPECT_EQ(errorCode(error), 405);
    EXPECT_LT(QJsonDocument(error).toJson().size(), 300);
    EXPECT_TRUE(error.value("message").toString().startsWith("unknown operation nnnn"));
    EXPECT_FALSE(error.contains("seq")) << "a long sequence text is not echoed";
    // This is the client's first request(), so its seq is 1, and a numeric seq is echoed back.
    EXPECT_EQ(client->request({{"op", "peek"}}).value("seq").toInt(), 1) << "a number still is";
}

TEST_F(RelayServerTest, ControlRequestsNeedTheControlToken)
{
    auto chat = connectedClient();
    ASSERT_TRUE(isOk(chat->logIn("chat", "200")));
    ASSERT_TRUE(isOk(chat->request({{"op", "enterRoom"}, {"room", "r1"}})));
    auto controller = connectedClient();
    const QJsonObject send {{"op", "control.send"}, {"service", "chat"}, {"as", "1"}, {"room", "r1"}, {"text", "t"}};
    // Every wrong value gets 403 for send, kick and ban alike, including a prefix of the token and
    // a number. Only the right token is obeyed.
    const struct
    {
        const char *name;
        QJsonValue token;
        int code;
    } cases[] = {
        {"none", QJsonValue(), 403},
        {"wrong", "control-secreT", 403},
        {"a prefix", "control", 403},
        {"not text", 7, 403},
        {"right", kControlToken, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject frame = send;
        if (!c.token.isNull())
            frame.insert("controlToken", c.token);
        // A code of 0 means the answer was not an error.
        EXPECT_EQ(errorCode(controller->request(frame)), c.code);
        for (const char *op : {"control.kick", "control.ban"}) {
            QJsonObject other {{"op", op}, {"account", "999"}, {"room", "r9"}};
            if (!c.token.isNull())
                other.insert("controlToken", c.token);
            EXPECT_EQ(errorCode(controller->request(other)), c.code) << op;
        }
    }
    // Exactly one roomMessage must arrive. This wait takes it off the list, so the next line would
    // find any second one.
    EXPECT_EQ(chat->waitForOp("roomMessage").value("text").toString(), "t");
    EXPECT_FALSE(chat->received("roomMessage")) << "only the request with the token was obeyed";

    // A relay never given a control token refuses control requests, even ones carrying
    // kControlToken.
    RelayServer withoutToken;
    ASSERT_TRUE(withoutToken.listen(0));
    RawClient client(withoutToken.port());
    ASSERT_TRUE(client.waitConnected());
    EXPECT_EQ(errorCode(client.request(control({{"op", "control.ban"}, {"account", "1"}}))), 403)
        << "a relay given no token obeys no control request";
}

// Tests run side by side, each school on any free port: a relay away for a restart keeps its port,
// so that its students come back to it and not to another test's relay that took the port.
TEST_F(RelayServerTest, ARestartKeepsItsPortWhileAwayAndTakesTheSameTokensBack)
{
    auto chat = connectedClient();
    ASSERT_TRUE(isOk(chat->logIn("chat", "100")));
    auto controller = connectedClient();
    const quint16 port = relay.port();
    EXPECT_EQ(
        controller->request(control({{"op", "control.restart"}, {"downMs", 3000}})).value("delivered").toInt(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->socket().state() == QAbstractSocket::UnconnectedState; }, 10000))
        << "the logged-in session was not closed";

    QTcpServer other;
    // Listening on the port must fail while the relay is away, which shows the relay still holds
    // it.
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port))
        << "another server took the port while the relay was away";
    other.close();
    RawClient whileAway(port);
    // A connection attempt during the pause must not complete the WebSocket handshake.
    EXPECT_FALSE(whileAway.waitOpenedOrEnded()) << "a connection came through while the relay was away";

    std::unique_ptr<RawClient> back;
    // Creates a new client on each poll until one gets through. Each attempt may itself wait up to
    // 10 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            back = std::make_unique<RawClient>(port);
            return back->waitOpenedOrEnded();
        },
        30000))
        << "the relay never came back";
    // The validator survives the restart, so the same chat-100 token logs in again.
    EXPECT_TRUE(isOk(back->logIn("chat", "100"))) << "the token from before the restart was refused";
}

} // namespace
