#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Runs the local school server (tools/school-sim) for one test: on free ports, with its default
// data file unless the test passes --data. The process stops with this object.
//
// Default accounts (tools/school-sim/data/default.json):
//   student1 / 123456       uid 10001, userk "stu10001", qjType 1, step1Status = step2Status = 1
//   student2 / abc+/=密码    uid 10002, userk "stu10002", qjType 2, step statuses 0
//                           (its Base64 holds '+' and '/', which the form encoding must escape)
//   teacher1                uid 20001, the teacher of both lessons
// Lessons: "1001" (room "90001") and "1002" (room "90002"), both with student1 and student2.
//
// Knobs (setKnobs) distort the answers of the HTTP API; see tools/school-sim/README.md:
//   {"path": "user/userLogin", "count": 1, "delayMs": 3000, "body": "notJson" | "jsonList" | "envelope",
//    "stateAsText": true, "httpStatus": 500}
class SchoolSimProcess
{
public:
    static constexpr const char *kStudentAccount = "student1";
    static constexpr const char *kStudentPassword = "123456";
    static constexpr qint64 kStudentUid = 10001;
    static constexpr const char *kStudentUserk = "stu10001";
    static constexpr const char *kChatStudentAccount = "student2"; // qjType 2
    static constexpr const char *kChatStudentPassword = "abc+/=密码";
    static constexpr qint64 kChatStudentUid = 10002;
    static constexpr const char *kChatStudentUserk = "stu10002";
    static constexpr qint64 kTeacherUid = 20001;
    static constexpr const char *kLessonId = "1001";
    static constexpr const char *kRoomId = "90001";
    static constexpr const char *kOtherLessonId = "1002";

    SchoolSimProcess();
    ~SchoolSimProcess(); // stops the process
    SchoolSimProcess(const SchoolSimProcess &) = delete;
    SchoolSimProcess &operator=(const SchoolSimProcess &) = delete;

    // Starts ZUV_SCHOOL_SIM_PATH with --port 0 --relay-port 0 --sfu-port 0 and `extraArgs`, and
    // waits (up to 10 s) for the port lines and the relay's control token. Its error output goes to
    // a file under ZUV_TEST_OUTPUT_DIR. With the SFU (inside tools/sfu/local-school-net.sh), points
    // ZUV_SFU_URL of this test program at the server's media gateway until stop().
    bool start(const QStringList &extraArgs = {});
    // Starts with the default school whose lessons are copies of its first lesson under these
    // ids: media tests that share one SFU give each test its own rooms this way.
    bool startWithLessons(const QStringList &lessonIds);
    void stop();
    bool isRunning() const;

    QUrl baseUrl() const; // "http://127.0.0.1:<port>/"
    QUrl relayUrl() const; // "ws://127.0.0.1:<port>/"
    QUrl sfuUrl() const { return m_sfuUrl; } // the media gateway; empty without the SFU
    // The token the relay's control requests must carry ("controlToken"), as the server printed it.
    QString relayControlToken() const { return m_relayControlToken; }
    QString errorLogPath() const;
    qint64 processId() const { return m_process.processId(); }

    // One blocking HTTP exchange with the server, as a client would make it.
    struct Answer
    {
        int httpStatus = 0; // 0: no HTTP answer (time-out or connection error)
        bool timedOut = false;
        QByteArray body;
        QJsonObject envelope() const; // the body as a JSON object, empty when it is none
    };
    // A form-encoded POST of `parameters` to `path` (appended to baseUrl()).
    Answer post(const QString &path, const QMap<QString, QString> &parameters, int timeoutMs = 5000);
    Answer get(const QString &path, int timeoutMs = 5000);
    // Signs `account` in by password and joins `lessonId` as the client does: the room part of
    // the join-room answer (empty when either step failed).
    QJsonObject signInAndJoinRoom(
        const QString &account, const QString &password, const QString &userk, const QString &lessonId = kLessonId);
    // The fixed parameters every request of the client carries ("clientVersion", "role", "platform"),
    // plus "token" when one is given.
    static QMap<QString, QString> fixedParameters(const QString &token = {});
    // application/x-www-form-urlencoded: every byte but unreserved ones percent-encoded ('+' as %2B).
    static QByteArray formEncode(const QMap<QString, QString> &parameters);

    // Blocking calls to the control endpoints (up to 5 s each).
    bool setKnobs(const QJsonObject &knobs);
    bool setKnobRules(const QJsonArray &rules); // several rules; the first that matches a path applies
    bool reset();

    struct Request
    {
        QString method;
        QString path; // without the leading slash, e.g. "user/userLogin"
        QMap<QString, QString> parameters;
    };
    // The record of requests the server received, in arrival order.
    QList<Request> requests();

private:
    bool postKnobs(const QJsonDocument &knobs);

    QProcess m_process;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    QUrl m_baseUrl;
    QUrl m_relayUrl;
    QUrl m_sfuUrl;
    QByteArray m_previousSfuUrl;
    QString m_relayControlToken;
    QString m_errorLogPath;
};
