/*
 * Tests ClassScript's three entry points. load reads the teaching script shipped with the
 * school-teacher tool. fromJson parses a list of steps and refuses a script it cannot play, with
 * an error naming the step. messageText turns a "send" step and the class's people into the JSON
 * text that goes out, filling the "$teacher" and "$student" placeholders. The cases show the rules
 * a script author must keep: one action per step, known keys only, ranges for delays and
 * time-outs, and no "$student" before a step that waits for a student.
 */
#include "ClassScript.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TEST(ClassScript, TheShippedScriptWaitsForAStudentThenTeachesEveryOperation)
{
    QString error;
    const std::optional<ClassScript> script =
        ClassScript::load(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/../school-teacher/scripts/default-class.json"), &error);
    ASSERT_TRUE(script) << error.toStdString();
    EXPECT_EQ(script->steps().first().action, ClassStep::Action::WaitForStudent);
    QStringList operations;
    // Collects each Send step's "opType1" once, in order of first use, so the expected list checks
    // both that every operation is taught and the order they first appear in.
    for (const ClassStep &step : script->steps()) {
        const QString operation = step.message.value(QLatin1String("opType1")).toString();
        if (step.action == ClassStep::Action::Send && !operations.contains(operation))
            operations.append(operation);
    }
    EXPECT_EQ(operations,
        (QStringList {"ppt", "whiteBoard", "microphone_request", "brush_request", "camera", "shareTeacher", "coding",
            "studentShow", "shareStudent", "shareStudentAll", "exit"}));
}

TEST(ClassScript, StepsAreReadWithTheirPauseNoteAndAction)
{
    QString error;
    // One step of each kind; the note keeps non-ASCII text as written. The "media" step is checked
    // only through its mediaCommand, not its action.
    const std::optional<ClassScript> script = ClassScript::fromJson(R"({"steps": [
        {"waitFor": "student", "timeoutSeconds": 30, "note": "等学生"},
        {"delayMs": 1500, "send": {"opType1": "ppt", "opType2": "goPage", "opParam2": "2"}},
        {"waitFor": "go"},
        {"media": "silence"},
        {"ban": "$student"}
    ]})",
        &error);
    ASSERT_TRUE(script) << error.toStdString();
    const QList<ClassStep> &steps = script->steps();
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(steps[0].action, ClassStep::Action::WaitForStudent);
    EXPECT_EQ(steps[0].timeoutSeconds, 30);
    EXPECT_EQ(steps[0].note, QStringLiteral("等学生"));
    EXPECT_EQ(steps[1].action, ClassStep::Action::Send);
    EXPECT_EQ(steps[1].delayMs, 1500);
    EXPECT_EQ(steps[2].action, ClassStep::Action::WaitForGo);
    EXPECT_EQ(steps[3].mediaCommand, QStringLiteral("silence"));
    EXPECT_EQ(steps[4].action, ClassStep::Action::Ban);
}

