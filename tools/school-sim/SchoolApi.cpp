/*
 * Answers the school client's API operations from a fixed SchoolData and keeps the session and
 * room-token state that later calls depend on. handle() looks the path up in kOperations, demands
 * the three fixed client parameters, and then either signs in by password or maps the token to an
 * account before dispatching to one operation. Sign-in fills m_sessions through startSession(),
 * and join room fills m_roomTokens. The relay-facing queries (acceptsChatToken, mayJoinChannel and
 * the rest) read that same state and accept any of an account's three ids.
 */
#include "SchoolApi.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QVersionNumber>

#include <algorithm>
#include <array>

namespace {

const QString kSessionInvalidMessage = QStringLiteral("登录已失效，请重新登录");
const QString kSignedInElsewhereMessage = QStringLiteral("您的账号已在其他地方登录，请重新登录");

QString randomToken()
{
    // Four 32-bit words from the system generator give 16 bytes, which become a 32-character
    // lowercase hex token.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex());
}

ApiAnswer success(const QJsonObject &data = {})
{
    ApiAnswer answer;
    answer.envelope = {{QStringLiteral("state"), SchoolApi::Success},
        {QStringLiteral("message"), QStringLiteral("成功")}, {QStringLiteral("data"), data}};
    return answer;
}

// The first of `names` that is missing or empty, or an empty text when all are there.
QString firstMissing(const SchoolApi::Parameters &parameters, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        // QMap::value() yields an empty string for an absent key, so missing and empty parameters
        // are treated alike.
        if (parameters.value(QLatin1String(name)).isEmpty())
            return QLatin1String(name);
    }
    return {};
}

ApiAnswer missingParameter(const QString &name)
{
    return SchoolApi::failure(SchoolApi::MissingParameter, QStringLiteral("缺少参数：%1").arg(name));
}

enum class Access { Public, SignedIn };

struct Operation
{
    const char *path;
    Access access;
};

// The path table for handle(): only user/userLogin is Public, and every other entry needs a live
// session token.
constexpr std::array kOperations {
    Operation {"user/userLogin", Access::Public},
    Operation {"user/autoLogin", Access::SignedIn},
    Operation {"logout", Access::SignedIn},
    Operation {"QJ/versionUpdate", Access::SignedIn},
    Operation {"QJ/getToken", Access::SignedIn},
    Operation {"yunXin/QJ/getToken", Access::SignedIn},
    Operation {"student/completeDeviceTest", Access::SignedIn},
    Operation {"yunXin/QJ/shutdownChatRoom", Access::SignedIn},
};

const Operation *findOperation(const QString &path)
{
    for (const Operation &operation : kOperations) {
        if (path == QLatin1String(operation.path))
            return &operation;
    }
    return nullptr;
}

} // namespace

SchoolApi::SchoolApi(SchoolData data)
    : m_data(std::move(data))
    , m_baseUrl(QStringLiteral("http://127.0.0.1:8300/"))
{ }

void SchoolApi::setBaseUrl(const QUrl &baseUrl)
{
    m_baseUrl = baseUrl;
}

void SchoolApi::setSfuKeys(std::optional<SfuKeys> keys)
{
    m_sfuKeys = std::move(keys);
}

bool SchoolApi::isJoinRoom(const QString &path)
{
    return path == QLatin1String("QJ/getToken") || path == QLatin1String("yunXin/QJ/getToken");
}

bool SchoolApi::isOperation(const QString &path)
{
    return findOperation(path) != nullptr;
}

ApiAnswer SchoolApi::failure(qint64 state, const QString &message, int httpStatus)
{
    ApiAnswer answer;
    answer.httpStatus = httpStatus;
    answer.envelope = {{QStringLiteral("state"), state}, {QStringLiteral("message"), message},
        {QStringLiteral("data"), QJsonObject()}};
    return answer;
}

