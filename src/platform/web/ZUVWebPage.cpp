#include "platform/web/ZUVWebPage.h"

ZUVWebPage::ZUVWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{ }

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

bool ZUVWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool ZUVWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}
