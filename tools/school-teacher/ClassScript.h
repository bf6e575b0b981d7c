#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One step of a class script: a pause, then one action.
struct ClassStep
{
    enum class Action {
        WaitForStudent, // until a student of the lesson is in the class's media room
        WaitForGo, // until the line "go" arrives on standard input
        Send, // a class-control message to the class
        Ban, // a student: the relay's ban and the SFU kick
        Media, // a command to the teacher's camera and microphone ("silence", "tone", "mute", "unmute")
    };

    Action action = Action::Send;
    int delayMs = 0; // the pause before the action
    QString note; // printed when the step starts
    int timeoutSeconds = 0; // of a wait; 0 waits for ever
    QJsonObject message; // Send: "opType1", "opType2", "opParam2", "uID", placeholders unresolved
    QJsonValue target; // Ban: a user id or "$student"
    QString mediaCommand;
};

// Who the placeholders "$teacher" and "$student" stand for when a step runs.
struct ClassPeople
{
    qint64 teacher = 0;
    std::optional<qint64> student; // the first student who came into the class
};

// A class script: JSON {"steps": [...]} (see tools/school-sim/README.md, "The scripted teacher").
class ClassScript
{
public:
    static constexpr int kMaxDelayMs = 600000;

    // The script, or nothing with the reason (naming the step) in `error`.
    static std::optional<ClassScript> fromJson(const QByteArray &json, QString *error);
    static std::optional<ClassScript> load(const QString &path, QString *error);

    const QList<ClassStep> &steps() const { return m_steps; }

    // The class-control message of a Send step as the class receives it: compact JSON with
    // "opType1" and "opParam1" {"opType2", "opParam2", "uID"}, placeholders replaced.
    static QString messageText(const QJsonObject &message, const ClassPeople &people);
    // A value with "$teacher" and "$student" replaced by the user ids, in lists and objects too.
    static QJsonValue resolve(const QJsonValue &value, const ClassPeople &people);

private:
    QList<ClassStep> m_steps;
};
