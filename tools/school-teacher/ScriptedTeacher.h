#pragma once

#include "ClassScript.h"
#include "RelayLink.h"
#include "RtcPublisherSession.h"
#include "SchoolJoin.h"
#include "ToolConsole.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

// The teacher of a local class: signs in at the school server, joins the lesson's room, publishes
// the engine's test picture and tone into the class's media room, logs in to the relay's
// signaling channel and chat room, and plays a class script. Everything it does and hears is a
// line on standard output (see tools/school-sim/README.md, "The scripted teacher").
class ScriptedTeacher : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        SchoolJoin::Login login;
        QUrl relayUrl;
        QString controlToken; // the relay's control token: without it the teacher cannot ban
        bool exitAfterScript = false;
    };

    ScriptedTeacher(Settings settings, ClassScript script, QObject *parent = nullptr);
    ~ScriptedTeacher() override;

    void start();

signals:
    void finished(int exitCode);

private:
    void onJoined(const QJsonObject &user, const QJsonObject &room);
    void startMedia(const QJsonObject &room);
    void logInToRelay(const QJsonObject &room);
    void relayReady();
    void onRelayEvent(const QString &via, const QJsonObject &event);
    void onStudentJoined(quint64 uid);
    void onCommand(const QString &line);

    void runStep();
    void perform(const ClassStep &step);
    void stepDone();
    void send(const QString &text);
    // The relay's ban, with which the school also ends the student's media; `done` once answered.
    void ban(qint64 uid, std::function<void()> done);
    void fail(const QString &reason);

    Settings m_settings;
    ClassScript m_script;
    ClassPeople m_people;
    ToolConsole m_console;
    SchoolJoin m_school;
    std::unique_ptr<RtcPublisherSession> m_media;
    std::unique_ptr<RelayLink> m_signaling;
    std::unique_ptr<RelayLink> m_chat;
    int m_relayLogins = 0; // answered of the two

    int m_qjType = 1; // the teacher's class line: 1 signaling channel, 2 chat room
    QString m_channel;
    QString m_chatRoom;
    QSet<qint64> m_students; // the lesson's

    int m_nextStep = 0;
    std::optional<ClassStep::Action> m_waitingFor;
    QTimer m_delay;
    QTimer m_waitTimeout;
};
