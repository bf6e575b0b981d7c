#pragma once

#include <QString>
#include <QtGlobal>

// Bounds every line the client writes to the daily log or the console, so that no peer (an
// oversized answer, a long name) can grow the log without limit: a longer line keeps its start
// and ends with a marker saying how much was left out.
namespace ZUVLogLine {

// Far above any line the client writes about an ordinary answer (those are a few KiB).
inline constexpr qsizetype kMaxChars = 16 * 1024;

// " …[N characters left out]"
QString cutMarker(qsizetype leftOut);
// The line itself when it fits in `maxChars`; otherwise its start and the marker, together
// exactly `maxChars` long (never splitting a surrogate pair).
QString bounded(const QString &line, qsizetype maxChars = kMaxChars);
// The same for a text of `fullSize` characters of which `start` holds at least the first
// `maxChars` (or all): writers that stop early need not build the whole text.
QString boundedFromStart(QStringView start, qsizetype fullSize, qsizetype maxChars = kMaxChars);

// Routes every console line through `bounded` before the handler installed so far prints it.
// Returns that handler, so a caller can put it back.
QtMessageHandler boundConsoleLines();

} // namespace ZUVLogLine
