/*
 * Builds the in-app browser's content from its generated form and holds one web view inside the
 * root view, sized to the view less the title bar height. The web view is made on its first read,
 * and making it runs didTapRefresh(), so the address stored before the view existed loads then.
 * setUrlString() and the refresh both pass through didTapRefresh(), which checks the address
 * before loading. Closing the window loads about:blank and raises the opener.
 */
#include "screens/browser/ZUVURLViewController.h"

#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/web/ZUVWebAddress.h"
#include "platform/web/ZUVWebView.h"
#include "ui_ZUVURLViewController.h"

#include <QDebug>
#include <QUrl>

ZUVURLViewController::ZUVURLViewController() = default;

ZUVURLViewController::~ZUVURLViewController() = default;

void ZUVURLViewController::loadView()
{
    auto root = std::make_unique<ZUVView>();
    m_ui = std::make_unique<Ui::ZUVURLViewController>();
    m_ui->setupUi(root.get());
    setView(std::move(root));
}

void ZUVURLViewController::viewDidLoad()
{
    toolBar()->setTitleBarHeight(kTitleBarHeight);
    toolBar()->setMarginX(kMarginX);
    toolBar()->setZuv_backgroundColor(ZUVColor::colorWithR(11, 200, 181, 1));
    ZUVBaseViewController::viewDidLoad();
    setupMakeAddSubviews();
    setupMakeLayoutSubviews();
}

void ZUVURLViewController::setupMakeAddSubviews()
{
    // Read only for its side effect: the first read makes the web view and starts the load.
    webView(); // made inside the root view
}

void ZUVURLViewController::setupMakeLayoutSubviews()
{
    const QRectF bounds = view()->bounds();
    // Example: bounds of 1280 x 800 give the web view a frame of 0, 0, 1280, 766.
    ZUVGeometry::setFrame(webView(), QRectF(0, 0, bounds.width(), bounds.height() - kTitleBarHeight));
}

ZUVWebView *ZUVURLViewController::webView()
{
    if (m_webView)
        return m_webView;
    // Reading the view loads it, and loading it reads this again: the web view may exist now.
    ZUVView *root = view();
    if (!m_webView) {
        m_webView = new ZUVWebView(root);
        // m_webView is set first, so the null check in didTapRefresh() passes and the stored
        // address is loaded now.
        didTapRefresh();
    }
    return m_webView;
}

void ZUVURLViewController::setUrlString(const QString &urlString)
{
    m_urlString = urlString;
    didTapRefresh();
}

void ZUVURLViewController::didTapRefresh()
{
    // Asked for even when no web view exists yet or the address is then refused.
    ZUVWebView::removeAllWebsiteData();
    if (!m_webView)
        return; // the page loads once the web view is made
    // The address comes from a page: only web addresses are loaded.
    const std::optional<QUrl> url = ZUVWebAddress::fromText(m_urlString);
    if (!url) {
        qWarning().noquote() << "Browser: not loading" << m_urlString.left(200)
                             << "- only http and https addresses are loaded";
        return;
    }
    m_webView->load(*url);
}

void ZUVURLViewController::didTapWindowClose(ZUVBaseWindow *window)
{
    if (window)
        window->close();
}

void ZUVURLViewController::windowWillClose()
{
    // m_webView is a QPointer: null when the view was never made or has already gone, and nothing
    // is loaded then.
    if (m_webView)
        m_webView->load(QUrl(QStringLiteral("about:blank")));
    // An opener is optional; without one, no window is brought forward.
    if (ZUVBaseWindow *opener = beforeWindow())
        opener->makeKeyAndOrderFront();
}
