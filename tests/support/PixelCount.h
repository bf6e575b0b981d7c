#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Screenshot checks: how many pixels of an area are within `tolerance` of a colour, channel by
// channel (anti-aliasing and scaling shift colours a little).
inline int pixelsNear(const QImage &image, const QRect &area, const QColor &color, int tolerance)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}
