#pragma once

#include "support/PageEvaluation.h"

#include "platform/web/ZUVWebView.h"

#include <QDeadlineTimer>
#include <QPoint>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <functional>

// The student's click on a page's file input, in tests that answer its chooser.
namespace FileInputClick {

// How long a click may take to reach the input before it is sent again.
constexpr int kClickRetryMs = 2000;

// Clicks the middle of the page's file input `inputId` like a student until `chooserOpened`
// holds; whether it did in the time. The engine can drop a click on its way into a page just
// loaded (its renderer takes no clicks while it still holds back drawing the new document), so a
// click that has not reached the input within a while is sent again, at the input's place then.
// The input opens its chooser for the first click that reaches it only: however many clicks it
// took, the chooser opens once.
inline bool clickUntilChooserOpens(
    ZUVWebView *page, const QString &inputId, const std::function<bool()> &chooserOpened, int timeoutMs = 20000)
{
    const QString input = QStringLiteral("document.getElementById('%1')").arg(inputId);
    // Counts the clicks that reach the input from now on; all but the first are cancelled.
    const QVariant guarded = PageEvaluation::evaluate(page,
        QStringLiteral(
            "(function (input) { if (!input) return false; input.zuvClicks = 0;"
            " if (!input.zuvClickGuard) { input.zuvClickGuard = true;"
            " input.addEventListener('click', function (e) { if (++input.zuvClicks > 1) e.preventDefault(); }); }"
            " return true; })(%1)")
            .arg(input));
    if (!guarded.toBool()) {
        ADD_FAILURE() << "the page has no file input " << inputId.toStdString();
        return false;
    }
    // Where the input is now, and how many clicks reached it.
    const QString state =
        QStringLiteral("(function (input) { var r = input.getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2, input.zuvClicks]; })(%1)")
            .arg(input);
    const QDeadlineTimer deadline(timeoutMs);
    while (!chooserOpened() && !deadline.hasExpired()) {
        const QVariantList now = PageEvaluation::evaluate(page, state).toList();
        if (now.size() != 3)
            return chooserOpened();
        if (now.at(2).toInt() > 0) // the chooser is on its way
            return PageEvaluation::waitUntil(chooserOpened, int(deadline.remainingTime()));
        QTest::mouseClick(page->engineView()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
            QPoint(now.at(0).toInt(), now.at(1).toInt()));
        PageEvaluation::waitUntil(chooserOpened, int(std::min<qint64>(deadline.remainingTime(), kClickRetryMs)));
    }
    return chooserOpened();
}

} // namespace FileInputClick
