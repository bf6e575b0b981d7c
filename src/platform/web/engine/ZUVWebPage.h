#pragma once

#include <QWebEnginePage>

#include <functional>

// The page behind every web view of the client. It answers the page's questions the way the
// client's screens want them answered and leaves everything else to the engine:
// - a file chooser gets at most one file, whatever the page allows, from the view's chooser;
// - a new window (a link with a new-window target, window.open) is not opened; one a script asks
//   for without the student's click is refused before the engine makes anything for it;
// - alert, confirm and prompt show nothing: an alert counts as confirmed, confirm and prompt as
//   cancelled; a page's question before it unloads shows nothing either and the page is left.
class ZUVWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Returns the chosen file's path, or an empty text when the student cancelled.
    using FileChooser = std::function<QString()>;

    ZUVWebPage(QWebEngineProfile *profile, QObject *parent);

    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

protected:
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList &oldFiles, const QStringList &acceptedMimeTypes) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(
        const QUrl &securityOrigin, const QString &message, const QString &defaultValue, QString *result) override;

private:
    FileChooser m_fileChooser;
};
