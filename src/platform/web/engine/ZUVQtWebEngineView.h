#pragma once

#include "platform/web/ZUVWebEngineBackend.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;
class ZUVScriptBridge;
class ZUVWebPage;

// One web view's page on Qt WebEngine: the engine view, the page in the shared profile
// (ZUVWebProfile), the web channel to the page's bridge script and the scripts installed for the
// view's own origin. A view that has not loaded yet moves to the profile in use when it loads, so
// a removal of website data requested after it was made still comes before its first page.
class ZUVQtWebEngineView : public QObject, public ZUVWebEngineView
{
public:
    ZUVQtWebEngineView(QWidget *parent, Listener *listener);
    ~ZUVQtWebEngineView() override;

    QWidget *widget() const override;
    QWebEngineView *engineView() const override;
    void setScripts(const QString &ownOrigin, const QStringList &handlerNames, const QStringList &userScripts) override;
    void keepCookiesTo(const QString &origin) override;
    void load(const QUrl &url) override;
    void reload() override;
    void stop() override;
    QUrl url() const override;
    void runScript(const QString &script) override;

private:
    void makePage();
    void installScripts();
    void navigate(std::function<void()> navigation);
    void askHeldNavigation();
    void askNow(const std::function<void()> &navigation, bool afterReplacedReports);

    Listener *m_listener;
    QPointer<QWebEngineView> m_engineView; // a child of the parent given
    ZUVScriptBridge *m_bridge = nullptr; // child
    QWebChannel *m_channel = nullptr; // child
    // The page is a child of this object and goes before the profile it lives in.
    std::shared_ptr<QWebEngineProfile> m_profile;
    QPointer<ZUVWebPage> m_page;
    bool m_hasLoaded = false;
    quint64 m_navigationsAsked = 0; // loads, reloads and stops the client asked for
    // The page's loading reports are of navigations the client's load replaces (see navigate()):
    // while that load is held, and until the markers posted as it is asked for have run.
    bool m_holdingNavigation = false;
    std::function<void()> m_heldNavigation; // asked for as the page answers, or its renderer ends
    int m_replacedReportMarkers = 0;
    QString m_ownOrigin;
    QStringList m_handlerNames;
    QStringList m_userScripts;
};
