/*
 * Builds the live window's content: a white 960 x 600 root view holding the coding page. The
 * page's cookie script is fixed from the room's colour when the web view is first made.
 * viewDidLoad parents and sizes the page, then reloadWebView clears website data and loads the
 * room's lesson address. setFrame resizes the root and the page together, and setLiveView lays a
 * watched video view over both.
 */
#include "classroom/ZUVLiveViewController.h"

#include "classroom/ZUVClassPages.h"
#include "kit/ZUVView.h"
#include "live/ZUVRoomManager.h"
#include "live/ZUVRoomModel.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/web/ZUVWebView.h"

ZUVLiveViewController::ZUVLiveViewController() = default;

ZUVLiveViewController::~ZUVLiveViewController() = default;

std::shared_ptr<ZUVRoomModel> ZUVLiveViewController::room()
{
    // The manager's room is kept only when there is one; until then, each call asks the manager
    // again.
    if (!m_room)
        m_room = ZUVRoomManager::shareManager().room();
    if (!m_room)
        return std::make_shared<ZUVRoomModel>(); // no class: an empty room, whose page loads nothing
    return m_room;
}

void ZUVLiveViewController::loadView()
{
    setView(std::make_unique<ZUVView>(QRectF(0, 0, kInitialWidth, kInitialHeight)));
}

void ZUVLiveViewController::viewDidLoad()
{
    ZUVBaseViewController::viewDidLoad();
    ZUVView *root = view();
    root->setZuv_backgroundColor(Qt::white);
    ZUVWebView *page = liveWebView();
    page->setParent(root);
    page->raise(); // above the tool bar
    page->show();
    ZUVGeometry::setFrame(page, ZUVGeometry::frame(root));
    reloadWebView();
}

ZUVWebView *ZUVLiveViewController::liveWebView()
{
    if (!m_liveWebView)
        m_liveWebView = setupWebView();
    return m_liveWebView.get();
}

std::unique_ptr<ZUVWebView> ZUVLiveViewController::setupWebView()
{
    auto page = std::make_unique<ZUVWebView>();
    // The colour is read now, so a setRoom after the web view exists does not change its cookie
    // script.
    page->addUserScript(ZUVClassPages::studentCookieScript(room()->colorString()));
    // Zero-sized until viewDidLoad or setFrame gives it the root view's frame.
    ZUVGeometry::setFrame(page.get(), QRectF());
    return page;
}

void ZUVLiveViewController::setFrame(const QRectF &frame)
{
    m_frame = frame;
    ZUVView *root = view();
    root->setFrame(frame);
    ZUVGeometry::setFrame(liveWebView(), root->frame());
}

void ZUVLiveViewController::setLiveView(QWidget *liveView)
{
    m_liveView = liveView;
    // A null view only drops the watched pointer; it does not hide or move a view set earlier.
    if (!liveView)
        return;
    ZUVView *root = view();
    liveView->setParent(root);
    liveView->raise(); // above the page
    ZUVGeometry::setFrame(liveView, root->frame());
    liveView->show();
}

void ZUVLiveViewController::reloadWebView()
{
    ZUVWebView::removeAllWebsiteData();
    liveWebView()->load(ZUVClassPages::pageAddress(room()->intoLessonurl(), QStringLiteral("Coding")));
}
