#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <memory>

class QWebEngineView;
class QWidget;

// The web engine's side of one ZUVWebView: a page in the profile all views share, drawn by a
// widget of the engine, with the view's scripts and message handlers. ZUVWebView keeps what does
// not depend on the engine (its origin, the calls waiting for a document) and hands the rest here.
class ZUVWebEngineView
{
public:
    enum class Loading {
        Started,
        Finished, // the server answered, an HTTP error page included
        Stopped, // ended without a document of its own (stopped, replaced, a 204 answer, a download)
        FailedBeforeAnswer, // no connection, bad address, certificate
    };

    // What the engine tells the view. Called on the GUI thread.
    class Listener
    {
    public:
        virtual void loadingChanged(Loading state, const QUrl &url, const QString &error) = 0;
        virtual void messageArrived(const QString &name, const QVariant &body) = 0;
        // The page asks for a file: the chosen file's path, or an empty text for none.
        virtual QString chooseFile() = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~ZUVWebEngineView() = default;

    // The engine's widget, a child of the parent the view was made with.
    virtual QWidget *widget() const = 0;
    // The same widget as the engine's own view, for tests that drive the page like a student.
    virtual QWebEngineView *engineView() const = 0;

    // The scripts for documents of `ownOrigin` (empty: none, and no post is accepted): the message
    // handlers named and the user scripts, for documents created from now on.
    virtual void setScripts(
        const QString &ownOrigin, const QStringList &handlerNames, const QStringList &userScripts) = 0;
    // The session's cookies stay with `origin` on its host (see ZUVWebView).
    virtual void keepCookiesTo(const QString &origin) = 0;

    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    // Runs script text in the main frame's own world, without waiting for a result.
    virtual void runScript(const QString &script) = 0;
};

// The web engine as a whole, as its module offers it (see ZUVWebEngineModule).
class ZUVWebEngineBackend
{
public:
    virtual ~ZUVWebEngineBackend() = default;

    // A view whose widget is a child of `parent`; `listener` outlives it.
    virtual std::unique_ptr<ZUVWebEngineView> createView(QWidget *parent, ZUVWebEngineView::Listener *listener) = 0;
    // Cookies, HTTP cache and storage of the shared profile; requested, not waited for.
    virtual void removeAllWebsiteData() = 0;
};

#define ZUVWebEngineBackend_iid "org.zuv.classroom.WebEngineBackend/1"
Q_DECLARE_INTERFACE(ZUVWebEngineBackend, ZUVWebEngineBackend_iid)
