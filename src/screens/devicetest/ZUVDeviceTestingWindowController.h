#pragma once

#include "kit/ZUVBaseWindowController.h"

#include <QSizeF>

// The device-test window: 844 x 517, no title-bar buttons, closed only through its pages. Openers
// set beforeWindow, show it, then run it modally. However it closes, the engine is released and
// the test page stopped.
class ZUVDeviceTestingWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr QSizeF kContentSize {844, 517};
    static constexpr double kTitleBarHeight = 36;

    ZUVDeviceTestingWindowController();
    ~ZUVDeviceTestingWindowController() override;

    void updateTitleBarOfWindow();

protected:
    void loadWindow() override;
    void windowDidLoad() override;
};
