/*
 * Finds image assets in the Qt resource tree under :/images/ by bare name, trying .svg, .png and
 * .gif in that order. It loads them as pixmaps, icons or movies and warns when no file exists.
 */
#include "platform/images/ZUVImages.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

namespace {

QString resourcePath(const QString &name, QLatin1StringView suffix)
{
    return QStringLiteral(":/images/") + name + suffix;
}

void reportMissing(const QString &name)
{
    qWarning() << "No image asset named" << name;
}

} // namespace

QString ZUVImages::path(const QString &name)
{
    // An empty name gives an empty path without a warning here; pixmap() and icon() still warn.
    if (name.isEmpty())
        return {};
    for (QLatin1StringView suffix : {QLatin1StringView(".svg"), QLatin1StringView(".png"), QLatin1StringView(".gif")}) {
        const QString candidate = resourcePath(name, suffix);
        if (QFile::exists(candidate))
            return candidate;
    }
    return {};
}

QPixmap ZUVImages::pixmap(const QString &name)
{
    const QString found = path(name);
    if (found.isEmpty()) {
        reportMissing(name);
        return {};
    }
    return QPixmap(found);
}

QIcon ZUVImages::icon(const QString &name)
{
    const QString found = path(name);
    if (found.isEmpty()) {
        reportMissing(name);
        return {};
    }
    return QIcon(found);
}

std::unique_ptr<QMovie> ZUVImages::movie(const QString &name)
{
    const QString animated = resourcePath(name, QLatin1StringView(".gif"));
    // Only a .gif gives a movie; a name that exists only as .svg or .png returns null with no
    // warning.
    if (name.isEmpty() || !QFile::exists(animated)) {
        // A still image under that name is not an error: the caller shows it as a pixmap.
        if (path(name).isEmpty())
            reportMissing(name);
        return nullptr;
    }
    return std::make_unique<QMovie>(animated);
}
