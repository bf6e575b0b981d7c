#include "platform/web/ZUVWebEngineModule.h"
#include "platform/web/ZUVWebView.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// This program has no web engine built in and no engine module beside it, as a client installed
// without its module would be: web views come up empty and say so, and nothing breaks.
TEST(WebViewWithoutEngine, EveryLoadFailsLikeAnUnreachablePageAndNothingElseBreaks)
{
    ZUVWebView view;
    EXPECT_EQ(ZUVWebEngineModule::loadedBackend(), nullptr);
    EXPECT_FALSE(ZUVWebEngineModule::error().isEmpty()) << "why the engine is missing is kept";
    EXPECT_EQ(view.engineView(), nullptr);

    QSignalSpy failed(&view, &ZUVWebView::provisionalNavigationFailed);
    QSignalSpy finished(&view, &ZUVWebView::navigationFinished);
    view.addScriptMessageHandler(QStringLiteral("Handler"));
    view.addUserScript(QStringLiteral("var a = 1;"));
    const QUrl page(QStringLiteral("http://127.0.0.1:9/pages/home.html"));
    view.load(page);
    EXPECT_TRUE(failed.isEmpty()) << "said after the caller has returned, as the engine would";
    ASSERT_TRUE(failed.wait(20000)) << "waited for the load to fail";
    EXPECT_EQ(failed.first().at(0).toUrl(), page);
    EXPECT_TRUE(failed.first().at(1).toString().startsWith(QStringLiteral("the web engine could not be loaded: ")))
        << failed.first().at(1).toString().toStdString();
    EXPECT_TRUE(finished.isEmpty());

    // Calls wait for a document that never comes; the rest does nothing.
    view.callPageFunction(QStringLiteral("controlPage"), 3);
    view.reload();
    view.stopLoading();
    EXPECT_FALSE(view.isPageReady());
    EXPECT_TRUE(view.url().isEmpty());
    ZUVWebView::removeAllWebsiteData();
}

} // namespace
