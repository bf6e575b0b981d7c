#pragma once

#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindowController.h"

// Stands in for the home screen until it exists: what a successful sign-in opens over the sign-in
// window. The sign-in screen names this class in one place (ZUVLoginViewController::openHomeWindow).
class ZUVHomePlaceholderWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr double kWidth = 1280;
    static constexpr double kHeight = 800;
    static constexpr double kTitleBarHeight = 34;

    ZUVHomePlaceholderWindowController();

protected:
    void loadWindow() override;
    void windowDidLoad() override;
};

// The placeholder's content: the tool bar and a greeting for the signed-in student.
class ZUVHomePlaceholderViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    ZUVHomePlaceholderViewController();

protected:
    void viewDidLoad() override;
};
