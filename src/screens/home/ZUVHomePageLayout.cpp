/*
 * Computes the home screen's frames in y-up points from the content size and tool-bar height. For
 * example, with 1280x800 content and a 34-point bar, the drop-down is at x = 1280-6-104 = 1170 and
 * y = 800-34-84 = 682, so its top edge sits at 766, the bar's lower edge.
 */
#include "screens/home/ZUVHomePageLayout.h"

namespace ZUVHomePageLayout {

QRectF webContainerFrame(const QSizeF &contentSize, double titleBarHeight)
{
    return QRectF(0, 0, contentSize.width(), contentSize.height() - titleBarHeight);
}

QRectF coverFrame(const QSizeF &contentSize)
{
    return QRectF(QPointF(0, 0), contentSize);
}

QRectF popoverFrame(const QSizeF &contentSize, double titleBarHeight)
{
    return QRectF(contentSize.width() - kPopoverRightMargin - kPopoverSize.width(),
        contentSize.height() - titleBarHeight - kPopoverSize.height(), kPopoverSize.width(), kPopoverSize.height());
}

QRectF promptMarkFrame(const QSizeF &buttonImageSize)
{
    return QRectF(buttonImageSize.width() - kPromptSide - kPromptRightMargin,
        buttonImageSize.height() - kPromptSide - kPromptTopMargin, kPromptSide, kPromptSide);
}

} // namespace ZUVHomePageLayout
