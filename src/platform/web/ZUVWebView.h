#pragma once

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class ZUVScriptBridge;
class ZUVWebPage;

// The web view of every screen that shows a school page. It offers what the screens need and no
// more:
//
// - Script message handlers. For each name registered with addScriptMessageHandler() the page,
//   in its main frame and in every child frame, finds window.webkit.messageHandlers.<name> with a
//   postMessage(body) method; other names are undefined there. Posts arrive in order through
//   scriptMessageReceived(), also those made before the page's own scripts ran: text as QString,
//   numbers as double, booleans as bool, objects as QVariantMap, lists as QVariantList, null as a
//   null QVariant. The bridge runs in a script world of its own, out of the page's reach.
// - User scripts: addUserScript() runs a script at document creation in every frame, in the
//   page's own world, before any script of the page.
// - Calling a page function with one argument: callPageFunction() passes the argument as a
//   JavaScript literal (a JSON string or a number), never as script text, and runs it in the main
//   frame without waiting for a result.
// - Navigation outcomes: navigationFinished() (the server answered, also with an HTTP error page),
//   navigationFailed() (stopped or replaced after it started) and provisionalNavigationFailed()
//   (failed before the first byte arrived: no connection, bad address, certificate).
// - Page questions: a file chooser is answered with one file chosen in a file dialog, or none when
//   cancelled; new windows are not opened; alert, confirm and prompt show nothing (alert counts as
//   confirmed, the others as cancelled); a page asking before it unloads is left without a question.
// - removeAllWebsiteData(): cookies, HTTP cache and storage of the profile all client web views
//   share; requested, not waited for (see ZUVWebProfile).
//
// Register handlers and add user scripts before the first load: each applies to documents created
// after it.
class ZUVWebView : public QWidget
{
    Q_OBJECT
public:
    // Returns the chosen file's path, or an empty text for none.
    using FileChooser = std::function<QString(QWidget *window)>;

    explicit ZUVWebView(QWidget *parent = nullptr);
    ~ZUVWebView() override;

    void addScriptMessageHandler(const QString &name);
    QStringList scriptMessageHandlerNames() const { return m_handlerNames; }
    void addUserScript(const QString &source);

    // An empty or invalid address loads nothing.
    void load(const QUrl &url);
    void reload();
    void stopLoading();
    QUrl url() const;

    // Runs `function(argument)`; a function name that is not a plain dotted name runs nothing.
    void callPageFunction(const QString &function, const QString &argument);
    void callPageFunction(const QString &function, qint64 argument);

    // Replaces the file dialog (tests stand in for the student with it).
    void setFileChooser(FileChooser chooser);

    static void removeAllWebsiteData();

    // The engine view inside, for tests that drive the page like a student.
    QWebEngineView *engineView() const { return m_engineView; }

signals:
    void scriptMessageReceived(const QString &name, const QVariant &body);
    void navigationFinished(const QUrl &url);
    void navigationFailed(const QUrl &url, const QString &error);
    void provisionalNavigationFailed(const QUrl &url, const QString &error);

private:
    void makePage();
    void installScripts();
    void runScript(const QString &script);
    QString chooseFile();

    QWebEngineView *m_engineView = nullptr; // child
    ZUVScriptBridge *m_bridge = nullptr; // child
    QWebChannel *m_channel = nullptr; // child
    // The page is a child of this view and goes before the profile it lives in.
    std::shared_ptr<QWebEngineProfile> m_profile;
    QPointer<ZUVWebPage> m_page;
    bool m_hasLoaded = false;
    QStringList m_handlerNames;
    QStringList m_userScripts;
    FileChooser m_fileChooser;
};
