#include "classroom/ZUVRoomViewController.h"

#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVErrorView.h"
#include "live/ZUVLiveVideoManager.h"
#include "platform/images/ZUVImages.h"

#include <QApplication>

// The notice the class room shows while its class-control link is down: the sign-in form's
// network strip, laid over the presentation strip, which nothing can change meanwhile.

namespace {

const QString kLinkDownText = QStringLiteral("与课堂的连接已断开，正在重新连接…");

} // namespace

ZUVErrorView *ZUVRoomViewController::linkNoticeView()
{
    if (!m_linkNoticeView) {
        m_linkNoticeView = new ZUVErrorView(layout().strip, view()); // child of the root view
        QFont font = QApplication::font();
        font.setPixelSize(14);
        m_linkNoticeView->setTitleFont(font);
        m_linkNoticeView->setTitleColor(Qt::white);
        m_linkNoticeView->setZuv_backgroundColor(ZUVColor::colorWithR(102, 102, 102, 1));
        m_linkNoticeView->setErrorImage(ZUVImages::pixmap(QStringLiteral("common_error_yellow_exc")));
        m_linkNoticeView->setErrorTitle(kLinkDownText);
        m_linkNoticeView->hide();
    }
    return m_linkNoticeView;
}

void ZUVRoomViewController::setupLinkNotice()
{
    const QPointer<ZUVRoomViewController> screen(this);
    liveManager()->setLinkNotice([screen](bool shown) {
        if (!screen)
            return;
        ZUVErrorView *notice = screen->linkNoticeView();
        notice->setVisible(shown);
        if (shown)
            notice->raise();
    });
}
