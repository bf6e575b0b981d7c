#pragma once

#include <QIcon>
#include <QMovie>
#include <QPixmap>
#include <QString>

#include <memory>

// The application's images, looked up by asset name in the compiled-in resources
// (":/images/<name>.svg", then ".png", then ".gif"). A name with no asset gives a null image and
// one console line, so a missing file shows up in the log instead of as a silent blank.
class ZUVImages final
{
public:
    ZUVImages() = delete;

    // The resource path of the asset, or the empty text when there is none.
    static QString path(const QString &name);

    static QPixmap pixmap(const QString &name);
    // Scales with the display: an SVG asset is drawn afresh at each size asked for.
    static QIcon icon(const QString &name);
    // A player for an animated (.gif) asset, not yet started; null when the name has no
    // animated asset.
    static std::unique_ptr<QMovie> movie(const QString &name);
};