// Each script must be refused. The error is checked only for a fragment, so the wording around it
// may change. Steps are counted from 1, as in "step 2" for the second list element.
TEST(ClassScript, ScriptsThatCannotBePlayedAreRefusedNamingTheStep)
{
    const struct
    {
        const char *json;
        const char *error;
    } cases[] = {
        {"steps", "not JSON"},
        {R"({"steps": []})", "a non-empty list \"steps\""},
        {R"({"steps": [1]})", "step 1: a step is an object"},
        {R"({"steps": [{"delayMs": 5}]})", "step 1: a step needs exactly one of"},
        {R"({"steps": [{"waitFor": "go", "ban": 10001}]})", "step 1: a step needs exactly one of"},
        {R"({"steps": [{"waitFor": "go", "wait": 1}]})", "step 1: unknown key \"wait\""},
        {R"({"steps": [{"waitFor": "teacher"}]})", "\"waitFor\" is \"student\" or \"go\""},
        {R"({"steps": [{"waitFor": "go"}, {"waitFor": "go", "delayMs": -1}]})", "step 2: \"delayMs\""},
        {R"({"steps": [{"waitFor": "go", "delayMs": 600001}]})", "\"delayMs\" must be"},
        {R"({"steps": [{"waitFor": "go", "delayMs": "5"}]})", "\"delayMs\" must be"},
        {R"({"steps": [{"waitFor": "go", "timeoutSeconds": 0}]})", "\"timeoutSeconds\""},
        {R"({"steps": [{"send": {"opType2": "open"}}]})", "needs an object with the text \"opType1\""},
        {R"({"steps": [{"send": "ppt"}]})", "needs an object with the text \"opType1\""},
        {R"({"steps": [{"send": {"opType1": "ppt", "opType2": 1}}]})", "\"opType2\" must be text"},
        {R"({"steps": [{"send": {"opType1": "ppt", "opParam2": 3}}]})", "\"opParam2\" must be text or a list"},
        {R"({"steps": [{"send": {"opType1": "camera", "uID": "$someone"}}]})", "\"uID\" must be"},
        {R"({"steps": [{"send": {"opType1": "camera", "uID": 1.5}}]})", "\"uID\" must be"},
        {R"({"steps": [{"send": {"opType1": "ppt", "opParam1": {}}}]})", "unknown message key \"opParam1\""},
        {R"({"steps": [{"send": {"opType1": "studentShow", "uID": "$student"}}]})",
            "step 1: \"$student\" before a step that waits for a student"},
        {R"({"steps": [{"send": {"opType1": "brush_request", "opParam2": [{"uID": "$student"}]}}]})",
            "\"$student\" before"},
        {R"({"steps": [{"waitFor": "go"}, {"ban": "$student"}]})", "step 2: \"$student\" before"},
        {R"({"steps": [{"ban": "$teacher"}]})", "\"ban\" names a student"},
        {R"({"steps": [{"media": "dance"}]})", "\"media\" is one of"},
    };
    // SCOPED_TRACE puts the offending JSON into any failure message of this round.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        QString error;
        // An empty optional means refused; the error text must also be filled in.
        EXPECT_FALSE(ClassScript::fromJson(c.json, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

TEST(ClassScript, MessagesCarryTheOperationWithThePlaceholdersFilledIn)
{
    // Parses a JSON literal into an object; a malformed literal would silently give an empty
    // object, so the literals below must stay valid.
    const auto message = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    const struct
    {
        const char *name;
        QJsonObject step;
        // By the cases below, the first value fills "$teacher" (20001) and the second fills
        // "$student" (10001 or 10002). Without a student yet (nullopt), "$student" becomes uID 0.
        ClassPeople people;
        // Missing keys come out with defaults: "opType2" and "opParam2" as "", "uID" as 0. A
        // placeholder is replaced only when it is the whole value, so "$student!" is sent as
        // written, and placeholders inside an "opParam2" list are filled too.
        QJsonObject parameters; // what arrives under "opParam1"
    } cases[] = {
        {"bare operation", message(R"({"opType1": "exit"})"), {20001, 10001},
            message(R"({"opType2": "", "opParam2": "", "uID": 0})")},
        {"page turn", message(R"({"opType1": "ppt", "opType2": "goPage", "opParam2": "3"})"), {20001, 10001},
            message(R"({"opType2": "goPage", "opParam2": "3", "uID": 0})")},
        {"request list", message(R"({"opType1": "microphone_request", "opType2": "open",
                             "opParam2": [{"uID": "$student"}, {"uID": 10002}]})"),
            {20001, 10001}, message(R"({"opType2": "open", "opParam2": [{"uID": 10001}, {"uID": 10002}], "uID": 0})")},
        {"teacher's camera", message(R"({"opType1": "camera", "opType2": "close", "uID": "$teacher"})"), {20001, 10001},
            message(R"({"opType2": "close", "opParam2": "", "uID": 20001})")},
        {"the student", message(R"({"opType1": "shareStudent", "opType2": "open", "uID": "$student"})"), {20001, 10002},
            message(R"({"opType2": "open", "opParam2": "", "uID": 10002})")},
        {"no student yet", message(R"({"opType1": "shareStudent", "opType2": "open", "uID": "$student"})"),
            {20001, std::nullopt}, message(R"({"opType2": "open", "opParam2": "", "uID": 0})")},
        {"text that looks like a placeholder stays", message(R"({"opType1": "ppt", "opParam2": "$student!"})"),
            {20001, 10001}, message(R"({"opType2": "", "opParam2": "$student!", "uID": 0})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // messageText returns text; it is parsed back so that the comparison does not depend on
        // key order or spacing.
        const QJsonObject sent = QJsonDocument::fromJson(ClassScript::messageText(c.step, c.people).toUtf8()).object();
        // "opType1" stays at the top level and everything else goes under "opParam1"; "opVersion"
        // and "platform" are only checked to be text.
        EXPECT_EQ(sent.value(QLatin1String("opType1")), c.step.value(QLatin1String("opType1")));
        EXPECT_EQ(sent.value(QLatin1String("opParam1")).toObject(), c.parameters);
        EXPECT_TRUE(sent.value(QLatin1String("opVersion")).isString());
        EXPECT_TRUE(sent.value(QLatin1String("platform")).isString());
    }
}

} // namespace
