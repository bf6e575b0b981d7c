#pragma once

#include "kit/ZUVBaseWindowController.h"

#include <QRect>

#include <memory>
#include <optional>

class ZUVLiveWindowController;
class ZUVRoomViewController;

// The class-room window: fills the primary screen's available area, cannot be resized, and has a
// 50-point title bar with only the close button, which asks before the class ends.
//
// The home screen opens it after a successful join-room, with the home window as beforeWindow.
class ZUVRoomWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 50;
    static constexpr double kCloseButtonMargin = 16;

    ZUVRoomWindowController();
    ~ZUVRoomWindowController() override;

    ZUVRoomViewController *roomViewController() const;

    // The area the window fills; set before the window loads. Unset, the primary screen's
    // available geometry.
    QRect screenFrame() const;
    void setScreenFrame(const QRect &frame) { m_screenFrame = frame; }

    // Lays the title bar out with the close button this far from the left edge.
    void updateTitleBarOfWindow(double marginX);
    // The margin last given here; 0 until then (the window's own set-up passes 16 directly).
    double marginX() const { return m_marginX; }
    void setMarginX(double marginX);

    // Kept for whoever needs the live window's controller; nothing does yet.
    ZUVLiveWindowController *liveWC() const { return m_liveWC.get(); }
    void setLiveWC(std::unique_ptr<ZUVLiveWindowController> controller);

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    std::optional<QRect> m_screenFrame;
    double m_marginX = 0;
    std::unique_ptr<ZUVLiveWindowController> m_liveWC;
};