ApiAnswer SchoolApi::handle(const QString &path, const Parameters &parameters)
{
    const Operation *operation = findOperation(path);
    // An unknown path is the only failure that also changes the HTTP status; every other failure
    // keeps 200 and reports itself through the envelope's state.
    if (!operation)
        return failure(UnknownOperation, QStringLiteral("接口不存在：%1").arg(path), 404);

    // Every request of the client carries these; a request without them did not come from it.
    const QString missingFixed = firstMissing(parameters, {"clientVersion", "role", "platform"});
    if (!missingFixed.isEmpty())
        return missingParameter(missingFixed);

    // The password sign-in is the single Public operation, so it is reached before any token is
    // looked up.
    if (operation->access == Access::Public)
        return userLogin(parameters);

    const QString token = parameters.value(QStringLiteral("token"));
    const auto session = m_sessions.constFind(token);
    if (token.isEmpty() || session == m_sessions.cend()) {
        // A token that startSession() replaced gets the signed-in-elsewhere message, while an
        // empty or never-issued token gets the plain session-invalid message, though both carry
        // state 401.
        const bool superseded = !token.isEmpty() && m_supersededTokens.contains(token);
        return failure(SessionInvalid, superseded ? kSignedInElsewhereMessage : kSessionInvalidMessage);
    }
    const SchoolAccount *user = m_data.findAccount(session.value());
    Q_ASSERT(user);

    if (path == QLatin1String("user/autoLogin"))
        return autoLogin(token, *user);
    if (path == QLatin1String("logout"))
        return logout(token, *user);
    if (path == QLatin1String("QJ/versionUpdate"))
        return versionUpdate(parameters);
    if (isJoinRoom(path))
        return joinRoom(parameters, *user);
    if (path == QLatin1String("student/completeDeviceTest"))
        return completeDeviceTest(parameters, *user);
    // By now every other SignedIn path in kOperations has been matched, so the only path left here
    // is yunXin/QJ/shutdownChatRoom.
    return shutdownChatRoom(parameters);
}

ApiAnswer SchoolApi::homeLessons(const QString &token) const
{
    const auto session = m_sessions.constFind(token);
    // Uses the same token check as handle(), but it is reached by its own path, kHomeLessonsPath,
    // and needs none of the fixed client parameters.
    if (token.isEmpty() || session == m_sessions.cend()) {
        const bool superseded = !token.isEmpty() && m_supersededTokens.contains(token);
        return failure(SessionInvalid, superseded ? kSignedInElsewhereMessage : kSessionInvalidMessage);
    }
    const SchoolAccount *user = m_data.findAccount(session.value());
    QJsonArray lessons;
    for (const SchoolLesson &lesson : m_data.lessons) {
        // Only the lessons that include the account, as a student or as the teacher, are listed; a
        // teacher account with no entry gets an empty name.
        if (!lesson.includes(user->account))
            continue;
        const SchoolAccount *teacher = m_data.findAccount(lesson.teacherAccount);
        lessons.append(QJsonObject {{QStringLiteral("lessonId"), lesson.lessonId},
            {QStringLiteral("lessonName"), lesson.lessonName},
            {QStringLiteral("teacher"), teacher ? teacher->name : QString()}});
    }
    return success({{QStringLiteral("name"), user->name}, {QStringLiteral("userk"), user->userk},
        {QStringLiteral("lessons"), lessons}});
}

