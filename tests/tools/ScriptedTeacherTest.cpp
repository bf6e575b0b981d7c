// The scripted teacher against the real school server and relay, without the SFU: a student on
// the relay hears its messages from the teacher's account, the teacher hears the student's answer,
// and the teacher bans the student.
#include "platform/signaling/ZUVRelaySignalingClient.h"
#include "support/SchoolSimProcess.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// This is the wait for each expected event once the teacher is running; the teacher's start gets
// the longer limit below.
constexpr int kTimeoutMs = 10000;
constexpr int kStartTimeoutMs = 45000; // the teacher's media engine starts slowly on a busy machine

// Played without media, so the student is named by its id.
constexpr char kScript[] = R"({"steps": [
    {"waitFor": "go"},
    {"send": {"opType1": "ppt", "opType2": "goPage", "opParam2": "2"}},
    {"delayMs": 100, "send": {"opType1": "microphone_request", "opType2": "open", "opParam2": [{"uID": 10001}]}},
    {"send": {"opType1": "camera", "opType2": "close", "uID": "$teacher"}},
    {"waitFor": "go"},
    {"ban": 10001}
]})";

// What the student's signaling client hears, from its own thread.
struct Heard
{
    // The student client's callbacks fill the lists on its own thread while the test thread reads
    // them, so both sides take this mutex.
    mutable QMutex mutex;
    QList<QPair<QString, QString>> channelTexts; // (sender, text)
    QList<int> logouts;

    // `textCount` locks so that the test's polling loop reads a size that is not being appended
    // to.
    qsizetype textCount() const
    {
        QMutexLocker lock(&mutex);
        return channelTexts.size();
    }
};

class ScriptedTeacherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.start());
        ASSERT_TRUE(m_dir.isValid());
    }

    void startTeacher()
    {
        QFile script(m_dir.filePath(QStringLiteral("class.json")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kScript);
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The sim's relay control token is what the teacher needs to have the relay log a student
        // out, and removing the SFU secret variable makes the teacher run without media.
        environment.insert(QStringLiteral("ZUV_RELAY_CONTROL_TOKEN"), m_sim.relayControlToken());
        environment.remove(QStringLiteral("ZUV_SFU_SECRET_FILE"));
        ASSERT_TRUE(m_teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH),
            {QStringLiteral("--school"), m_sim.baseUrl().toString(), QStringLiteral("--relay"),
                m_sim.relayUrl().toString(), QStringLiteral("--script"), script.fileName(),
                QStringLiteral("--exit-after-script")},
            environment));
        // "script start" marks the point where the teacher is ready to play; on failure its whole
        // output is printed.
        ASSERT_GE(m_teacher.waitForLine(QRegularExpression(QStringLiteral("^script start$")), kStartTimeoutMs), 0)
            << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
    }

    bool teacherSays(const QString &pattern)
    {
        // `teacherSays` records the failure but returns instead of aborting, so the checks that
        // follow still run and report.
        const bool said = m_teacher.waitForLine(QRegularExpression(pattern), kTimeoutMs) >= 0;
        if (!said)
            ADD_FAILURE() << "the teacher never said " << pattern.toStdString() << "; it said:\n"
                          << m_teacher.lines().join(QLatin1Char('\n')).toStdString();
        return said;
    }

    SchoolSimProcess m_sim;
    QTemporaryDir m_dir;
    ToolProcess m_teacher;
};

