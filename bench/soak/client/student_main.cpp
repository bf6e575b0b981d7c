// The client as a student runs it, with a player of the student inside: the client's own start-up
// (src/app/main.cpp's), then StudentPlayer clicks through its screens, following the commands of
// the client soak (client_soak.cpp) on standard input. Built beside the client, so that it loads
// the client's web engine module from the same place and at the same moment as the client does.
//   zuv-classroom-soak-student [--grab <png>]
#include "StudentPlayer.h"

#include "app/AppDelegate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <unistd.h>

namespace {

// Hands `player` each line arriving on standard input; quits when the input ends.
class CommandInput : public QObject
{
public:
    explicit CommandInput(soak::StudentPlayer *player)
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this, player] {
            char chunk[256];
            const ssize_t length = read(STDIN_FILENO, chunk, sizeof chunk);
            if (length <= 0) {
                m_notifier.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            m_pending.append(chunk, length);
            for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
                const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
                m_pending.remove(0, end + 1);
                if (!line.isEmpty())
                    player->command(line);
            }
        });
    }

private:
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char *argv[])
{
    // As the client starts, in the same order (src/app/main.cpp). The single-instance claim is left
    // out: with a HOME and runtime folder of its own the soak's client is always the first.
    AppDelegate::prepareProcess();
    QApplication app(argc, argv);
    AppDelegate::setupApplication();

    QCommandLineParser cli;
    const QCommandLineOption grabOption(QStringLiteral("grab"),
        QStringLiteral("Save the class window of the first class here."), QStringLiteral("png"));
    cli.addOption(grabOption);
    cli.process(app);

    AppDelegate::sharedInstance()->applicationDidFinishLaunching();
    soak::StudentPlayer player(cli.value(grabOption));
    CommandInput input(&player);
    return QApplication::exec();
}
