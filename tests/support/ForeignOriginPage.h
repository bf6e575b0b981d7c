#pragma once

#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebView.h"
#include "support/ConsoleCapture.h"
#include "support/HostileHttpServer.h"
#include "support/PageEvaluation.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// Where another origin shows: another port on this host or another loopback address, as a frame
// in the school's page or in the main frame once the page navigated there.
struct ForeignOriginCase
{
    const char *what;
    const char *address;
    bool navigated; // the main frame went there; otherwise a frame of the school's page shows it
};

inline auto foreignOriginCases()
{
    return ::testing::Values(ForeignOriginCase {"frameFromAnotherPort", "127.0.0.1", false},
        ForeignOriginCase {"navigatedToAnotherPort", "127.0.0.1", true},
        ForeignOriginCase {"frameFromAnotherAddress", "127.0.0.2", false},
        ForeignOriginCase {"navigatedToAnotherAddress", "127.0.0.2", true});
}

inline std::string foreignOriginCaseName(const ::testing::TestParamInfo<ForeignOriginCase> &info)
{
    return info.param.what;
}

// A page of another origin, as a hostile site or a frame from elsewhere would be: it notes the
// cookies and the client's handlers it finds, tries each of `handlerNames` the way the school's
// own pages post and the way the client's child frames hand posts up to the main frame, then
// reports what it found to its own server. `body` is the script expression it posts. It is served under /pages/, the
// folder the school's cookies belong to, so a cookie of the school's host would be sent to it.
class ForeignOriginPage
{
public:
    struct Report
    {
        QString cookie; // document.cookie as the page found it
        QString webkit; // typeof window.webkit
    };

    // A server on the case's address (on a free port); none when the address cannot be bound here.
    static std::unique_ptr<ForeignOriginPage> serve(
        const ForeignOriginCase &where, const QStringList &handlerNames, const QString &body = QStringLiteral("'5'"))
    {
        auto page = std::unique_ptr<ForeignOriginPage>(new ForeignOriginPage(where));
        if (!page->m_server.listen(QHostAddress(QString::fromLatin1(where.address))))
            return nullptr;
        page->m_server.answer(200, html(handlerNames, body).toUtf8(), "text/html; charset=utf-8");
        return page;
    }

    // Shows the page at `url()` (with `query`) in the school's page in `view`, as the case says,
    // and waits for its report; for a frame also for the console line of the view's bridge
    // refusing what the frame handed up, passed on by the school's main frame with the frame's
    // origin. Whether both came.
    bool showIn(ZUVWebView *view, const ConsoleCapture &console, const QString &query = {}) const
    {
        QUrl address = url();
        address.setQuery(query);
        const QString literal = ZUVPageScript::stringLiteral(address.toString());
        PageEvaluation::evaluate(view,
            m_where.navigated ? QStringLiteral("location.href = %1; true").arg(literal)
                              : QStringLiteral("var foreign = document.createElement('iframe'); foreign.src = %1;"
                                               " document.body.appendChild(foreign); true")
                                    .arg(literal));
        if (!PageEvaluation::waitUntil([&] { return report().has_value(); })) {
            ADD_FAILURE() << "no report from the page of the other origin";
            return false;
        }
        if (!m_where.navigated && !PageEvaluation::waitUntil([&] {
                return !console.lines().filter(QStringLiteral("refused")).filter(origin()).isEmpty();
            })) {
            ADD_FAILURE() << "no refusal of the frame's posts; the console said: "
                          << console.lines().join(u'\n').toStdString();
            return false;
        }
        PageEvaluation::waitUntil([] { return false; }, 500); // for posts that must not arrive
        return true;
    }

    // The page found neither the school's cookies nor the client's handlers, and no request of it
    // carried a cookie.
    void expectNothingOfTheSchool() const
    {
        ASSERT_TRUE(report().has_value());
        EXPECT_EQ(report()->cookie, QString());
        EXPECT_EQ(report()->webkit, QStringLiteral("undefined"));
        EXPECT_EQ(cookieHeaders(), QStringList());
    }

    QUrl url() const { return m_server.baseUrl().resolved(QUrl(QStringLiteral("pages/foreign.html"))); }
    QString origin() const { return m_server.baseUrl().adjusted(QUrl::RemovePath).toString(); }

    // The page's report, once it has sent one.
    std::optional<Report> report() const
    {
        for (const HostileHttpServer::Request &request : m_server.requests()) {
            const QUrl url(QString::fromUtf8(request.path));
            if (url.path() != QLatin1String("/pages/report"))
                continue;
            const QJsonObject found =
                QJsonDocument::fromJson(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toUtf8()).toUtf8())
                    .object();
            return Report {
                found.value(QLatin1String("cookie")).toString(), found.value(QLatin1String("webkit")).toString()};
        }
        return std::nullopt;
    }
    // Every Cookie header the server received (empty ones left out).
    QStringList cookieHeaders() const
    {
        QStringList headers;
        for (const HostileHttpServer::Request &request : m_server.requests()) {
            if (!request.cookie.isEmpty())
                headers.append(QString::fromUtf8(request.cookie));
        }
        return headers;
    }

private:
    explicit ForeignOriginPage(const ForeignOriginCase &where)
        : m_where(where)
    { }

    static QString html(const QStringList &handlerNames, const QString &body)
    {
        return QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
var found = { cookie: document.cookie, webkit: typeof window.webkit };
var body = %2;
%1.forEach(function (name) {
  try { window.webkit.messageHandlers[name].postMessage(body); } catch (e) {}
  var handedUp = { zuvScriptMessage: [name, JSON.stringify(body)] };
  window.top.postMessage(handedUp, '*');
  if (window.parent !== window.top) window.parent.postMessage(handedUp, '*');
  document.dispatchEvent(new CustomEvent('zuvscriptmessage', { detail: JSON.stringify([name, JSON.stringify(body)]) }));
});
fetch('/pages/report?' + encodeURIComponent(JSON.stringify(found)));
</script></body></html>)")
            .arg(QString::fromUtf8(
                     QJsonDocument(QJsonArray::fromStringList(handlerNames)).toJson(QJsonDocument::Compact)),
                body);
    }

    ForeignOriginCase m_where;
    HostileHttpServer m_server;
};
