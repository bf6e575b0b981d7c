#pragma once

#include "kit/ZUVBaseWindowController.h"

// The sign-in window: 410 x 506, the root of the chain of windows.
class ZUVLoginWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr double kWidth = 410;
    static constexpr double kHeight = 506;
    static constexpr double kTitleBarHeight = 32;

    ZUVLoginWindowController();

    void updateTitleBarOfWindow();

protected:
    void loadWindow() override;
    void windowDidLoad() override;
};
