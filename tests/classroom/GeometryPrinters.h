#pragma once

#include <QRectF>

#include <ostream>

// Readable rectangles in failure messages.
inline void PrintTo(const QRectF &rect, std::ostream *out)
{
    *out << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
