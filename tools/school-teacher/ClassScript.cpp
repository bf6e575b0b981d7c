/*
 * Reads a class script from JSON into a list of ClassStep and turns a Send step into the text the
 * class receives. fromJson checks the document and hands each step object to readStep. readStep
 * rejects unknown keys, a step without exactly one action, and values of the wrong type or range.
 * fromJson also refuses "$student" anywhere before a waitFor student step, since no student is
 * known until then. When the script runs, resolve and messageText replace the placeholders with
 * the ids held in ClassPeople.
 */
#include "ClassScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QLatin1String kStudent("$student");
const QLatin1String kTeacher("$teacher");
const QStringList kActions {
    QStringLiteral("waitFor"), QStringLiteral("send"), QStringLiteral("ban"), QStringLiteral("media")};
// Every key a step may carry: the four actions and the three shared options.
const QStringList kStepKeys =
    kActions + QStringList {QStringLiteral("delayMs"), QStringLiteral("note"), QStringLiteral("timeoutSeconds")};
const QStringList kMessageKeys {
    QStringLiteral("opType1"), QStringLiteral("opType2"), QStringLiteral("opParam2"), QStringLiteral("uID")};
const QStringList kMediaCommands {
    QStringLiteral("silence"), QStringLiteral("tone"), QStringLiteral("mute"), QStringLiteral("unmute")};

// Looks for the text "$student" at any depth, in list entries and object values; object keys are
// not checked.
bool usesStudent(const QJsonValue &value)
{
    if (value.isString())
        return value.toString() == kStudent;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &entry) { return usesStudent(entry); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue &entry) { return usesStudent(entry); });
    }
    return false;
}

bool isUserId(const QJsonValue &value)
{
    // A user id is a whole number (5, not 5.5) or one of the two placeholders; any other text is
    // not an id.
    return (value.isDouble() && value.toDouble() == double(value.toInteger()))
        || (value.isString() && (value.toString() == kStudent || value.toString() == kTeacher));
}

