/*
 * Loads the simulated school's accounts and lessons from one JSON object and offers linear lookups
 * over them. fromJson() checks each account, refuses duplicate account names and then checks each
 * lesson against the accounts already read. It stops at the first problem and writes its text to
 * *error. Accounts are read before lessons, so every lesson's teacher and students are known by
 * then.
 */
#include "SchoolData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        list.append(item.toString());
    return list;
}

std::optional<SchoolAccount> accountFromJson(const QJsonObject &object, QString *error)
{
    SchoolAccount account;
    account.account = object.value(QLatin1String("account")).toString();
    account.password = object.value(QLatin1String("password")).toString();
    // toInteger() gives 0 for a missing or non-integer value, which the positive-uid check below
    // then rejects.
    account.uid = object.value(QLatin1String("uid")).toInteger();
    account.userk = object.value(QLatin1String("userk")).toString();
    account.name = object.value(QLatin1String("name")).toString();
    // A missing role defaults to "0" and a missing qjType to 1; the step statuses default to 0.
    account.role = object.value(QLatin1String("role")).toString(QStringLiteral("0"));
    account.qjType = object.value(QLatin1String("qjType")).toInteger(1);
    account.step1Status = object.value(QLatin1String("step1Status")).toInteger();
    account.step2Status = object.value(QLatin1String("step2Status")).toInteger();
    account.step3Status = object.value(QLatin1String("step3Status")).toInteger();
    account.appId = object.value(QLatin1String("appId")).toString();
    if (account.account.isEmpty() || account.password.isEmpty() || account.uid <= 0 || account.userk.isEmpty()) {
        *error = QStringLiteral("every account needs \"account\", \"password\", a positive \"uid\" and \"userk\"");
        return std::nullopt;
    }
    if (account.qjType != 1 && account.qjType != 2) {
        *error = QStringLiteral("account %1: \"qjType\" must be 1 or 2").arg(account.account);
        return std::nullopt;
    }
    return account;
}

SchoolLesson lessonFromJson(const QJsonObject &object)
{
    SchoolLesson lesson;
    // Going through QVariant lets lessonId and roomid be written as JSON numbers or strings, so 42
    // and "42" both become "42".
    lesson.lessonId = object.value(QLatin1String("lessonId")).toVariant().toString();
    lesson.lessonName = object.value(QLatin1String("lessonName")).toString();
    lesson.channelName = object.value(QLatin1String("channel_name")).toString();
    lesson.roomId = object.value(QLatin1String("roomid")).toVariant().toString();
    lesson.teacherAccount = object.value(QLatin1String("teacher")).toString();
    lesson.studentAccounts = toStringList(object.value(QLatin1String("students")));
    lesson.teacherDrawColor = object.value(QLatin1String("teacherDrawColor")).toString();
    lesson.studentsDrawColor = toStringList(object.value(QLatin1String("studentsDrawColor")));
    return lesson;
}

} // namespace

std::optional<SchoolData> SchoolData::load(const QString &filePath, QString *error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Both unparsable text and valid JSON whose top level is not an object are refused here.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(filePath, parseError.errorString());
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}

std::optional<SchoolData> SchoolData::fromJson(const QJsonObject &root, QString *error)
{
    SchoolData data;
    data.latestVersion = root.value(QLatin1String("latestVersion")).toString(QStringLiteral("1.0.0"));
    const QJsonArray accounts = root.value(QLatin1String("accounts")).toArray();
    for (const QJsonValue &value : accounts) {
        std::optional<SchoolAccount> account = accountFromJson(value.toObject(), error);
        if (!account)
            return std::nullopt;
        // Duplicates are detected against the accounts already appended, so the second occurrence
        // of a name is the one reported.
        if (data.findAccount(account->account)) {
            *error = QStringLiteral("account %1 is listed twice").arg(account->account);
            return std::nullopt;
        }
        data.accounts.append(*account);
    }
    const QJsonArray lessons = root.value(QLatin1String("lessons")).toArray();
    for (const QJsonValue &value : lessons) {
        SchoolLesson lesson = lessonFromJson(value.toObject());
        // Names, colours and the student list are optional, while these three ids must be present.
        if (lesson.lessonId.isEmpty() || lesson.roomId.isEmpty() || lesson.channelName.isEmpty()) {
            *error = QStringLiteral("every lesson needs \"lessonId\", \"roomid\" and \"channel_name\"");
            return std::nullopt;
        }
        QStringList people = lesson.studentAccounts;
        // The teacher is checked together with the students. An empty or missing teacher name
        // fails, because every loaded account has a non-empty name.
        people.prepend(lesson.teacherAccount);
        for (const QString &person : std::as_const(people)) {
            if (!data.findAccount(person)) {
                *error = QStringLiteral("lesson %1 names the unknown account \"%2\"").arg(lesson.lessonId, person);
                return std::nullopt;
            }
        }
        data.lessons.append(lesson);
    }
    // Lessons are not checked for duplicate ids or room ids, and findLesson() and
    // findLessonByRoom() return the first match in file order.
    return data;
}

const SchoolAccount *SchoolData::findAccount(const QString &account) const
{
    for (const SchoolAccount &candidate : accounts) {
        if (candidate.account == account)
            return &candidate;
    }
    return nullptr;
}

SchoolAccount *SchoolData::findAccount(const QString &account)
{
    // Reuses the const search; casting the const away is valid here because the object itself is
    // non-const.
    return const_cast<SchoolAccount *>(std::as_const(*this).findAccount(account));
}

const SchoolLesson *SchoolData::findLesson(const QString &lessonId) const
{
    for (const SchoolLesson &candidate : lessons) {
        if (candidate.lessonId == lessonId)
            return &candidate;
    }
    return nullptr;
}

const SchoolLesson *SchoolData::findLessonByRoom(const QString &roomId) const
{
    for (const SchoolLesson &candidate : lessons) {
        if (candidate.roomId == roomId)
            return &candidate;
    }
    return nullptr;
}
