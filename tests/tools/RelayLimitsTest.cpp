#include "RelayProtocol.h"
#include "RelaySendBudget.h"
#include "support/RelayTestLink.h"
#include "support/SchoolSimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The school's relay keeps people where they belong and one person's traffic from costing the
// others: own lessons only, bounded sending, bounded connections, no frame held open for ever.
class RelayLimitsTest : public ::testing::Test
{
protected:
    // The default school, but lesson 1002 is student2's alone (and its teacher's).
    void SetUp() override
    {
        QFile defaults(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(defaults.readAll()).object();
        QJsonArray lessons = data.value("lessons").toArray();
        QJsonObject second = lessons.at(1).toObject();
        second.insert("students", QJsonArray {"student2"});
        lessons.replace(1, second);
        data.insert("lessons", lessons);
        QFile file(m_dataDir.filePath("school.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(data).toJson());
        file.close();
        ASSERT_TRUE(m_sim.start({"--data", file.fileName()}));
    }

    QJsonObject joinRoom(const char *account, const char *password, const char *userk, const char *lesson = "1001")
    {
        return m_sim.signInAndJoinRoom(account, QString::fromUtf8(password), userk, lesson);
    }

    // The relay's resident memory in KiB.
    qint64 relayMemoryKiB(const char *field = "VmRSS") const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_sim.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(QByteArray(field) + ':'))
                return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    QTemporaryDir m_dataDir;
    SchoolSimProcess m_sim;
};

TEST_F(RelayLimitsTest, SessionsJoinOnlyTheChannelAndChatRoomOfTheirOwnLessons)
{
    const QJsonObject student = joinRoom("student1", "123456", "stu10001");
    const QJsonObject teacher = joinRoom("teacher1", "teacher123", "tea20001", "1002");
    const struct
    {
        const char *what;
        const char *service;
        const char *account;
        QJsonObject grant;
        const char *room;
        bool allowed;
    } cases[] = {
        {"own lesson's channel", "signaling", "10001", student, "lesson1001", true},
        {"own lesson's chat room", "chat", "10001", student, "90001", true},
        {"another lesson's channel", "signaling", "10001", student, "lesson1002", false},
        {"another lesson's chat room", "chat", "10001", student, "90002", false},
        {"a channel of no lesson", "signaling", "student1", student, "anything", false},
        {"the teacher, its lesson's channel", "signaling", "teacher1", teacher, "lesson1002", true},
        {"the teacher, its lesson's chat room", "chat", "20001", teacher, "90002", true},
    };
    for (const auto &c : cases) {
        RelayTestLink link(m_sim.relayUrl());
        ASSERT_TRUE(link.isConnected());
        const QJsonObject answer = link.logInAndEnter(c.service, c.account, c.grant, c.room);
        EXPECT_EQ(RelayTestLink::isOk(answer), c.allowed)
            << c.what << ": " << QJsonDocument(answer).toJson().constData();
        if (!c.allowed) {
            EXPECT_EQ(RelayTestLink::errorCode(answer), 403) << c.what;
        }
    }
}

// The budget on its own clock: what a sender that keeps on meets, second after second.
TEST(RelaySendBudgetTest, RefusesPastTheBoundsAndClosesASenderThatKeepsOn)
{
    using Verdict = RelaySendBudget::Verdict;
    struct Step
    {
        const char *what;
        qint64 nowMs;
        int frames;
        Verdict last;
    };
    // 2 frames of 10 bytes a second at most.
    const Step steps[] = {
        {"within the bounds", 0, 2, Verdict::Take},
        {"past them in the same second", 100, 2, Verdict::Refuse},
        {"a new second takes again", 1000, 2, Verdict::Take},
        {"refusals add up over seconds that follow one another", 1100, 1, Verdict::Close},
    };
    RelaySendBudget budget(2, 20);
    for (const Step &step : steps) {
        Verdict verdict = Verdict::Take;
        for (int i = 0; i < step.frames; ++i)
            verdict = budget.spend(10, step.nowMs);
        EXPECT_EQ(verdict, step.last) << step.what;
    }

    RelaySendBudget calm(2, 20);
    for (int i = 0; i < 3; ++i)
        calm.spend(10, 0);
    EXPECT_EQ(calm.spend(10, 5000), Verdict::Take) << "a quiet pause forgets the refusals";
    calm.spend(10, 5000);
    EXPECT_EQ(calm.spend(10, 5000), Verdict::Refuse) << "refused again, not closed";
}

// One classmate floods the channel with large strokes: it is refused, then closed; the other
// student stays connected and still gets the teacher's messages.
// It measures what gets through in each second, so it runs with no other test beside it
// (tests/CMakeLists.txt): on a busy machine the relay would not even reach the bounds.
using RelayBurstTest = RelayLimitsTest;

TEST_F(RelayBurstTest, ABurstFromOneSenderIsBoundedAndTheOthersKeepReceiving)
{
#if defined(ZUV_CODE_UNDER_TEST_SANITIZED)
    // The bound is a rate: a relay built with the sanitizers on a busy machine takes in less
    // than the bytes a second allow, so there is nothing to refuse. The plain build runs it.
    GTEST_SKIP() << "the sending bound is measured on the plain build";
#endif
    RelayTestLink flooder(m_sim.relayUrl());
    RelayTestLink classmate(m_sim.relayUrl());
    RelayTestLink teacher(m_sim.relayUrl());
    ASSERT_TRUE(RelayTestLink::isOk(
        flooder.logInAndEnter("signaling", "10001", joinRoom("student1", "123456", "stu10001"), "lesson1001")));
    ASSERT_TRUE(RelayTestLink::isOk(
        classmate.logInAndEnter("signaling", "10002", joinRoom("student2", "abc+/=密码", "stu10002"), "lesson1001")));
    ASSERT_TRUE(RelayTestLink::isOk(
        teacher.logInAndEnter("signaling", "20001", joinRoom("teacher1", "teacher123", "tea20001"), "lesson1001")));
    QSignalSpy flooderClosed(&flooder.socket(), &QWebSocket::disconnected);
    QSignalSpy classmateClosed(&classmate.socket(), &QWebSocket::disconnected);

    const QString stroke(33 * 1024, u'x');
    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < 1000; ++i)
        flooder.send({{"op", "channelText"}, {"channel", "lesson1001"}, {"text", stroke}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return flooderClosed.count() > 0; }, 20000)) << "the flooder goes on";
    const qint64 floodSeconds = flood.elapsed() / 1000 + 1;
    EXPECT_EQ(int(flooder.socket().closeCode()), 1008);
    EXPECT_EQ(flooder.socket().closeReason(), RelayProtocol::CloseReasonSendingTooFast);
    EXPECT_GT(flooder.count("error"), 0) << "refused with error frames first";

