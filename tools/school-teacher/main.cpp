// school-teacher: the teacher of a local class, played from a script.
//   school-teacher [--school http://127.0.0.1:8300/] [--relay ws://127.0.0.1:8301/] [--lesson 1001]
//                  [--script scripts/default-class.json] [--exit-after-script]
// See tools/school-sim/README.md, "The scripted teacher".
#include "ScriptedTeacher.h"
#include "ToolSecret.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The option's value, else the environment variable's, else `fallback`.
QString setting(
    const QCommandLineParser &cli, const QString &option, const char *variable, const QString &fallback = {})
{
    if (cli.isSet(option))
        return cli.value(option);
    const QString fromEnvironment = qEnvironmentVariable(variable);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
}

// The shipped script: beside the sources when the program runs where it was built, else beside it.
QString defaultScript()
{
    const QString name = QStringLiteral("scripts/default-class.json");
    const QString inSources = QDir(QStringLiteral(ZUV_SCHOOL_TEACHER_SOURCE_DIR)).filePath(name);
    return QFileInfo::exists(inSources) ? inSources : QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

int main(int argc, char **argv)
{
    // The teacher shows no window; its camera and microphone are the engine's test devices.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZUV_RTC_TEST_DEVICES", "1");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("school-teacher"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("The teacher of a local class, played from a class script."));
    cli.addHelpOption();
    cli.addOptions({
        {QStringLiteral("school"),
            QStringLiteral("School server (default: $ZUV_API_BASE_URL, else http://127.0.0.1:8300/)."),
            QStringLiteral("url")},
        {QStringLiteral("relay"),
            QStringLiteral("The school's relay (default: $ZUV_RELAY_URL, else ws://127.0.0.1:8301/)."),
            QStringLiteral("url")},
        {QStringLiteral("account"), QStringLiteral("Teacher account."), QStringLiteral("name"),
            QStringLiteral("teacher1")},
        {QStringLiteral("password-file"),
            QStringLiteral("File with its password (default: $ZUV_PASSWORD, else teacher123)."),
            QStringLiteral("file")},
        {QStringLiteral("userk"), QStringLiteral("Its user key."), QStringLiteral("key"), QStringLiteral("tea20001")},
        {QStringLiteral("lesson"), QStringLiteral("Lesson to teach."), QStringLiteral("id"), QStringLiteral("1001")},
        {QStringLiteral("script"), QStringLiteral("Class script (JSON)."), QStringLiteral("file"), defaultScript()},
        {QStringLiteral("exit-after-script"), QStringLiteral("End when the script is over (default: teach on).")},
    });
    cli.process(app);

    QString error;
    std::optional<ClassScript> script = ClassScript::load(cli.value(QStringLiteral("script")), &error);
    if (!script) {
        std::fprintf(stderr, "school-teacher: %s\n", qPrintable(error));
        return 2;
    }
    const std::optional<QString> password =
        readToolSecret(cli.value(QStringLiteral("password-file")), "ZUV_PASSWORD", &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "school-teacher: %s\n", qPrintable(error));
        return 2;
    }
    ScriptedTeacher::Settings settings;
    settings.login = {
        QUrl(setting(cli, QStringLiteral("school"), "ZUV_API_BASE_URL", QStringLiteral("http://127.0.0.1:8300/"))),
        cli.value(QStringLiteral("account")), password.value_or(QStringLiteral("teacher123")),
        cli.value(QStringLiteral("userk")), cli.value(QStringLiteral("lesson"))};
    settings.relayUrl =
        QUrl(setting(cli, QStringLiteral("relay"), "ZUV_RELAY_URL", QStringLiteral("ws://127.0.0.1:8301/")));
    // Secrets come from the environment only, never from the command line that others can read.
    settings.controlToken = qEnvironmentVariable("ZUV_RELAY_CONTROL_TOKEN");
    settings.exitAfterScript = cli.isSet(QStringLiteral("exit-after-script"));

    ScriptedTeacher teacher(std::move(settings), std::move(*script));
    QObject::connect(&teacher, &ScriptedTeacher::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    teacher.start();
    return app.exec();
}
