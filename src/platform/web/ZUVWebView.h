#pragma once

#include "platform/web/ZUVWebEngineBackend.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QWebEngineView;

// The web view of every screen that shows a school page. It offers what the screens need and no
// more:
//
// - The page's own origin: the origin (scheme, host, port) of the address the client last gave
//   load(). Handlers and user scripts belong to documents of that origin only, in the main frame
//   and in child frames; a document of any other origin (a frame from elsewhere, or the main frame
//   after the page navigated away) gets neither, and an address without an origin of its own
//   (about:blank) gives the view none, so no document gets them.
// - Script message handlers. For each name registered with addScriptMessageHandler() a document of
//   the own origin finds window.webkit.messageHandlers.<name> with a postMessage(body) method;
//   other names are undefined there. Posts arrive in order through scriptMessageReceived(), from
//   the event loop rather than from inside the engine (so a handler may run a modal window), also
//   those made before the page's own scripts ran: text as QString, numbers as double, booleans as
//   bool, objects as QVariantMap, lists as QVariantList, null as a null QVariant. The bridge runs
//   in a script world of its own, out of the page's reach, and refuses with a console line a post
//   from any other origin (child frames included) and a body over 64 KiB (see ZUVScriptBridge).
// - User scripts: addUserScript() runs a script at document creation in every document of the own
//   origin, in the page's own world, before any script of the page. They hand the page the
//   session's cookies: a view with user scripts keeps its host's cookies to its own origin (see
//   ZUVWebProfile::keepCookiesTo).
// - Calling a page function with one argument: callPageFunction() passes the argument as a
//   JavaScript literal (a JSON string or a number), never as script text, and runs it in the main
//   frame without waiting for a result. Readiness follows the document on screen: a call made
//   while no document has loaded yet, or while a new one is on its way, waits, so it is neither
//   lost in a document that is going nor an error in a half-parsed one. It runs once the new
//   document has loaded or, when the navigation ends without one (stopped, aborted, a 204 answer, a
//   download), at once in the document still shown. Of a state-like function only the latest
//   argument waits; a stream (PageCall::EveryCall) keeps each call, in order.
// - Navigation outcomes: navigationFinished() (the server answered, also with an HTTP error page),
//   navigationFailed() (ended without a document of its own: stopped, replaced, answered 204 or
//   turned into a download) and provisionalNavigationFailed() (failed before the first byte
//   arrived: no connection, bad address, certificate; the engine's error page is shown).
// - Page questions: a file chooser is answered with one file chosen in a file dialog, or none when
//   cancelled; new windows are not opened, and a script asking for one without the student's click
//   is refused before the engine makes anything for it; alert, confirm and prompt show nothing
//   (alert counts as confirmed, the others as cancelled); a page asking before it unloads is left
//   without a question.
// - removeAllWebsiteData(): cookies, HTTP cache and storage of the profile all client web views
//   share; requested, not waited for (see ZUVWebProfile).
// - The engine comes from ZUVWebEngineModule. Where it cannot be loaded, the view shows nothing and
//   every load ends in provisionalNavigationFailed(), so the screens show their load error.
//
// Register handlers and add user scripts before the first load: each applies to documents created
// after it.
class ZUVWebView : public QWidget, private ZUVWebEngineView::Listener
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

    // What waits of calls made before the page is ready.
    enum class PageCall {
        LatestOnly, // the function sets a state: the latest argument replaces a waiting one
        EveryCall, // each call counts (strokes, say): all wait, in order, up to kMaxWaitingCalls
    };
    static constexpr int kMaxWaitingCalls = 2000;

    // Runs `function(argument)`; a function name that is not a plain dotted name runs nothing.
    void callPageFunction(const QString &function, const QString &argument, PageCall kind = PageCall::LatestOnly);
    void callPageFunction(const QString &function, qint64 argument, PageCall kind = PageCall::LatestOnly);
    // Whether the document shown has loaded and no new one is on its way: calls run at once.
    bool isPageReady() const { return m_pageReady; }

    // Replaces the file dialog (tests stand in for the student with it).
    void setFileChooser(FileChooser chooser);
    // Whether the page's file chooser is open. It runs in a nested event loop: the view and its
    // window must outlive it; fileChooserFinished() follows when it returns.
    bool isChoosingFile() const { return m_choosingFile; }

    static void removeAllWebsiteData();

    // The engine view inside, for tests that drive the page like a student; null without an engine.
    QWebEngineView *engineView() const { return m_engine ? m_engine->engineView() : nullptr; }

signals:
    void scriptMessageReceived(const QString &name, const QVariant &body);
    void navigationFinished(const QUrl &url);
    void navigationFailed(const QUrl &url, const QString &error);
    void provisionalNavigationFailed(const QUrl &url, const QString &error);
    void fileChooserFinished();

private:
    void loadingChanged(ZUVWebEngineView::Loading state, const QUrl &url, const QString &error) override;
    void messageArrived(const QString &name, const QVariant &body) override;
    QString chooseFile() override;

    void installScripts();
    void setOwnOrigin(const QUrl &url);
    void callOrHold(const QString &function, const QString &script, PageCall kind);
    void setPageReady(bool ready);
    void runScript(const QString &script);

    std::unique_ptr<ZUVWebEngineView> m_engine; // its widget is a child of this view
    bool m_pageReady = false;
    // The document shown is one that finished loading (not the engine's error page, not the empty
    // one before the first load): a navigation that ends without a document leaves it ready.
    bool m_documentLoaded = false;
    struct WaitingCall
    {
        QString function;
        QString script;
    };
    QList<WaitingCall> m_waitingCalls; // in the order they are to run
    bool m_droppedWaitingCall = false;
    QString m_ownOrigin; // as ZUVWebAddress::origin writes it; empty: none
    QStringList m_handlerNames;
    QStringList m_userScripts;
    FileChooser m_fileChooser;
    bool m_choosingFile = false;
};