    EXPECT_TRUE(
        RelayTestLink::isOk(teacher.request({{"op", "channelText"}, {"channel", "lesson1001"}, {"text", "go on"}})));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return classmate.count("channelMessage") > 0 && classmateClosed.isEmpty()
                && std::any_of(classmate.frames().cbegin(), classmate.frames().cend(),
                    [](const QJsonObject &f) { return f.value("text").toString() == "go on"; });
        },
        20000))
        << "the classmate missed the teacher";
    EXPECT_TRUE(classmateClosed.isEmpty());
    // Only the bounds' worth of each second the flooder kept on reached the classmate (a slow
    // machine gives it more seconds): the bytes a second allow fewer strokes than the count does.
    const qint64 strokesASecond = RelayProtocol::MaxBytesPerSecond / stroke.size() + 1;
    EXPECT_LE(classmate.count("channelMessage"), strokesASecond * (floodSeconds + 1))
        << "over " << floodSeconds << " s";
    EXPECT_LT(classmate.count("channelMessage"), 1000) << "the flood itself got through";
}

// A connection: a TCP socket that has done the WebSocket handshake, or could not.
struct RawConnection
{
    QTcpSocket socket;

    bool open(quint16 port, const QHostAddress &from = QHostAddress::LocalHost)
    {
        socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray answer;
        while (!answer.contains("\r\n\r\n")) {
            if (!socket.waitForReadyRead(5000))
                return false;
            answer += socket.readAll();
        }
        return answer.startsWith("HTTP/1.1 101");
    }

