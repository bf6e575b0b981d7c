#include "classroom/ZUVAttributedString.h"

#include <algorithm>

void ZUVAttributedString::addForegroundColor(const QColor &color, qsizetype start, qsizetype length)
{
    const qsizetype begin = std::clamp<qsizetype>(start, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), begin, text.size());
    if (end > begin)
        runs.append(ColorRun {begin, end - begin, color});
}
