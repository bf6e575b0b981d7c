#pragma once

#include "kit/ZUVBaseViewController.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"
#include "kit/ZUVToolBar.h"

#include <QSizeF>

// A plain 1280 x 800 screen with a 34-point tool bar and nothing else: stands in for the screen
// that opens another in tests that are about the other one (a class room over "home").
class StandInScreen : public ZUVBaseWindowController
{
public:
    static constexpr QSizeF kContentSize {1280, 800};
    static constexpr double kTitleBarHeight = 34;

protected:
    void loadWindow() override
    {
        auto content = std::make_unique<Content>();
        content->setBeforeWindow(beforeWindow());
        auto window = ZUVBaseWindow::windowWithContentViewController(std::move(content));
        window->setFixedContentSize(kContentSize);
        window->center();
        setWindow(std::move(window));
    }
    void windowDidLoad() override { window()->layoutTitleBar(kTitleBarHeight); }

private:
    class Content : public ZUVBaseViewController
    {
    protected:
        void viewDidLoad() override
        {
            toolBar()->setTitleBarHeight(kTitleBarHeight);
            ZUVBaseViewController::viewDidLoad();
            view()->resize(kContentSize.toSize());
        }
    };
};
