#pragma once

#include "SchoolData.h"
#include "SfuKeys.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

// One answer of the school's HTTP API: the HTTP status and the envelope {"state", "message", "data"}.
struct ApiAnswer
{
    int httpStatus = 200;
    QJsonObject envelope;

    qint64 state() const { return envelope.value(QLatin1String("state")).toInteger(); }
};

// The school's HTTP API operations, with the sessions they create: password and token sign-in,
// sign-out, version check, join room, device-test report and chat-room close report.
// It knows nothing of HTTP; it gets an operation path and its form parameters.
class SchoolApi
{
public:
    using Parameters = QMap<QString, QString>;

    // States of the envelope besides 1 (success) and 401 (session no longer valid).
    enum State : qint64 {
        Success = 1,
        SessionInvalid = 401,
        UnknownOperation = 404,
        WrongMethod = 405,
        MissingParameter = 1001,
        WrongCredentials = 1002,
        BadPasswordEncoding = 1003,
        UnknownLesson = 1004,
        NotInLesson = 1005,
        UserMismatch = 1006,
        UnknownRoom = 1007,
        NotRoomCreator = 1008,
        BadRequestFormat = 1009,
    };

    explicit SchoolApi(SchoolData data);

    // Base address of this server ("http://127.0.0.1:<port>/"); the page addresses handed out start with it.
    void setBaseUrl(const QUrl &baseUrl);

    // With keys, join room answers the lesson's SFU room as `channel_name` and a signed channel key
    // for it as `channel_key`; without, random stand-ins as before.
    void setSfuKeys(std::optional<SfuKeys> keys);
    static bool isJoinRoom(const QString &path);

    static bool isOperation(const QString &path);

    // The home page's own request (a form with the "token" it read from its cookie): the signed-in
    // user's name and lessons, or 401 when the token is not a live session.
    static constexpr const char *kHomeLessonsPath = "home/lessons";
    ApiAnswer homeLessons(const QString &token) const;
    ApiAnswer handle(const QString &path, const Parameters &parameters);

    static ApiAnswer failure(qint64 state, const QString &message, int httpStatus = 200);

    // Whether `token` is the chat ("yunXinToken") or signaling ("signaling_key") token that the last
    // join room of `account` handed out. `account` may be the account name, its user key or its uid.
    bool acceptsChatToken(const QString &account, const QString &token) const;
    bool acceptsSignalingToken(const QString &account, const QString &token) const;
    // A ban: the chat and signaling tokens handed out to `account` (any of its ids) so far are
    // refused from now on; the next join room hands out new ones.
    void revokeRoomTokensOf(const QString &account);

    // Whether `account` (any of its ids) may be in the chat room or signaling channel of a
    // lesson: only those of its own lessons, as a student or as the teacher.
    bool mayEnterChatRoom(const QString &account, const QString &roomId) const;
    bool mayJoinChannel(const QString &account, const QString &channel) const;
    // The uid of an account named by any of its ids; 0 when unknown.
    quint64 uidOf(const QString &account) const;
    // The name of the person with this uid; empty when unknown.
    QString nameOfUid(quint64 uid) const;

private:
    struct RoomTokens
    {
        QString chat;
        QString signaling;
    };

    ApiAnswer userLogin(const Parameters &parameters);
    ApiAnswer autoLogin(const QString &token, const SchoolAccount &user);
    ApiAnswer logout(const QString &token, const SchoolAccount &user);
    ApiAnswer versionUpdate(const Parameters &parameters);
    ApiAnswer joinRoom(const Parameters &parameters, const SchoolAccount &user);
    ApiAnswer completeDeviceTest(const Parameters &parameters, const SchoolAccount &user);
    ApiAnswer shutdownChatRoom(const Parameters &parameters);

    QJsonObject userData(const SchoolAccount &user, const QString &token) const;
    QJsonObject participant(const QString &account) const;
    QString pageUrl(const QString &page) const;
    QString startSession(const SchoolAccount &user);
    const SchoolAccount *findAccountByAnyId(const QString &id) const;

    SchoolData m_data;
    QUrl m_baseUrl;
    std::optional<SfuKeys> m_sfuKeys;
    QHash<QString, QString> m_sessions; // token -> account
    QHash<QString, QString> m_supersededTokens; // token -> account, ended by a newer sign-in elsewhere
    QHash<QString, RoomTokens> m_roomTokens; // account -> tokens of its last join room
};
