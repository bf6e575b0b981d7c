#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One person the school knows: a student or a teacher.
struct SchoolAccount
{
    QString account;
    QString password;
    qint64 uid = 0;
    QString userk;
    QString name;
    QString role; // "0" student, "1" teacher
    qint64 qjType = 1; // 1 signaling channel, 2 chat room
    qint64 step1Status = 0;
    qint64 step2Status = 0;
    qint64 step3Status = 0;
    QString appId;
};

// One lesson with its class room.
struct SchoolLesson
{
    QString lessonId;
    QString lessonName;
    QString channelName;
    QString roomId;
    QString teacherAccount;
    QStringList studentAccounts;
    QString teacherDrawColor;
    QStringList studentsDrawColor;

    // Whether the account is a student or the teacher of this lesson.
    bool includes(const QString &account) const
    {
        return studentAccounts.contains(account) || teacherAccount == account;
    }
};

// The accounts, lessons and newest client version of the school, read from its data file.
struct SchoolData
{
    QString latestVersion;
    QList<SchoolAccount> accounts;
    QList<SchoolLesson> lessons;

    // Reads and checks a data file; on failure returns nothing and says why in `error`.
    static std::optional<SchoolData> load(const QString &filePath, QString *error);
    static std::optional<SchoolData> fromJson(const QJsonObject &root, QString *error);

    const SchoolAccount *findAccount(const QString &account) const;
    SchoolAccount *findAccount(const QString &account);
    const SchoolLesson *findLesson(const QString &lessonId) const;
    const SchoolLesson *findLessonByRoom(const QString &roomId) const;
};
