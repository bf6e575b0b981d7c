#include "platform/web/ZUVWebView.h"

#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebAddress.h"
#include "platform/web/ZUVWebEngineModule.h"

#include <QDebug>
#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

ZUVWebView::ZUVWebView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (ZUVWebEngineBackend *engine = ZUVWebEngineModule::backend()) {
        m_engine = engine->createView(this, this);
        layout->addWidget(m_engine->widget());
    }
}

ZUVWebView::~ZUVWebView()
{
    // The engine's page goes while this view is still whole.
    m_engine.reset();
}

void ZUVWebView::installScripts()
{
    if (m_engine)
        m_engine->setScripts(m_ownOrigin, m_handlerNames, m_userScripts);
}

void ZUVWebView::setOwnOrigin(const QUrl &url)
{
    const QString origin = ZUVWebAddress::origin(url);
    // The session's cookies stay with this origin on its host.
    if (m_engine && !origin.isEmpty() && !m_userScripts.isEmpty())
        m_engine->keepCookiesTo(origin);
    if (origin == m_ownOrigin)
        return;
    m_ownOrigin = origin;
    installScripts();
}

void ZUVWebView::addScriptMessageHandler(const QString &name)
{
    if (name.isEmpty() || m_handlerNames.contains(name))
        return;
    m_handlerNames.append(name);
    installScripts();
}

void ZUVWebView::addUserScript(const QString &source)
{
    m_userScripts.append(source);
    installScripts();
}

void ZUVWebView::load(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return;
    setOwnOrigin(url); // before the engine may make its page: it gets the scripts for this origin
    m_pageReady = false; // from now on calls are for the document asked for
    if (m_engine) {
        m_engine->load(url);
        return;
    }
    // Said like any other load that never reached a server, after the caller has returned.
    QMetaObject::invokeMethod(
        this,
        [this, url] {
            emit provisionalNavigationFailed(
                url, QStringLiteral("the web engine could not be loaded: %1").arg(ZUVWebEngineModule::error()));
        },
        Qt::QueuedConnection);
}

void ZUVWebView::reload()
{
    m_pageReady = false;
    if (m_engine)
        m_engine->reload();
}

void ZUVWebView::stopLoading()
{
    if (m_engine)
        m_engine->stop();
}

QUrl ZUVWebView::url() const
{
    return m_engine ? m_engine->url() : QUrl();
}

void ZUVWebView::loadingChanged(ZUVWebEngineView::Loading state, const QUrl &url, const QString &error)
{
    switch (state) {
    case ZUVWebEngineView::Loading::Started:
        setPageReady(false);
        return;
    case ZUVWebEngineView::Loading::Finished:
        m_documentLoaded = true;
        setPageReady(true);
        emit navigationFinished(url);
        return;
    case ZUVWebEngineView::Loading::Stopped:
        // Nothing is on its way any more: the document shown stays, and is ready again if it had
        // loaded (a first load stopped leaves none that had).
        setPageReady(m_documentLoaded);
        emit navigationFailed(url, error);
        return;
    case ZUVWebEngineView::Loading::FailedBeforeAnswer:
        m_documentLoaded = false; // the engine's error page took the document's place
        emit provisionalNavigationFailed(url, error);
        return;
    }
}

void ZUVWebView::messageArrived(const QString &name, const QVariant &body)
{
    // On a later turn of the event loop, not inside the engine's delivery: a handler that runs a
    // modal window (a nested loop) there held up the engine's own work, and the window's page
    // never loaded. Queued events keep the posts in order; a view gone by then delivers nothing.
    QMetaObject::invokeMethod(
        this, [this, name, body] { emit scriptMessageReceived(name, body); }, Qt::QueuedConnection);
}

void ZUVWebView::callPageFunction(const QString &function, const QString &argument, PageCall kind)
{
    callOrHold(function, ZUVPageScript::functionCall(function, argument), kind);
}

void ZUVWebView::callPageFunction(const QString &function, qint64 argument, PageCall kind)
{
    callOrHold(function, ZUVPageScript::functionCall(function, argument), kind);
}

void ZUVWebView::callOrHold(const QString &function, const QString &script, PageCall kind)
{
    if (script.isEmpty() || m_pageReady) {
        runScript(script);
        return;
    }
    if (kind == PageCall::LatestOnly) {
        m_waitingCalls.removeIf([&function](const WaitingCall &call) { return call.function == function; });
    } else if (m_waitingCalls.size() >= kMaxWaitingCalls) {
        if (!m_droppedWaitingCall)
            qWarning().noquote() << "Web view: the page is not ready; its oldest waiting calls are dropped";
        m_droppedWaitingCall = true;
        m_waitingCalls.removeFirst();
    }
    m_waitingCalls.append(WaitingCall {function, script});
}

void ZUVWebView::setPageReady(bool ready)
{
    m_pageReady = ready;
    if (!ready)
        return;
    m_droppedWaitingCall = false;
    const QList<WaitingCall> calls = std::exchange(m_waitingCalls, {});
    for (const WaitingCall &call : calls)
        runScript(call.script);
}

void ZUVWebView::runScript(const QString &script)
{
    if (script.isEmpty()) {
        qWarning() << "Web view: not a page function name; nothing run";
        return;
    }
    if (m_engine)
        m_engine->runScript(script);
}

void ZUVWebView::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

QString ZUVWebView::chooseFile()
{
    m_choosingFile = true;
    const QPointer<ZUVWebView> self(this);
    // Qt's page asks for the files synchronously, so the dialog runs modally on the window.
    const QString chosen = m_fileChooser ? m_fileChooser(window()) : QFileDialog::getOpenFileName(window());
    if (self) {
        m_choosingFile = false;
        emit fileChooserFinished();
    }
    return chosen;
}

void ZUVWebView::removeAllWebsiteData()
{
    // Without an engine loaded no page has stored anything yet.
    if (ZUVWebEngineBackend *engine = ZUVWebEngineModule::loadedBackend())
        engine->removeAllWebsiteData();
}
