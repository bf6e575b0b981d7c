#pragma once

#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebView.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Waiting for and reading the state of a real page in a test.
namespace PageEvaluation {

using ::waitUntil;

// The value of `script` in the page's main frame, read back as JSON-compatible data.
inline QVariant evaluate(ZUVWebView *view, const QString &script)
{
    // Shared with the callback, which may still come after a time-out.
    auto answer = std::make_shared<std::optional<QVariant>>();
    view->engineView()->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    // A page still loading on a busy machine answers late.
    if (!waitUntil([&] { return answer->has_value(); }, 30000))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return answer->value_or(QVariant());
}

// The page follows a link to `url`, as after the student's click.
inline void followLink(ZUVWebView *view, const QUrl &url)
{
    evaluate(view,
        QStringLiteral("var link = document.createElement('a'); link.href = %1;"
                       " document.body.appendChild(link); link.click(); true")
            .arg(ZUVPageScript::stringLiteral(url.toString())));
}

} // namespace PageEvaluation
