/*
 * Measures text with QFontMetricsF and provides a few small text helpers. The width and height
 * helpers both go through stringSizeWithFont and pass an unbounded value for the side they leave
 * free, which is then clamped to the layout limit. Both padding helpers go through repeated, and
 * the time formatter pads each field with the left-padding helper.
 */
#include "foundation/ZUVStringHelpers.h"

#include <QCryptographicHash>
#include <QFontMetricsF>

#include <algorithm>
#include <limits>

namespace {

// The widest layout Qt's fixed-point text engine handles; wider maximum sizes mean "unbounded".
constexpr qreal kLayoutLimit = 1.0e7;
// Stands for the free side of a measurement; anything above kLayoutLimit is clamped down to it, so
// this only has to be larger.
constexpr qreal kUnbounded = std::numeric_limits<float>::max();

bool isBlank(QChar c)
{
    // Matches the tab and Unicode space separators (the plain, no-break and ideographic spaces); a
    // line feed is a control character, so it is never trimmed.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString repeated(const QString &pad, qint64 times)
{
    return times > 0 ? pad.repeated(times) : QString();
}

} // namespace

namespace ZUVString {

QSizeF stringSizeWithFont(const QString &text, const QFont &font, const QSizeF &maxSize)
{
    if (text.isEmpty())
        return QSizeF(0, 0);
    // A negative width becomes 0, and anything wider than the limit becomes the limit; the height
    // of the layout box is always the limit.
    const qreal width = std::clamp<qreal>(maxSize.width(), 0, kLayoutLimit);
    const QRectF bounds = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, width, kLayoutLimit), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return bounds.size();
}

qreal stringWidthWithFont(const QString &text, const QFont &font, qreal maxHeight)
{
    return stringSizeWithFont(text, font, QSizeF(kUnbounded, maxHeight)).width();
}

qreal stringHeightWithFont(const QString &text, const QFont &font, qreal maxWidth)
{
    return stringSizeWithFont(text, font, QSizeF(maxWidth, kUnbounded)).height();
}

QString trim(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString stringByPaddingLeftWithString(const QString &text, const QString &pad, qint64 total)
{
    return repeated(pad, total - text.size()) + text;
}

QString stringByPaddingRightWithString(const QString &text, const QString &pad, qint64 total)
{
    return text + repeated(pad, total - text.size());
}

QString stringWithTimeToHHmmss(qint64 seconds)
{
    const qint64 s = seconds % 60;
    qint64 m = seconds / 60;
    qint64 h = 0;
    // Hours appear only from 3600 seconds on: 3725 gives s = 5 and m = 62 > 59, so h = 1 and m =
    // 62 % 60 = 2.
    if (m > 59) {
        h = seconds / 3600;
        m = (seconds / 60) % 60;
    }
    const auto twoDigits = [](qint64 value) {
        return stringByPaddingLeftWithString(QString::number(value), QStringLiteral("0"), 2);
    };
    return QStringLiteral("%1:%2:%3").arg(twoDigits(h), twoDigits(m), twoDigits(s));
}

QString MD5(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace ZUVString
