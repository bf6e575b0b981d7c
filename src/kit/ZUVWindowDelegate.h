#pragma once

class ZUVBaseWindow;

// What a base window tells the object that decides about it. Every operation defaults to doing
// nothing, which is what a delegate that does not take part in it gets.
class ZUVWindowDelegate
{
public:
    virtual ~ZUVWindowDelegate() = default;

    // The window's close button was pressed on a window whose close button asks rather than
    // closes. The window is still open; closing it is the delegate's call.
    virtual void didTapWindowClose(ZUVBaseWindow *window) { (void)window; }
};
