#include "platform/web/ZUVWebView.h"

#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVScriptBridge.h"
#include "platform/web/ZUVWebAddress.h"
#include "platform/web/ZUVWebPage.h"
#include "platform/web/ZUVWebProfile.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <utility>

namespace {

const QString kBridgeObjectName = QStringLiteral("zuvScriptBridge");
const QString kMessageEventType = QStringLiteral("zuvscriptmessage");
const QString kScriptNamePrefix = QStringLiteral("zuv-");

// The bridge's own world: the page's scripts cannot reach the channel there.
constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

QString webChannelLibrary()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "Web view: qwebchannel.js is missing from Qt's resources; page messages will not arrive";
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

QWebEngineScript documentCreationScript(const QString &name, const QString &source, quint32 world)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(true);
    return script;
}

} // namespace

ZUVWebView::ZUVWebView(QWidget *parent)
    : QWidget(parent)
    , m_engineView(new QWebEngineView(this))
    , m_bridge(new ZUVScriptBridge([this] { return m_page ? m_page->url() : QUrl(); }, this))
    , m_channel(new QWebChannel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_engineView);
    m_channel->registerObject(kBridgeObjectName, m_bridge);
    connect(m_bridge, &ZUVScriptBridge::messageReceived, this, &ZUVWebView::scriptMessageReceived);
    makePage();
}

ZUVWebView::~ZUVWebView()
{
    // The page goes before the profile it was made in.
    delete m_page;
}

void ZUVWebView::makePage()
{
    ZUVWebProfile *profiles = ZUVWebProfile::sharedInstance();
    std::shared_ptr<QWebEngineProfile> profile = profiles->currentProfile();
    if (m_page && m_profile == profile)
        return;

    auto *page = new ZUVWebPage(profile.get(), this);
    page->setFileChooser([this] { return chooseFile(); });
    page->setWebChannel(m_channel, kBridgeWorld);
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo &info) {
        if (page != m_page)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            setPageReady(false);
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            setPageReady(true);
            emit navigationFinished(info.url());
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            emit navigationFailed(info.url(), info.errorString());
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // An HTTP error status still brought a page from the server, as WebKit counts it.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                setPageReady(true);
                emit navigationFinished(info.url());
            } else {
                emit provisionalNavigationFailed(info.url(), info.errorString());
            }
            return;
        }
    });

    ZUVWebPage *old = m_page;
    m_page = page;
    m_pageReady = false; // a new page has no document of its own yet
    m_engineView->setPage(page);
    delete old;
    m_profile = std::move(profile); // after the old page is gone
    installScripts();
}

void ZUVWebView::installScripts()
{
    if (!m_page)
        return;
    QWebEngineScriptCollection &scripts = m_page->scripts();
    scripts.clear();
    // Nothing for documents without an origin of their own (about:blank as a placeholder).
    if (m_ownOrigin.isEmpty())
        return;
    const auto add = [&](const QString &name, const QString &source, quint32 world, bool subFrames = true) {
        QWebEngineScript script =
            documentCreationScript(kScriptNamePrefix + name, ZUVPageScript::forOriginOnly(m_ownOrigin, source), world);
        script.setRunsOnSubFrames(subFrames);
        scripts.insert(script);
    };
    // In insertion order: the bridge first, so the handlers exist before any other script runs.
    add(QStringLiteral("webchannel"), webChannelLibrary(), kBridgeWorld, false); // the transport is the main frame's
    add(QStringLiteral("forwarder"),
        ZUVPageScript::channelForwarderScript(kMessageEventType, kBridgeObjectName, m_ownOrigin), kBridgeWorld);
    add(QStringLiteral("handlers"), ZUVPageScript::messageHandlersScript(m_handlerNames, kMessageEventType),
        QWebEngineScript::MainWorld);
    for (qsizetype i = 0; i < m_userScripts.size(); ++i)
        add(QStringLiteral("user-%1").arg(i), m_userScripts.at(i), QWebEngineScript::MainWorld);
}

void ZUVWebView::setOwnOrigin(const QUrl &url)
{
    const QString origin = ZUVWebAddress::origin(url);
    // The session's cookies stay with this origin on its host.
    if (!origin.isEmpty() && !m_userScripts.isEmpty())
        ZUVWebProfile::sharedInstance()->keepCookiesTo(origin);
    if (origin == m_ownOrigin)
        return;
    m_ownOrigin = origin;
    m_bridge->setOwnOrigin(origin);
    installScripts();
}

void ZUVWebView::addScriptMessageHandler(const QString &name)
{
    if (name.isEmpty() || m_handlerNames.contains(name))
        return;
    m_handlerNames.append(name);
    m_bridge->addHandlerName(name);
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
    setOwnOrigin(url); // before the page may be made: it gets the scripts for this origin
    // A view that has not loaded yet moves to the profile in use now, so a removal of website data
    // requested after the view was made still comes before its first page.
    if (!m_hasLoaded)
        makePage();
    m_hasLoaded = true;
    ZUVWebProfile::sharedInstance()->noteLoad(m_profile.get());
    m_pageReady = false; // from now on calls are for the document asked for
    m_page->load(url);
}

void ZUVWebView::reload()
{
    ZUVWebProfile::sharedInstance()->noteLoad(m_profile.get());
    m_pageReady = false;
    m_page->triggerAction(QWebEnginePage::Reload);
}

void ZUVWebView::stopLoading()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl ZUVWebView::url() const
{
    return m_page->url();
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
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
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
    ZUVWebProfile::sharedInstance()->removeAllWebsiteData();
}
