/*
 * Plays a teacher from a class script. It signs in to the school, logs its two relay links in,
 * starts publishing media, and then runs the steps one by one. Each step waits out its delay on
 * m_delay, then perform runs its action. Actions that finish at once call stepDone directly and a
 * ban calls it when the relay answers. Waits set m_waitingFor until a listed student joins the
 * media room or "go" arrives on the console. m_nextStep is the one cursor into the script, and
 * stepDone alone advances it.
 */
#include "ScriptedTeacher.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The relay account of a user id, as the class's clients log in.
QString accountOf(qint64 uid)
{
    // The uid is cut to a signed 32-bit number, so 4294967295 becomes "-1".
    return QString::number(static_cast<qint32>(uid));
}

void say(const QString &line)
{
    ToolConsole::say(line);
}

} // namespace

ScriptedTeacher::ScriptedTeacher(Settings settings, ClassScript script, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_script(std::move(script))
{
    m_delay.setSingleShot(true);
    // The step is looked up by m_nextStep only when the timer fires.
    connect(&m_delay, &QTimer::timeout, this, [this] { perform(m_script.steps().at(m_nextStep)); });
    m_waitTimeout.setSingleShot(true);
    connect(&m_waitTimeout, &QTimer::timeout, this,
        [this] { fail(QStringLiteral("step %1 waited in vain").arg(m_nextStep + 1)); });
    connect(&m_school, &SchoolJoin::joined, this, &ScriptedTeacher::onJoined);
    connect(&m_school, &SchoolJoin::failed, this, [this](const QString &reason) {
        say(QStringLiteral("error ") + reason);
        // A failed sign-in ends the program with code 2, and no step runs.
        emit finished(2);
    });
    connect(&m_console, &ToolConsole::command, this, &ScriptedTeacher::onCommand);
    connect(&m_console, &ToolConsole::ended, this, [this] { emit finished(0); });
}

ScriptedTeacher::~ScriptedTeacher() = default;

void ScriptedTeacher::start()
{
    m_console.listen();
    m_school.start(m_settings.login);
}

void ScriptedTeacher::onJoined(const QJsonObject &user, const QJsonObject &room)
{
    m_people.teacher = user.value(QLatin1String("uid")).toInteger();
    // qjType defaults to 1 when it is missing; send uses it to choose the relay line.
    m_qjType = int(user.value(QLatin1String("qjType")).toInteger(1));
    for (const QJsonValue &student : room.value(QLatin1String("students")).toArray())
        m_students.insert(student.toObject().value(QLatin1String("uid")).toInteger());
    m_channel = room.value(QLatin1String("channel_name")).toString();
    m_chatRoom = room.value(QLatin1String("roomid")).toString();
    say(QStringLiteral("signed-in %1 lesson %2 channel %3 chat-room %4")
            .arg(m_people.teacher)
            .arg(m_settings.login.lessonId, m_channel, m_chatRoom));
    // The relay first: making the media engine can take a while on a busy machine.
    logInToRelay(room);
    // Both start in the same call, so m_media exists before relayReady can run any step.
    startMedia(room);
}

void ScriptedTeacher::startMedia(const QJsonObject &room)
{
    m_media = std::make_unique<RtcPublisherSession>(false, QString());
    m_media->watchRemoteVideo();
    connect(m_media.get(), &RtcPublisherSession::remoteJoined, this, &ScriptedTeacher::onStudentJoined);
    // The media session joins with the room's channel key and the channel, publishing as the
    // teacher's uid.
    m_media->join({room.value(QLatin1String("channel_key")).toString(), m_channel, quint64(m_people.teacher)});
}

void ScriptedTeacher::logInToRelay(const QJsonObject &room)
{
    // Two links to the same relay, one for each service.
    m_signaling = std::make_unique<RelayLink>(m_settings.relayUrl);
    m_chat = std::make_unique<RelayLink>(m_settings.relayUrl);
    connect(m_signaling.get(), &RelayLink::event, this,
        [this](const QJsonObject &event) { onRelayEvent(QStringLiteral("signaling"), event); });
    connect(m_chat.get(), &RelayLink::event, this,
        [this](const QJsonObject &event) { onRelayEvent(QStringLiteral("chat"), event); });

    const QString account = accountOf(m_people.teacher);
    struct Entry
    {
        RelayLink *link;
        const char *service;
        QString token;
        QJsonObject enter;
    };
    const QList<Entry> entries {
        {m_signaling.get(), "signaling", room.value(QLatin1String("signaling_key")).toString(),
            {{QStringLiteral("op"), QStringLiteral("joinChannel")}, {QStringLiteral("channel"), m_channel}}},
        {m_chat.get(), "chat", room.value(QLatin1String("yunXinToken")).toString(),
            {{QStringLiteral("op"), QStringLiteral("enterRoom")}, {QStringLiteral("room"), m_chatRoom}}},
    };
    for (const Entry &entry : entries) {
        const QString service = QLatin1String(entry.service);
        // Each link gets its login request and then its enter request; both queue until the link
        // connects and go out in that order.
        entry.link->request({{QStringLiteral("op"), QStringLiteral("login")}, {QStringLiteral("service"), service},
                                {QStringLiteral("account"), account}, {QStringLiteral("token"), entry.token}},
            [this, service](const QJsonObject &answer) {
                if (!RelayLink::isOk(answer))
                    say(QStringLiteral("error relay %1 login: %2").arg(service, RelayLink::errorText(answer)));
            });
        entry.link->request(entry.enter, [this, service](const QJsonObject &answer) {
            if (RelayLink::isOk(answer))
                say(QStringLiteral("relay %1 ready").arg(service));
            else
                say(QStringLiteral("error relay %1: %2").arg(service, RelayLink::errorText(answer)));
            // The script starts once both enter requests have been answered, whether they
            // succeeded or not.
            if (++m_relayLogins == 2)
                relayReady();
        });
    }
}

void ScriptedTeacher::relayReady()
{
    say(QStringLiteral("script start"));
    runStep();
}

void ScriptedTeacher::onRelayEvent(const QString &via, const QJsonObject &event)
{
    const QString op = event.value(QLatin1String("op")).toString();
    // Being logged out or kicked is reported, and nothing else is done.
    if (op == QLatin1String("loggedOut") || op == QLatin1String("kicked")) {
        say(QStringLiteral("error relay %1 %2").arg(via, compact(event)));
        return;
    }
    const QString text = event.value(QLatin1String("text")).toString();
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString operation = message.value(QLatin1String("opType1")).toString();
    // Events whose text is not a class-control message with opType1 are ignored.
    if (operation.isEmpty())
        return;
    const QJsonObject parameters = message.value(QLatin1String("opParam1")).toObject();
    // A message counts as a response when its opType1 ends in "_response"; anything else is
    // printed as heard.
    const bool isAnswer = operation.endsWith(QLatin1String("_response"));
    say(QStringLiteral("%1 %2 %3 uID %4 from %5 via %6")
            .arg(isAnswer ? QStringLiteral("response") : QStringLiteral("heard"), operation,
                parameters.value(QLatin1String("opType2")).toString())
            .arg(parameters.value(QLatin1String("uID")).toInteger())
            .arg(event.value(QLatin1String("from")).toString(), via));
}

void ScriptedTeacher::onStudentJoined(quint64 uid)
{
    // Remote media from anyone not in the lesson's student list is ignored.
    if (!m_students.contains(qint64(uid)))
        return;
    say(QStringLiteral("student-joined %1").arg(uid));
    // The first student to join stays "$student" for the rest of the script.
    if (!m_people.student)
        m_people.student = qint64(uid);
    if (m_waitingFor == ClassStep::Action::WaitForStudent)
        stepDone();
}

void ScriptedTeacher::onCommand(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the exact text "go" counts, and a "go" while no wait for go is pending is ignored.
    if (line == QLatin1String("go")) {
        if (m_waitingFor == ClassStep::Action::WaitForGo)
            stepDone();
    } else if (words.size() == 2 && words.first() == QLatin1String("ban") && words.last().toLongLong() > 0) {
        // This manual ban has no callback, so it does not move the script on.
        ban(words.last().toLongLong(), {});
    } else if (line == QLatin1String("quit")) {
        emit finished(0);
    } else if (!m_media || !m_media->runCommand(line)) {
        say(QStringLiteral("error unknown command ") + line);
    }
}

void ScriptedTeacher::runStep()
{
    if (m_nextStep >= m_script.steps().size()) {
        say(QStringLiteral("script done"));
        if (m_settings.exitAfterScript)
            emit finished(0);
        return;
    }
    const ClassStep &step = m_script.steps().at(m_nextStep);
    // Even a delay of 0 goes through the timer, so the next step runs from the event loop rather
    // than deeper inside stepDone.
    m_delay.start(step.delayMs);
}

void ScriptedTeacher::perform(const ClassStep &step)
{
    say(QStringLiteral("step %1%2")
            .arg(m_nextStep + 1)
            .arg(step.note.isEmpty() ? QString() : QLatin1Char(' ') + step.note));
    switch (step.action) {
    case ClassStep::Action::WaitForStudent:
        // A student who joined before this step ends the wait at once.
        if (m_people.student)
            return stepDone();
        [[fallthrough]];
    case ClassStep::Action::WaitForGo:
        m_waitingFor = step.action;
        if (step.timeoutSeconds > 0)
            m_waitTimeout.start(step.timeoutSeconds * 1000);
        return;
    case ClassStep::Action::Send:
        send(ClassScript::messageText(step.message, m_people));
        // The step is done as soon as the request is queued; the relay's answer is only reported.
        return stepDone();
    case ClassStep::Action::Ban:
        // The ban step ends in the relay's answer callback, or at once when there is no control
        // token.
        ban(ClassScript::resolve(step.target, m_people).toInteger(), [this] { stepDone(); });
        return;
    case ClassStep::Action::Media:
        m_media->runCommand(step.mediaCommand);
        return stepDone();
    }
}

void ScriptedTeacher::stepDone()
{
    // The wait ends first, so a late timeout or a second "go" cannot finish the next step.
    m_waitingFor.reset();
    m_waitTimeout.stop();
    ++m_nextStep;
    runStep();
}

void ScriptedTeacher::send(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString summary = QStringLiteral("%1 %2").arg(message.value(QLatin1String("opType1")).toString(),
        message.value(QLatin1String("opParam1")).toObject().value(QLatin1String("opType2")).toString());
    // The teacher's class line carries its messages, as it carries the students' answers.
    const bool chat = m_qjType == 2;
    // qjType 2 sends as room text on the chat link; any other type sends as channel text on the
    // signaling link.
    const QJsonObject request = chat ? QJsonObject {{QStringLiteral("op"), QStringLiteral("roomText")},
                                    {QStringLiteral("room"), m_chatRoom}, {QStringLiteral("text"), text}}
                                     : QJsonObject {{QStringLiteral("op"), QStringLiteral("channelText")},
                                         {QStringLiteral("channel"), m_channel}, {QStringLiteral("text"), text}};
    (chat ? m_chat : m_signaling)->request(request, [summary](const QJsonObject &answer) {
        if (!RelayLink::isOk(answer))
            say(QStringLiteral("error send %1: %2").arg(summary, RelayLink::errorText(answer)));
    });
    // Reported as sent before the relay answers; a refusal follows later as an error line.
    say(QStringLiteral("sent %1 %2").arg(summary, text));
}

void ScriptedTeacher::ban(qint64 uid, std::function<void()> done)
{
    if (m_settings.controlToken.isEmpty()) {
        say(QStringLiteral("error ban %1: no relay control token").arg(uid));
        // done still runs, so a ban step without a token moves the script on.
        if (done)
            done();
        return;
    }
    const QJsonObject request {{QStringLiteral("op"), QStringLiteral("control.ban")},
        {QStringLiteral("controlToken"), m_settings.controlToken}, {QStringLiteral("account"), accountOf(uid)}};
    m_signaling->request(request, [uid, done = std::move(done)](const QJsonObject &answer) {
        if (RelayLink::isOk(answer)) {
            // The relay's "delivered" count is printed as it arrives, 0 when the answer lacks it.
            say(QStringLiteral("banned %1 relay %2").arg(uid).arg(answer.value(QLatin1String("delivered")).toInt()));
            // The school ended the student's connections to the SFU with the ban.
            if (answer.value(QLatin1String("media")).toInt() > 0)
                say(QStringLiteral("kicked %1 sfu").arg(uid));
        } else {
            say(QStringLiteral("error ban %1: %2").arg(uid).arg(RelayLink::errorText(answer)));
        }
        if (done)
            done();
    });
}

void ScriptedTeacher::fail(const QString &reason)
{
    say(QStringLiteral("error ") + reason);
    // Without exitAfterScript the script stays on this step. m_waitingFor is still set, so a late
    // student or "go" still moves it on.
    if (m_settings.exitAfterScript)
        emit finished(1);
}
