// rtc-publisher: joins a lesson's channel and publishes the engine's test devices.
//   rtc-publisher --school http://127.0.0.1:8300/ --account teacher1 --password teacher123
//                 --userk tea20001 --lesson 1001
//   rtc-publisher --key '<channel key JSON>' --channel 1001 --uid 20001
// Commands on standard input: see RtcPublisherSession.h. Ends on "quit", at the end of standard
// input, or after --duration seconds.
#include "RtcPublisherSession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char **argv)
{
    // Always the built-in test devices: a publisher for tests and demos, never a real camera.
    qputenv("ZUV_RTC_TEST_DEVICES", "1");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Publishes a test pattern and a test tone into a lesson's channel."));
    cli.addHelpOption();
    cli.addOptions({
        {QStringLiteral("school"), QStringLiteral("School server base address."), QStringLiteral("url")},
        {QStringLiteral("account"), QStringLiteral("Account to sign in with."), QStringLiteral("name")},
        {QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("text")},
        {QStringLiteral("userk"), QStringLiteral("The account's user key."), QStringLiteral("key")},
        {QStringLiteral("lesson"), QStringLiteral("Lesson whose room to join."), QStringLiteral("id")},
        {QStringLiteral("key"), QStringLiteral("Channel key (instead of the school)."), QStringLiteral("json")},
        {QStringLiteral("channel"), QStringLiteral("Channel name."), QStringLiteral("name")},
        {QStringLiteral("uid"), QStringLiteral("User id to publish under."), QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("duration"), QStringLiteral("Seconds to run (0: until told)."), QStringLiteral("s"),
            QStringLiteral("0")},
        {QStringLiteral("volumes"), QStringLiteral("Print the volume reports.")},
        {QStringLiteral("watch-video"), QStringLiteral("Receive the others' video and report its frames.")},
        {QStringLiteral("log"), QStringLiteral("The engine's log file."), QStringLiteral("file")},
    });
    cli.process(app);

    RtcPublisherSession session(cli.isSet(QStringLiteral("volumes")), cli.value(QStringLiteral("log")));
    if (cli.isSet(QStringLiteral("watch-video")))
        session.watchRemoteVideo();
    QObject::connect(&session, &RtcPublisherSession::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    if (cli.isSet(QStringLiteral("key"))) {
        session.join({cli.value(QStringLiteral("key")), cli.value(QStringLiteral("channel")),
            cli.value(QStringLiteral("uid")).toULongLong()});
    } else if (cli.isSet(QStringLiteral("school"))) {
        session.joinThroughSchool({QUrl(cli.value(QStringLiteral("school"))), cli.value(QStringLiteral("account")),
            cli.value(QStringLiteral("password")), cli.value(QStringLiteral("userk")),
            cli.value(QStringLiteral("lesson"))});
    } else {
        cli.showHelp(2);
    }
    session.listenToStandardInput();
    if (const int seconds = cli.value(QStringLiteral("duration")).toInt(); seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
