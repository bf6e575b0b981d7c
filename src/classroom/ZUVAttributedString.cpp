#include "classroom/ZUVAttributedString.h"

#include <algorithm>

void ZUVAttributedString::addForegroundColor(const QColor &color, qsizetype start, qsizetype length)
{
    // A negative start is a search that found nothing, not a range reaching in from the left.
    if (start < 0 || start >= text.size() || length <= 0)
        return;
    runs.append(ColorRun {start, std::min(length, text.size() - start), color});
}
