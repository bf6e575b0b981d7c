#include "platform/web/engine/ZUVWebPage.h"

#include <QCoreApplication>
#include <QWebEngineSettings>

ZUVWebPage::ZUVWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // The engine makes a whole page (contents, frames, a load) for each window a script asks for,
    // before createWindow() can refuse it, and a page that asks in a loop keeps it busy for
    // minutes. Refused here, a script's request ends in the engine at once: window.open returns
    // null. A window asked for by the student's click still reaches createWindow(), one per click.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

QStringList ZUVWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    // The page's own wishes (several files, folders, types) are not applied: one file or none.
    const QString chosen = m_fileChooser ? m_fileChooser() : QString();
    if (chosen.isEmpty())
        return {};
    return {chosen};
}

QWebEnginePage *ZUVWebPage::createWindow(WebWindowType)
{
    return nullptr; // cancelled: no screen of the client opens pages in windows of their own
}

void ZUVWebPage::javaScriptAlert(const QUrl &, const QString &) { }

bool ZUVWebPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // Qt asks a page's "leave this page?" question (beforeunload) through this call too, with this
    // text of its own. Answering no there would let a page refuse to be unloaded or replaced.
    static const QString leavePageQuestion = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return message == leavePageQuestion;
}

bool ZUVWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}
