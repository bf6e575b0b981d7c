#pragma once

class ZUVDeviceInfo;
class ZUVDeviceView;

// What the device chooser tells the view that shows it. Every operation defaults to doing
// nothing, which is what a delegate that does not take part in it gets.
class ZUVDeviceViewDelegate
{
public:
    virtual ~ZUVDeviceViewDelegate() = default;

    // A row was clicked: its device. The chooser stays open and changes no mark; what follows
    // is the delegate's call.
    virtual void deviceView(ZUVDeviceView *deviceView, const ZUVDeviceInfo &selectedInfo)
    {
        (void)deviceView;
        (void)selectedInfo;
    }
};