    // A masked text frame announcing `length` bytes, of which only `sent` follow.
    void sendUnfinishedFrame(quint64 length, qint64 sent)
    {
        // The shortest length encoding, as the protocol demands.
        QByteArray header(1, char(0x81));
        const int lengthBytes = length < 126 ? 0 : length < 65536 ? 2 : 8;
        header.append(char(0x80 | (lengthBytes == 0 ? int(length) : lengthBytes == 2 ? 126 : 127)));
        for (int shift = 8 * (lengthBytes - 1); shift >= 0; shift -= 8)
            header.append(char((length >> shift) & 0xff));
        header.append(QByteArray(4, '\0')); // a zero mask leaves the payload as it is
        socket.write(header + QByteArray(sent, 'x'));
        socket.flush();
    }
};

TEST_F(RelayLimitsTest, ConnectionsAreCappedPerAddressAndInTotal)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    const auto openFrom = [&](const QHostAddress &from, int count) {
        int opened = 0;
        for (int i = 0; i < count; ++i) {
            auto connection = std::make_unique<RawConnection>();
            opened += connection->open(m_sim.relayUrl().port(), from);
            connections.push_back(std::move(connection));
        }
        return opened;
    };
    EXPECT_EQ(openFrom(QHostAddress::LocalHost, RelayProtocol::MaxConnectionsPerAddress + 5),
        RelayProtocol::MaxConnectionsPerAddress);
    int others = 0;
    for (int address = 2; address <= 6; ++address)
        others +=
            openFrom(QHostAddress(QStringLiteral("127.0.0.%1").arg(address)), RelayProtocol::MaxConnectionsPerAddress);
    EXPECT_EQ(others, RelayProtocol::MaxConnections - RelayProtocol::MaxConnectionsPerAddress);

    // Those that go make room again.
    connections.clear();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            RelayTestLink link(m_sim.relayUrl());
            return link.isConnected();
        },
        10000));
}

// Many connections each holding most of a frame of 1 MiB: the relay holds at most its caps' worth.
// And a frame left unfinished closes its connection.
TEST_F(RelayLimitsTest, HalfOpenConnectionsLeaveTheRelaysMemoryBoundedAndAreClosed)
{
    const qint64 before = relayMemoryKiB();
    ASSERT_GT(before, 0);
    constexpr int kConnections = 200;
    constexpr qint64 kFrameBytes = 1024 * 1024;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
        auto connection = std::make_unique<RawConnection>();
        const QHostAddress from(QStringLiteral("127.0.%1.%2").arg(1 + i / 32).arg(1 + i % 32));
        if (connection->open(m_sim.relayUrl().port(), from))
            connection->sendUnfinishedFrame(kFrameBytes - 16, kFrameBytes - 1024);
        connections.push_back(std::move(connection));
    }
    for (const auto &connection : connections) {
        while (connection->socket.bytesToWrite() > 0 && connection->socket.waitForBytesWritten(5000)) { }
    }
    // The relay has read what it was sent when it answers a request after it.
    RelayTestLink probe(m_sim.relayUrl());
    (void)probe.request({{"op", "logout"}});
    const qint64 grownMiB = (relayMemoryKiB("VmHWM") - before) / 1024;
    EXPECT_LT(grownMiB, 64) << "the relay grew by " << grownMiB << " MiB";

    // A message left unfinished (its first frame in, never its last) closes its connection.
    RawConnection slow;
    ASSERT_TRUE(slow.open(m_sim.relayUrl().port()));
    slow.socket.write(QByteArray("\x01\x85\0\0\0\0hello", 11));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            slow.socket.waitForReadyRead(10);
            return slow.socket.state() != QAbstractSocket::ConnectedState;
        },
        RelayProtocol::UnfinishedFrameMs + 10000))
        << "an unfinished frame keeps its connection open";
}

} // namespace