// Reads the action of one step; the reason in `error` when the step is not well formed.
std::optional<ClassStep> readStep(const QJsonObject &object, QString *error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Any key outside kStepKeys, even a misspelt one, rejects the whole step.
        if (!kStepKeys.contains(it.key())) {
            *error = QStringLiteral("unknown key \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    QStringList actions;
    for (const QString &key : kActions) {
        if (object.contains(key))
            actions.append(key);
    }
    // Zero actions, or two such as "send" with "ban", both fail here.
    if (actions.size() != 1) {
        *error = QStringLiteral("a step needs exactly one of %1").arg(kActions.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    ClassStep step;
    const QJsonValue delay = object.value(QLatin1String("delayMs"));
    if (!delay.isUndefined()) {
        // toInteger(-1) gives -1 for a fraction, so 1.5 is rejected along with negatives; the
        // upper bound is kMaxDelayMs.
        if (!delay.isDouble() || delay.toInteger(-1) < 0 || delay.toInteger() > ClassScript::kMaxDelayMs) {
            *error = QStringLiteral("\"delayMs\" must be a whole number from 0 to %1").arg(ClassScript::kMaxDelayMs);
            return std::nullopt;
        }
        step.delayMs = int(delay.toInteger());
    }
    // A missing or non-text note becomes empty, and perform then prints no note.
    step.note = object.value(QLatin1String("note")).toString();
    const QJsonValue timeout = object.value(QLatin1String("timeoutSeconds"));
    if (!timeout.isUndefined()) {
        // toInteger(0) gives 0 for a fraction, so 2.5, 0 and negatives all fail.
        if (!timeout.isDouble() || timeout.toInteger(0) <= 0) {
            *error = QStringLiteral("\"timeoutSeconds\" must be a whole number above 0");
            return std::nullopt;
        }
        step.timeoutSeconds = int(timeout.toInteger());
    }

    const QString action = actions.first();
    const QJsonValue value = object.value(action);
    if (action == QLatin1String("waitFor")) {
        // Only the exact texts "student" and "go" are accepted.
        if (value == QJsonValue(QStringLiteral("student")))
            step.action = ClassStep::Action::WaitForStudent;
        else if (value == QJsonValue(QStringLiteral("go")))
            step.action = ClassStep::Action::WaitForGo;
        else {
            *error = QStringLiteral("\"waitFor\" is \"student\" or \"go\"");
            return std::nullopt;
        }
    } else if (action == QLatin1String("send")) {
        step.action = ClassStep::Action::Send;
        // A non-object value becomes an empty message here. The key loop then has nothing to
        // check, and the isObject test below reports the fault.
        step.message = value.toObject();
        for (auto it = step.message.begin(); it != step.message.end(); ++it) {
            if (!kMessageKeys.contains(it.key())) {
                *error = QStringLiteral("unknown message key \"%1\"").arg(it.key());
                return std::nullopt;
            }
        }
        const QJsonValue operation = step.message.value(QLatin1String("opType1"));
        const QJsonValue subOperation = step.message.value(QLatin1String("opType2"));
        const QJsonValue parameter = step.message.value(QLatin1String("opParam2"));
        const QJsonValue uid = step.message.value(QLatin1String("uID"));
        if (!value.isObject() || !operation.isString() || operation.toString().isEmpty()) {
            *error = QStringLiteral("\"send\" needs an object with the text \"opType1\"");
            return std::nullopt;
        }
        if (!subOperation.isUndefined() && !subOperation.isString()) {
            *error = QStringLiteral("\"opType2\" must be text");
            return std::nullopt;
        }
        if (!parameter.isUndefined() && !parameter.isString() && !parameter.isArray()) {
            *error = QStringLiteral("\"opParam2\" must be text or a list");
            return std::nullopt;
        }
        if (!uid.isUndefined() && !isUserId(uid)) {
            *error = QStringLiteral("\"uID\" must be a whole number, \"$teacher\" or \"$student\"");
            return std::nullopt;
        }
    } else if (action == QLatin1String("ban")) {
        step.action = ClassStep::Action::Ban;
        step.target = value;
        // "$teacher" is a valid id but may not be banned; "$student" and whole numbers pass.
        if (!isUserId(value) || value == QJsonValue(kTeacher)) {
            *error = QStringLiteral("\"ban\" names a student: a user id or \"$student\"");
            return std::nullopt;
        }
    } else {
        step.action = ClassStep::Action::Media;
        // A non-text value gives an empty command, which the list check rejects.
        step.mediaCommand = value.toString();
        if (!kMediaCommands.contains(step.mediaCommand)) {
            *error = QStringLiteral("\"media\" is one of %1").arg(kMediaCommands.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    return step;
}

} // namespace

std::optional<ClassScript> ClassScript::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The parser's offset is the byte position in json where parsing stopped.
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    // document.object() is empty for a top-level list, so a document like ["x"] also fails the
    // steps check below.
    const QJsonValue steps = document.object().value(QLatin1String("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty()) {
        *error = QStringLiteral("a script is an object with a non-empty list \"steps\"");
        return std::nullopt;
    }
    ClassScript script;
    bool studentKnown = false;
    int number = 0;
    for (const QJsonValue &entry : steps.toArray()) {
        ++number;
        // The default reason covers a step that is not an object, for which readStep is never
        // called.
        QString reason = QStringLiteral("a step is an object");
        std::optional<ClassStep> step = entry.isObject() ? readStep(entry.toObject(), &reason) : std::nullopt;
        // Only message (Send) and target (Ban) are checked, and they are empty for other steps.
        // For example, a first step {"ban": "$student"} fails with "step 1: ..." and this reason.
        if (step && !studentKnown && (usesStudent(step->message) || usesStudent(step->target))) {
            reason = QStringLiteral("\"$student\" before a step that waits for a student");
            step.reset();
        }
        if (!step) {
            *error = QStringLiteral("step %1: %2").arg(number).arg(reason);
            return std::nullopt;
        }
        // Set after the check, so a waitFor student step allows "$student" only in the steps after
        // it.
        studentKnown = studentKnown || step->action == ClassStep::Action::WaitForStudent;
        script.m_steps.append(*step);
    }
    return script;
}

std::optional<ClassScript> ClassScript::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    std::optional<ClassScript> script = fromJson(file.readAll(), error);
    if (!script)
        *error = path + QStringLiteral(": ") + *error;
    return script;
}

QJsonValue ClassScript::resolve(const QJsonValue &value, const ClassPeople &people)
{
    if (value == QJsonValue(kTeacher))
        return people.teacher;
    if (value == QJsonValue(kStudent))
        return people.student ? QJsonValue(*people.student) : QJsonValue(0);
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &entry : value.toArray())
            array.append(resolve(entry, people));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = resolve(it.value(), people);
        return object;
    }
    // Numbers, other texts, booleans and undefined values come back unchanged.
    return value;
}

QString ClassScript::messageText(const QJsonObject &message, const ClassPeople &people)
{
    const QJsonValue parameter = resolve(message.value(QLatin1String("opParam2")), people);
    // A missing opParam2 becomes "", a missing uID becomes 0 (toInteger of an undefined value),
    // and a missing opType2 becomes "". Example: {"opType1": "x", "uID": "$teacher"} with teacher
    // 7 gives opParam1 {"opType2": "", "opParam2": "", "uID": 7}.
    const QJsonObject parameters {
        {QStringLiteral("opType2"), message.value(QLatin1String("opType2")).toString()},
        {QStringLiteral("opParam2"), parameter.isUndefined() ? QJsonValue(QString()) : parameter},
        {QStringLiteral("uID"), resolve(message.value(QLatin1String("uID")), people).toInteger()},
    };
    const QJsonObject text {
        {QStringLiteral("opVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("platform"), QStringLiteral("Linux")},
        {QStringLiteral("opType1"), message.value(QLatin1String("opType1")).toString()},
        {QStringLiteral("opParam1"), parameters},
    };
    return QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Compact));
}
