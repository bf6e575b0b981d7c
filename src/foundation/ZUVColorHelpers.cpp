#include "foundation/ZUVColorHelpers.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Reads the leading hexadecimal digits of a pair after any leading blanks, as a number scanner
// does: "1G" reads 1. A pair that starts with no digit reads 0.
int scanHexPair(QStringView pair)
{
    qsizetype i = 0;
    while (i < pair.size() && pair.at(i).isSpace())
        ++i;
    int value = 0;
    for (; i < pair.size() && isHexDigit(pair.at(i)); ++i)
        value = value * 16 + QStringView(pair.mid(i, 1)).toInt(nullptr, 16);
    return value;
}

// Qt keeps alpha within 0..1; a value outside would make the colour invalid.
float clampedAlpha(double alpha)
{
    return static_cast<float>(std::clamp(alpha, 0.0, 1.0));
}

} // namespace

namespace ZUVColor {

QColor colorWithHexString(const QString &hexString, double alpha)
{
    const QColor clear(0, 0, 0, 0);
    QString digits = hexString.trimmed().toUpper();
    if (digits.size() < 6)
        return clear;
    if (digits.startsWith(QLatin1String("0X")))
        digits.remove(0, 2);
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    if (digits.size() != 6)
        return clear;
    const QStringView view(digits);
    const float red = static_cast<float>(scanHexPair(view.mid(0, 2))) / 255.0f;
    const float green = static_cast<float>(scanHexPair(view.mid(2, 2))) / 255.0f;
    const float blue = static_cast<float>(scanHexPair(view.mid(4, 2))) / 255.0f;
    return QColor::fromRgbF(red, green, blue, clampedAlpha(alpha));
}

QColor colorWithHexString(const QString &hexString)
{
    return colorWithHexString(hexString, 1.0);
}

QColor colorWithR(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
        static_cast<float>(blue / 255.0), clampedAlpha(alpha));
}

QColor randomColor()
{
    QRandomGenerator *random = QRandomGenerator::global();
    const auto component = [random] { return static_cast<double>(random->bounded(256)); };
    const double red = component();
    const double green = component();
    const double blue = component();
    return colorWithR(red, green, blue, 1.0);
}

} // namespace ZUVColor
