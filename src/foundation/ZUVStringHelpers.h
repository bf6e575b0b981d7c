#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

// Text measuring and a few text utilities.
namespace ZUVString {

// The size of the text laid out with the font alone, wrapped at word boundaries (and inside
// words too long for a line) to the maximum width; lines are measured from the top of the first.
// Not rounded. The empty text measures 0 x 0.
QSizeF stringSizeWithFont(const QString &text, const QFont &font, const QSizeF &maxSize);
// The width with no wrapping: the widest line of the text.
qreal stringWidthWithFont(const QString &text, const QFont &font, qreal maxHeight);
// The height of the text wrapped to the width.
qreal stringHeightWithFont(const QString &text, const QFont &font, qreal maxWidth);

// Without leading and trailing blanks and tabs; line breaks stay.
QString trim(const QString &text);

// The whole pad repeated (total - length) times before (left) or after (right) the text, when the
// text is shorter than total; otherwise the text itself.
QString stringByPaddingLeftWithString(const QString &text, const QString &pad, qint64 total);
QString stringByPaddingRightWithString(const QString &text, const QString &pad, qint64 total);

// "hh:mm:ss", hours not limited to two digits: 3725 gives "01:02:05".
QString stringWithTimeToHHmmss(qint64 seconds);

// The MD5 digest of the text's UTF-8 bytes up to the first zero byte, as 32 lowercase hex digits.
QString MD5(const QString &text);

} // namespace ZUVString
