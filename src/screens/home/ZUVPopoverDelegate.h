#pragma once

class ZUVButton;

// What the settings drop-down reports. Both operations default to doing nothing, which is what a
// delegate that does not take part in one gets.
class ZUVPopoverDelegate
{
public:
    virtual ~ZUVPopoverDelegate() = default;

    // The "退出登录" item was clicked; sender is that item.
    virtual void popoverDidTapSignOut(ZUVButton *sender) { (void)sender; }
    // The "软件升级" item was clicked; sender is that item.
    virtual void popoverDidTapUpgrade(ZUVButton *sender) { (void)sender; }
};
