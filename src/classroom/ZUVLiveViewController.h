#pragma once

#include "kit/ZUVBaseViewController.h"

#include <QPointer>
#include <QRectF>

#include <memory>

class QWidget;
class ZUVRoomModel;
class ZUVWebView;

// The content of the floating live window: the student's coding page, and over it, while the
// class room hands one over, a shared video view.
//
// The coding page gets the cookies "token", "role" and "color" at document start in every frame of
// its own origin; its website data is cleared before it loads. The page may ask for a file (one
// file, or none when the student cancels); it has no message handlers, so nothing it posts arrives.
class ZUVLiveViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    static constexpr double kInitialWidth = 960;
    static constexpr double kInitialHeight = 600;

    ZUVLiveViewController();
    ~ZUVLiveViewController() override;

    // The room whose coding page is shown; unset, the first read takes the current room of
    // ZUVRoomManager and keeps it.
    std::shared_ptr<ZUVRoomModel> room();
    void setRoom(std::shared_ptr<ZUVRoomModel> room) { m_room = std::move(room); }

    // Made by setupWebView() on first read, with the cookie values of that moment.
    ZUVWebView *liveWebView();

    // The rectangle last given to setFrame().
    QRectF frame() const { return m_frame; }
    // The root view and the page take the frame; the live view keeps its own.
    void setFrame(const QRectF &frame);

    // The shared video view, placed above the page with the root view's frame. Watched, not owned:
    // the class room takes it back before handing over another one.
    QWidget *liveView() const { return m_liveView; }
    void setLiveView(QWidget *view);

    // Clears the website data (not waiting for it) and loads the room's coding page.
    void reloadWebView();
    std::unique_ptr<ZUVWebView> setupWebView();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<ZUVRoomModel> m_room;
    // A child of the root view once that is loaded; deleted before it.
    std::unique_ptr<ZUVWebView> m_liveWebView;
    QRectF m_frame;
    QPointer<QWidget> m_liveView;
};
