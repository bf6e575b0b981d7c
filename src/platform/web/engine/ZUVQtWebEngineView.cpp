#include "platform/web/engine/ZUVQtWebEngineView.h"

#include "platform/web/ZUVPageScript.h"
#include "platform/web/engine/ZUVScriptBridge.h"
#include "platform/web/engine/ZUVWebPage.h"
#include "platform/web/engine/ZUVWebProfile.h"

#include <QDebug>
#include <QFile>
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

ZUVQtWebEngineView::ZUVQtWebEngineView(QWidget *parent, Listener *listener)
    : m_listener(listener)
    , m_engineView(new QWebEngineView(parent))
    , m_bridge(new ZUVScriptBridge([this] { return m_page ? m_page->url() : QUrl(); }, this))
    , m_channel(new QWebChannel(this))
{
    m_channel->registerObject(kBridgeObjectName, m_bridge);
    connect(m_bridge, &ZUVScriptBridge::messageReceived, this,
        [this](const QString &name, const QVariant &body) { m_listener->messageArrived(name, body); });
    makePage();
}

ZUVQtWebEngineView::~ZUVQtWebEngineView()
{
    ++m_navigationsAsked; // a held load is not asked for by a page that goes
    // The page goes before the profile it was made in, and before the view that shows it.
    delete m_page;
    delete m_engineView;
}

QWidget *ZUVQtWebEngineView::widget() const
{
    return m_engineView;
}

QWebEngineView *ZUVQtWebEngineView::engineView() const
{
    return m_engineView;
}

void ZUVQtWebEngineView::makePage()
{
    ZUVWebProfile *profiles = ZUVWebProfile::sharedInstance();
    std::shared_ptr<QWebEngineProfile> profile = profiles->currentProfile();
    if (m_page && m_profile == profile)
        return;

    auto *page = new ZUVWebPage(profile.get(), this);
    page->setFileChooser([this] { return m_listener->chooseFile(); });
    page->setWebChannel(m_channel, kBridgeWorld);
    // A page without a renderer answers nothing: a load held for its answer is asked for now.
    connect(
        page, &QWebEnginePage::renderProcessTerminated, this,
        [this, page] {
            if (page == m_page)
                askHeldNavigation();
        },
        Qt::QueuedConnection);
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo &info) {
        if (page != m_page || m_holdingNavigation || m_replacedReportMarkers > 0)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            m_listener->loadingChanged(Loading::Started, info.url(), {});
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_listener->loadingChanged(Loading::Finished, info.url(), {});
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            m_listener->loadingChanged(Loading::Stopped, info.url(), info.errorString());
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // An HTTP error status still brought a page from the server, as WebKit counts it.
            m_listener->loadingChanged(info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                    ? Loading::Finished
                    : Loading::FailedBeforeAnswer,
                info.url(), info.errorString());
            return;
        }
    });

    ZUVWebPage *old = m_page;
    m_page = page;
    m_engineView->setPage(page);
    delete old;
    m_profile = std::move(profile); // after the old page is gone
    installScripts();
}

void ZUVQtWebEngineView::setScripts(
    const QString &ownOrigin, const QStringList &handlerNames, const QStringList &userScripts)
{
    m_ownOrigin = ownOrigin;
    m_handlerNames = handlerNames;
    m_userScripts = userScripts;
    m_bridge->setOwnOrigin(ownOrigin);
    for (const QString &name : handlerNames)
        m_bridge->addHandlerName(name);
    installScripts();
}

void ZUVQtWebEngineView::installScripts()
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

void ZUVQtWebEngineView::keepCookiesTo(const QString &origin)
{
    ZUVWebProfile::sharedInstance()->keepCookiesTo(origin);
}

void ZUVQtWebEngineView::load(const QUrl &url)
{
    if (!m_hasLoaded)
        makePage();
    m_hasLoaded = true;
    navigate([this, url] {
        ZUVWebProfile::sharedInstance()->noteLoad(m_profile.get());
        m_page->load(url);
    });
}

void ZUVQtWebEngineView::reload()
{
    navigate([this] {
        ZUVWebProfile::sharedInstance()->noteLoad(m_profile.get());
        m_page->triggerAction(QWebEnginePage::Reload);
    });
}

void ZUVQtWebEngineView::navigate(std::function<void()> navigation)
{
    // Qt WebEngine 6.4 keeps one loading state per page: a load asked for while another navigation
    // is on its way reports no start, and the page's late end of that navigation is at times
    // reported in its place, with the new address, after which the new document arrives unreported.
    // Neither stopping from the engine's side (the page's end still comes late) nor asking again
    // after such an end (a load past being replaced brings a second document of the same address
    // after the one reported finished) mends that. So the page stops what is on its way itself, and
    // the load is asked for once the page has answered: it then reports its own start and end. The
    // reports held meanwhile, or queued before the load was asked for, are of what it replaced. A
    // busy page answers once free (a load asked before then is ended by the page's late end of its
    // navigation, without its document); a page whose renderer ends never does, the load is asked then.
    ++m_navigationsAsked;
    const bool wasHolding = std::exchange(m_holdingNavigation, m_page->isLoading());
    if (!m_holdingNavigation) {
        m_heldNavigation = {};
        askNow(std::move(navigation), wasHolding);
        return;
    }
    m_heldNavigation = std::move(navigation);
    m_page->runJavaScript(
        QStringLiteral("window.stop()"), kBridgeWorld, [this, asked = m_navigationsAsked](const QVariant &) {
            if (asked == m_navigationsAsked) // the client asked for nothing newer, and the view stays
                askHeldNavigation();
        });
}

void ZUVQtWebEngineView::askHeldNavigation()
{
    if (!std::exchange(m_holdingNavigation, false))
        return;
    if (m_page->isLoading()) // what the page cannot stop: the engine's own load
        m_page->triggerAction(QWebEnginePage::Stop);
    askNow(std::exchange(m_heldNavigation, {}), true);
}

void ZUVQtWebEngineView::askNow(const std::function<void()> &navigation, bool afterReplacedReports)
{
    if (afterReplacedReports) {
        ++m_replacedReportMarkers;
        QMetaObject::invokeMethod(
            this, [this] { --m_replacedReportMarkers; }, Qt::QueuedConnection);
    }
    navigation();
}

void ZUVQtWebEngineView::stop()
{
    ++m_navigationsAsked; // a held load is not asked for
    const bool wasHolding = std::exchange(m_holdingNavigation, false);
    m_heldNavigation = {};
    if (wasHolding && !m_page->isLoading()) {
        // The page stopped by itself, reported while the load was held: said here instead.
        QMetaObject::invokeMethod(
            this,
            [this, url = m_page->url()] {
                m_listener->loadingChanged(Loading::Stopped, url, QStringLiteral("net::ERR_ABORTED"));
            },
            Qt::QueuedConnection);
    }
    m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl ZUVQtWebEngineView::url() const
{
    return m_page->url();
}

void ZUVQtWebEngineView::runScript(const QString &script)
{
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}
