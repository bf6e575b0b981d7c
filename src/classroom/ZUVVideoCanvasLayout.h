#pragma once

#include <QRectF>
#include <QSizeF>

// Where the parts of a video tile go, in y-up coordinates. Plain arithmetic on the tile's size
// and two text measurements, unrounded, so the numbers can be checked without a screen.
struct ZUVVideoCanvasLayout
{
    static constexpr double kVideoInset = 5;
    static constexpr double kAspectRatio = 1.7777777777777777; // 16:9
    static constexpr double kBadgeInset = 12;
    static constexpr double kBadgeSize = 30;
    static constexpr double kGap = 10;
    // The name pill ends this far past the name label.
    static constexpr double kPillPadding = 5;

    // In the tile: the video area, shared by the video container, the tools overlay and the
    // placeholder.
    QRectF videoArea;
    // In the video container.
    QRectF content;
    // In the tools overlay.
    QRectF brushImage;
    QRectF blur;
    QRectF microphoneButton;
    QRectF voiceImage;
    // In the name pill.
    QRectF networkImage;
    QRectF nameLabel;

    // lineHeight: one line of the name label's font; nameWidth: the name on one line in it.
    static ZUVVideoCanvasLayout make(const QSizeF &tileSize, double lineHeight, double nameWidth);

    // The name label sized to the name, and the pill grown or shrunk to end just past it.
    struct NameFit
    {
        QRectF nameLabel;
        QRectF blur;
    };
    static NameFit fitName(const QRectF &nameLabel, const QRectF &blur, double nameWidth);
};
