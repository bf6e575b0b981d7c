/*
 * Implements line bounding and a console message handler. The handler bounds each line, then
 * passes it to the handler installed before it, or prints it to stderr when there was none.
 */
#include "foundation/ZUVLogLine.h"

#include <QAtomicPointer>

#include <cstdio>
#include <type_traits>

namespace ZUVLogLine {
namespace {

QAtomicPointer<std::remove_pointer_t<QtMessageHandler>> s_next;

void boundedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = bounded(message);
    if (const QtMessageHandler next = s_next.loadAcquire()) {
        next(type, context, line);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, line)));
}

} // namespace

QString cutMarker(qsizetype leftOut)
{
    return QStringLiteral(" …[%1 characters left out]").arg(leftOut);
}

QString bounded(const QString &line, qsizetype maxChars)
{
    return boundedFromStart(line, line.size(), maxChars);
}

QString boundedFromStart(QStringView start, qsizetype fullSize, qsizetype maxChars)
{
    if (fullSize <= maxChars)
        return start.left(fullSize).toString();
    // The marker's length depends on the count it reports: shrink until both fit.
    qsizetype kept = maxChars;
    // Worked case with the 16384 default and 20000 characters: the marker for 3616 left out is 28
    // long, so kept drops to 16356. The marker for 3644 is still 28 long, so the loop stops, and
    // 16356 + 28 = 16384.
    for (;;) {
        const qsizetype room = qMax<qsizetype>(maxChars - cutMarker(fullSize - kept).size(), 0);
        if (kept <= room)
            break;
        kept = room;
    }
    if (kept > 0 && start.at(kept - 1).isHighSurrogate())
        --kept;
    return start.left(kept).toString() + cutMarker(fullSize - kept);
}

QtMessageHandler boundConsoleLines()
{
    const QtMessageHandler previous = qInstallMessageHandler(&boundedHandler);
    // A second call gets back boundedHandler itself; storing that as next would make the handler
    // call itself without end.
    if (previous != &boundedHandler)
        s_next.storeRelease(previous);
    return previous;
}

} // namespace ZUVLogLine
