#pragma once

#include "kit/ZUVBaseWindowController.h"

#include <QSizeF>

// The home window: the student's main window once signed in, 1280 x 800 and not resizable. The
// sign-in screen opens it with the sign-in window as beforeWindow.
class ZUVHomePageWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr QSizeF kContentSize {1280, 800};
    static constexpr double kTitleBarHeight = 34;

    ZUVHomePageWindowController();
    ~ZUVHomePageWindowController() override;

    void updateTitleBarOfWindow();

protected:
    void loadWindow() override;
    void windowDidLoad() override;
};
