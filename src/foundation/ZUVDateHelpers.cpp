#include "foundation/ZUVDateHelpers.h"

#include <QLocale>

namespace ZUVDate {

QString toString(const QDateTime &date, const QString &format)
{
    // The C locale keeps digits and separators fixed whatever the user's locale.
    const QString pattern = format.isEmpty() ? kDefaultFormat.toString() : format;
    return QLocale::c().toString(date.toLocalTime(), pattern);
}

QString current(const QString &format)
{
    return toString(QDateTime::currentDateTime(), format);
}

} // namespace ZUVDate