ApiAnswer SchoolApi::userLogin(const Parameters &parameters)
{
    const QString missing = firstMissing(parameters, {"loginName", "passWord"});
    if (!missing.isEmpty())
        return missingParameter(missing);

    // Characters outside Latin-1 become '?', which no Base64 text holds.
    const auto decoded = QByteArray::fromBase64Encoding(
        parameters.value(QStringLiteral("passWord")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return failure(BadPasswordEncoding, QStringLiteral("密码格式不正确，请重新登录"));

    const SchoolAccount *user = m_data.findAccount(parameters.value(QStringLiteral("loginName")));
    // An unknown login name and a wrong password give the same answer.
    if (!user || decoded.decoded != user->password.toUtf8())
        return failure(WrongCredentials, QStringLiteral("账号或密码错误"));
    // A successful sign-in always starts a new session, which ends any earlier session of the same
    // account.
    return success(userData(*user, startSession(*user)));
}

ApiAnswer SchoolApi::autoLogin(const QString &token, const SchoolAccount &user)
{
    // A token sign-in keeps the session it proves.
    return success(userData(user, token));
}

ApiAnswer SchoolApi::logout(const QString &token, const SchoolAccount &user)
{
    // Removing the account's room tokens here means a chat or signaling token from before the
    // sign-out is refused from then on.
    m_sessions.remove(token);
    m_roomTokens.remove(user.account);
    return success();
}

ApiAnswer SchoolApi::versionUpdate(const Parameters &parameters)
{
    const QVersionNumber running = QVersionNumber::fromString(parameters.value(QStringLiteral("clientVersion")));
    const QVersionNumber latest = QVersionNumber::fromString(m_data.latestVersion);
    // QVersionNumber compares segment by segment as numbers: with running "1.9.0" and latest
    // "1.10.0", 9 < 10 makes updateStatus true, where a text comparison would not.
    return success({{QStringLiteral("updateStatus"), running < latest},
        {QStringLiteral("url"), pageUrl(QStringLiteral("download.html"))},
        {QStringLiteral("version"), m_data.latestVersion}});
}

ApiAnswer SchoolApi::joinRoom(const Parameters &parameters, const SchoolAccount &user)
{
    const QString missing = firstMissing(parameters, {"lessonId", "uid"});
    if (!missing.isEmpty())
        return missingParameter(missing);
    // The uid parameter must equal the account's user key, not its numeric uid.
    if (parameters.value(QStringLiteral("uid")) != user.userk)
        return failure(UserMismatch, QStringLiteral("用户信息不匹配，请重新登录"));

    const SchoolLesson *lesson = m_data.findLesson(parameters.value(QStringLiteral("lessonId")));
    if (!lesson)
        return failure(UnknownLesson, QStringLiteral("课程不存在"));
    if (!lesson->includes(user.account))
        return failure(NotInLesson, QStringLiteral("您不是这节课的学生"));

    const RoomTokens tokens {randomToken(), randomToken()};
    // Each join room replaces the account's previous pair, so only the tokens of the latest join
    // are accepted afterwards.
    m_roomTokens.insert(user.account, tokens);

    QJsonArray students;
    for (const QString &student : lesson->studentAccounts)
        students.append(participant(student));
    QString channelName = lesson->channelName;
    QString channelKey = randomToken();
    // With SFU keys, the channel is the lesson's numeric SFU room and the key is signed for that
    // room, the user's uid and the current time. mayJoinChannel() applies the same rule when it
    // checks a channel name.
    if (m_sfuKeys) {
        const quint64 room = SfuKeys::roomForLesson(lesson->lessonId);
        channelName = QString::number(room);
        // The numeric uid is handed out as a decimal string, while participant() and userData()
        // put it in as a number.
        channelKey = m_sfuKeys->channelKey(room, quint64(user.uid), QDateTime::currentMSecsSinceEpoch());
    }
    return success({
        {QStringLiteral("channel_key"), channelKey},
        {QStringLiteral("channel_name"), channelName},
        {QStringLiteral("signaling_key"), tokens.signaling},
        {QStringLiteral("yunXinToken"), tokens.chat},
        {QStringLiteral("roomid"), lesson->roomId},
        {QStringLiteral("uid"), QString::number(user.uid)},
        {QStringLiteral("teacher"), participant(lesson->teacherAccount)},
        {QStringLiteral("students"), students},
        {QStringLiteral("teacherDrawColor"), lesson->teacherDrawColor},
        {QStringLiteral("studentsDrawColor"), QJsonArray::fromStringList(lesson->studentsDrawColor)},
        {QStringLiteral("lessonName"), lesson->lessonName},
        {QStringLiteral("intoLessonurl"), pageUrl(QStringLiteral("coding.html"))},
        {QStringLiteral("whiteboardurl"), pageUrl(QStringLiteral("whiteboard.html"))},
        {QStringLiteral("ppturl"), pageUrl(QStringLiteral("course.html"))},
    });
}

ApiAnswer SchoolApi::completeDeviceTest(const Parameters &parameters, const SchoolAccount &user)
{
    if (parameters.value(QStringLiteral("uid")).isEmpty())
        return missingParameter(QStringLiteral("uid"));
    if (parameters.value(QStringLiteral("uid")) != user.userk)
        return failure(UserMismatch, QStringLiteral("用户信息不匹配，请重新登录"));
    // Later sign-ins report the passed test.
    m_data.findAccount(user.account)->step3Status = 1;
    return success();
}

ApiAnswer SchoolApi::shutdownChatRoom(const Parameters &parameters)
{
    const QString missing = firstMissing(parameters, {"roomid", "creater"});
    if (!missing.isEmpty())
        return missingParameter(missing);
    const SchoolLesson *lesson = m_data.findLessonByRoom(parameters.value(QStringLiteral("roomid")));
    if (!lesson)
        return failure(UnknownRoom, QStringLiteral("聊天室不存在"));
    const SchoolAccount *teacher = m_data.findAccount(lesson->teacherAccount);
    // The creator is compared with the teacher's numeric uid as a decimal string, not with an
    // account name or user key.
    if (parameters.value(QStringLiteral("creater")) != QString::number(teacher->uid))
        return failure(NotRoomCreator, QStringLiteral("聊天室创建者不符"));
    return success();
}

QJsonObject SchoolApi::userData(const SchoolAccount &user, const QString &token) const
{
    return {
        {QStringLiteral("token"), token},
        {QStringLiteral("uid"), user.uid},
        {QStringLiteral("userk"), user.userk},
        {QStringLiteral("name"), user.name},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("homeurl"), pageUrl(QStringLiteral("home.html"))},
        {QStringLiteral("testDeviceUrl"), pageUrl(QStringLiteral("devicetest.html"))},
        {QStringLiteral("step1Status"), user.step1Status},
        {QStringLiteral("step2Status"), user.step2Status},
        {QStringLiteral("step3Status"), user.step3Status},
        {QStringLiteral("qjType"), user.qjType},
        {QStringLiteral("appId"), user.appId},
    };
}

// An unknown account yields an empty object rather than a failure.
QJsonObject SchoolApi::participant(const QString &account) const
{
    const SchoolAccount *person = m_data.findAccount(account);
    if (!person)
        return {};
    return {
        {QStringLiteral("uid"), person->uid},
        {QStringLiteral("userk"), person->userk},
        {QStringLiteral("name"), person->name},
        {QStringLiteral("role"), person->role},
    };
}

QString SchoolApi::pageUrl(const QString &page) const
{
    return m_baseUrl.resolved(QUrl(QStringLiteral("pages/") + page)).toString();
}

QString SchoolApi::startSession(const SchoolAccount &user)
{
    // One session per account: signing in again ends the one signed in elsewhere.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it.value() == user.account) {
            m_supersededTokens.insert(it.key(), it.value());
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    const QString token = randomToken();
    m_sessions.insert(token, user.account);
    return token;
}

const SchoolAccount *SchoolApi::findAccountByAnyId(const QString &id) const
{
    for (const SchoolAccount &account : m_data.accounts) {
        // The account name, user key and decimal uid are tried in account order, and the first
        // match wins if one account's id equals another's.
        if (account.account == id || account.userk == id || QString::number(account.uid) == id)
            return &account;
    }
    return nullptr;
}

bool SchoolApi::acceptsChatToken(const QString &account, const QString &token) const
{
    const SchoolAccount *user = findAccountByAnyId(account);
    // An account that has never joined a room gets default tokens with empty fields, so without
    // the empty check an empty token would match them.
    return user && !token.isEmpty() && m_roomTokens.value(user->account).chat == token;
}

bool SchoolApi::acceptsSignalingToken(const QString &account, const QString &token) const
{
    const SchoolAccount *user = findAccountByAnyId(account);
    return user && !token.isEmpty() && m_roomTokens.value(user->account).signaling == token;
}

void SchoolApi::revokeRoomTokensOf(const QString &account)
{
    if (const SchoolAccount *user = findAccountByAnyId(account))
        m_roomTokens.remove(user->account);
}

bool SchoolApi::mayEnterChatRoom(const QString &account, const QString &roomId) const
{
    const SchoolAccount *user = findAccountByAnyId(account);
    // Entry is allowed if any lesson with this chat room includes the account.
    return user && std::any_of(m_data.lessons.cbegin(), m_data.lessons.cend(), [&](const SchoolLesson &lesson) {
        return lesson.roomId == roomId && lesson.includes(user->account);
    });
}

bool SchoolApi::mayJoinChannel(const QString &account, const QString &channel) const
{
    const SchoolAccount *user = findAccountByAnyId(account);
    return user && std::any_of(m_data.lessons.cbegin(), m_data.lessons.cend(), [&](const SchoolLesson &lesson) {
        // The lesson's channel is the one join room names: its SFU room when the SFU is on.
        const QString name = m_sfuKeys ? QString::number(SfuKeys::roomForLesson(lesson.lessonId)) : lesson.channelName;
        return name == channel && lesson.includes(user->account);
    });
}

quint64 SchoolApi::uidOf(const QString &account) const
{
    const SchoolAccount *user = findAccountByAnyId(account);
    // Loaded accounts all have a positive uid, so 0 never names a real person.
    return user ? quint64(user->uid) : 0;
}

QString SchoolApi::nameOfUid(quint64 uid) const
{
    // The uid goes through findAccountByAnyId() as text, so an account whose name or user key is
    // that number can also match.
    const SchoolAccount *user = findAccountByAnyId(QString::number(uid));
    return user ? user->name : QString();
}
