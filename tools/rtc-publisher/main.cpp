// rtc-publisher: joins a lesson's channel and publishes the engine's test devices.
//   ZUV_PASSWORD=teacher123 rtc-publisher --school http://127.0.0.1:8300/ --account teacher1
//                 --userk tea20001 --lesson 1001
//   ZUV_CHANNEL_KEY='<channel key JSON>' rtc-publisher --channel 1001 --uid 20001
// Secrets never on the command line: the password from --password-file or $ZUV_PASSWORD, the
// channel key from --key-file or $ZUV_CHANNEL_KEY.
// Commands on standard input: see RtcPublisherSession.h. Ends on "quit", at the end of standard
// input, or after --duration seconds.
#include "RtcPublisherSession.h"
#include "ToolSecret.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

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
        {QStringLiteral("password-file"), QStringLiteral("File with its password (default: $ZUV_PASSWORD)."),
            QStringLiteral("file")},
        {QStringLiteral("userk"), QStringLiteral("The account's user key."), QStringLiteral("key")},
        {QStringLiteral("lesson"), QStringLiteral("Lesson whose room to join."), QStringLiteral("id")},
        {QStringLiteral("key-file"),
            QStringLiteral("File with the channel key, instead of the school (default: $ZUV_CHANNEL_KEY)."),
            QStringLiteral("file")},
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
    QString error;
    const std::optional<QString> key = readToolSecret(cli.value(QStringLiteral("key-file")), "ZUV_CHANNEL_KEY", &error);
    const std::optional<QString> password = error.isEmpty()
        ? readToolSecret(cli.value(QStringLiteral("password-file")), "ZUV_PASSWORD", &error)
        : std::nullopt;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "rtc-publisher: %s\n", qPrintable(error));
        return 2;
    }
    if (cli.isSet(QStringLiteral("school"))) {
        session.joinThroughSchool({QUrl(cli.value(QStringLiteral("school"))), cli.value(QStringLiteral("account")),
            password.value_or(QString()), cli.value(QStringLiteral("userk")), cli.value(QStringLiteral("lesson"))});
    } else if (key) {
        session.join({*key, cli.value(QStringLiteral("channel")), cli.value(QStringLiteral("uid")).toULongLong()});
    } else {
        cli.showHelp(2);
    }
    session.listenToStandardInput();
    if (const int seconds = cli.value(QStringLiteral("duration")).toInt(); seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
