#pragma once

#include <QColor>
#include <QString>

// Colours from hexadecimal text and from 0..255 components.
namespace ZUVColor {

// "#RRGGBB", "0xRRGGBB", "0X#RRGGBB" or six bare digits, in any case, with blanks and line breaks
// around it. Anything else (short forms, eight digits with alpha, too short) gives the clear colour.
QColor colorWithHexString(const QString &hexString, double alpha);
QColor colorWithHexString(const QString &hexString);

// Red, green and blue in 0..255, alpha in 0..1.
QColor colorWithR(double red, double green, double blue, double alpha);

// An opaque colour with each component drawn uniformly from 0..255.
QColor randomColor();

} // namespace ZUVColor
