#pragma once

#include <QDateTime>
#include <QString>

// Date texts in local time.
namespace ZUVDate {

// The format used when none is given.
inline constexpr QStringView kDefaultFormat = u"yyyy-MM-dd HH:mm:ss";

// The date in `format`, or in "yyyy-MM-dd HH:mm:ss" when the format is empty.
QString toString(const QDateTime &date, const QString &format = {});
// The current local date and time in `format`.
QString current(const QString &format = {});

} // namespace ZUVDate
