#pragma once

#include <QRectF>
#include <QSizeF>

// The frames of the home screen, in y-up points, from the content size and the tool bar's height.
namespace ZUVHomePageLayout {

inline constexpr QSizeF kPopoverSize {104, 84};
inline constexpr double kPopoverRightMargin = 6;
inline constexpr double kPromptSide = 8;
inline constexpr double kPromptRightMargin = 11;
inline constexpr double kPromptTopMargin = 6;

// The page's area: everything under the tool bar.
QRectF webContainerFrame(const QSizeF &contentSize, double titleBarHeight);
// The cover behind the drop-down: the whole content, tool bar included.
QRectF coverFrame(const QSizeF &contentSize);
// The drop-down inside the cover: its top edge on the tool bar's lower edge, 6 points from the right.
QRectF popoverFrame(const QSizeF &contentSize, double titleBarHeight);
// A prompt mark on a tool-bar button whose normal image has this size: 11 points from its right
// edge and 6 from its top.
QRectF promptMarkFrame(const QSizeF &buttonImageSize);

} // namespace ZUVHomePageLayout