TEST_F(ScriptedTeacherTest, TeachesOverItsClassLineHearsTheAnswerAndBans)
{
    ASSERT_NO_FATAL_FAILURE(startTeacher());
    EXPECT_TRUE(teacherSays(QStringLiteral("^signed-in 20001 lesson 1001 channel lesson1001 chat-room 90001$")));

    // The student signs in and joins through the simulator to get the lesson's channel and its
    // signaling key for the relay log-in.
    const QJsonObject room = m_sim.signInAndJoinRoom(QString::fromLatin1(SchoolSimProcess::kStudentAccount),
        QString::fromLatin1(SchoolSimProcess::kStudentPassword), QString::fromLatin1(SchoolSimProcess::kStudentUserk));
    const QString channel = room.value(QLatin1String("channel_name")).toString();
    Heard heard;
    ZUVRelaySignalingClient student(QStringLiteral("app"), m_sim.relayUrl());
    // The flag is atomic because the log-in callback runs on the client's thread.
    QAtomicInt loggedIn = 0;
    student.setOnLoginSuccess([&](quint32, int) { loggedIn = 1; });
    student.setOnMessageChannelReceive([&](const QString &, const QString &account, quint32, const QString &text) {
        QMutexLocker lock(&heard.mutex);
        heard.channelTexts.append({account, text});
    });
    student.setOnLogout([&](int code) {
        QMutexLocker lock(&heard.mutex);
        heard.logouts.append(code);
    });
    student.login(QStringLiteral("app"), QStringLiteral("10001"), room.value(QLatin1String("signaling_key")).toString(),
        0, QString(), 30, 5);
    student.channelJoin(channel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn.loadAcquire() == 1; }, kTimeoutMs));
    QTest::qWait(200); // the channel join goes after the log-in

    m_teacher.send(QStringLiteral("go"));
    // The first "go" releases the three sends before the next `waitFor`, so exactly three channel
    // texts are expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.textCount() == 3; }, kTimeoutMs));
    QMutexLocker lock(&heard.mutex);
    // The script's flat send is reshaped: `opType1` stays at the top level and the other fields
    // move under `opParam1`. A missing `uID` reads as 0, which is why the first two rows expect 0
    // and the camera row expects the teacher's 20001.
    const struct
    {
        const char *operation;
        const char *subOperation;
        QJsonValue parameter;
        qint64 uid;
    } expected[] = {
        {"ppt", "goPage", QStringLiteral("2"), 0},
        {"microphone_request", "open", QJsonArray {QJsonObject {{QStringLiteral("uID"), 10001}}}, 0},
        {"camera", "close", QString(), 20001},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].operation);
        EXPECT_EQ(heard.channelTexts[i].first, QStringLiteral("20001")) << "the teacher's own account";
        const QJsonObject message = QJsonDocument::fromJson(heard.channelTexts[i].second.toUtf8()).object();
        const QJsonObject parameters = message.value(QLatin1String("opParam1")).toObject();
        EXPECT_EQ(message.value(QLatin1String("opType1")).toString(), QLatin1String(expected[i].operation));
        EXPECT_EQ(parameters.value(QLatin1String("opType2")).toString(), QLatin1String(expected[i].subOperation));
        EXPECT_EQ(parameters.value(QLatin1String("opParam2")), expected[i].parameter);
        EXPECT_EQ(parameters.value(QLatin1String("uID")).toInteger(), expected[i].uid);
    }
    lock.unlock();

    // The student's answer over the channel reaches the teacher.
    student.messageChannelSend(channel,
        QStringLiteral(
            R"({"opType1": "microphone_response", "opParam1": {"opType2": "open", "opParam2": "", "uID": 10001}})"),
        QString());
    // The teacher prints the response, the uid it names, the sender's account, and the path it
    // came by.
    EXPECT_TRUE(teacherSays(QStringLiteral("^response microphone_response open uID 10001 from 10001 via signaling$")));

    // The ban: the relay logs the student out with the ban code; without the SFU there is no
    // media to end, and the script ends.
    m_teacher.send(QStringLiteral("go"));
    EXPECT_TRUE(teacherSays(QStringLiteral("^banned 10001 relay 1$")));
    EXPECT_TRUE(teacherSays(QStringLiteral("^script done$")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QMutexLocker lock(&heard.mutex);
            // Exactly one logout is expected, so the relay must not log the student out twice.
            return heard.logouts == QList<int> {103};
        },
        kTimeoutMs));
}

TEST_F(ScriptedTeacherTest, AScriptThatCannotBePlayedStopsTheTeacherAtOnce)
{
    QFile script(m_dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // `$student` is used before any step that waits for a student, so the script is refused before
    // anything connects; that is why no school or relay URL is passed.
    script.write(R"({"steps": [{"ban": "$student"}]})");
    script.close();
    // A plain `QProcess` is enough here, because only the exit code and standard error are read.
    QProcess teacher;
    teacher.start(QStringLiteral(ZUV_SCHOOL_TEACHER_PATH), {QStringLiteral("--script"), script.fileName()});
    ASSERT_TRUE(teacher.waitForFinished(kTimeoutMs));
    EXPECT_EQ(teacher.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(teacher.readAllStandardError())
                    .contains(QStringLiteral("step 1: \"$student\" before a step that waits for a student")));
}

} // namespace
