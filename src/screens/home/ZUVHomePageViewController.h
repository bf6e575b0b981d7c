#pragma once

#include "foundation/ZUVVersionModel.h"
#include "kit/ZUVBaseViewController.h"
#include "screens/home/ZUVPopoverDelegate.h"

#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class ZUVButton;
class ZUVImageView;
class ZUVPopover;
class ZUVRoomModel;
class ZUVView;
class ZUVWebView;
struct ZUVNotification;

namespace Ui {
class ZUVHomePageViewController;
}

// The content of the home window: the tool bar with its refresh, device-test and settings
// buttons, and the school's home page for the signed-in student under it. The documents of the home
// page's own origin get the session as cookies and call back through four script message handlers:
// enter a class, open a link in the in-app browser, end of its instructions, and a rejected token. Around the page the
// screen keeps the settings drop-down with a click-catching cover behind it, the first-run guide
// that offers the device test, and the prompt marks on the device-test and settings buttons.
class ZUVHomePageViewController : public ZUVBaseViewController, public ZUVPopoverDelegate
{
    Q_OBJECT
public:
    static constexpr QSizeF kContentSize {1280, 800};
    static constexpr double kTitleBarHeight = 34;
    static constexpr double kMarginX = 22;
    // Loaded in place of the home page before a sign-out, so the page's scripts stop.
    static inline const QUrl kPlaceholderUrl {QStringLiteral("about:blank")};

    ZUVHomePageViewController();
    ~ZUVHomePageViewController() override;

    // Made on first read and then kept; reading webView() the first time starts the page load.
    ZUVView *webContainerView();
    ZUVWebView *webView();
    ZUVButton *refreshButton();
    ZUVButton *testingButton();
    ZUVImageView *testingPromptImageView();
    ZUVButton *settingButton();
    ZUVImageView *settingPromptImageView();
    ZUVButton *popoverBackgroundView();
    ZUVPopover *popoverView();
    // The controls of the interface file (loading the view on first use).
    ZUVView *guideView();
    ZUVButton *immediatelyButton();
    ZUVButton *immediatelyCloseButton();

    // The last version record the version check received; none until one has succeeded.
    std::optional<ZUVVersionModel> version() const { return m_version; }
    // True from a join-room request until its answer.
    bool isJoiningRoom() const { return m_joiningRoom; }
    // True while a device-test window opened from this screen is open.
    bool isDeviceTestOpen() const { return m_deviceTestOpen; }

    void didTapRefresh();
    void didTapTesting();
    void didTapSetting();
    void didTapBackground();
    void didTapGoTest(ZUVButton *sender);
    void didTapImmediatelyClose(ZUVButton *sender);
    // The device-test outcome: "result" in the user info, 1 (or true) for a pass.
    void deviceTestResult(const ZUVNotification &notification);

    void popoverDidTapUpgrade(ZUVButton *sender) override;
    void popoverDidTapSignOut(ZUVButton *sender) override;

    // A message the page posted to one of the registered handlers.
    void didReceiveScriptMessage(const QString &name, const QVariant &body);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void windowChainDidEnd() override;

private:
    void setupMakeAddSubviews();
    void setupMakeLayoutSubviews();
    ZUVImageView *setupPromptImageView();
    ZUVButton *makeToolBarButton(
        const QString &imageName, void (ZUVHomePageViewController::*action)(), ZUVImageView *promptMark = nullptr);

    void enterClass(const QVariant &body);
    void didJoinRoom(bool success, const std::shared_ptr<ZUVRoomModel> &room, const QString &lessonName);
    void openLink(const QVariant &body);
    // Opens the device test and returns once its window has closed; false when one was open already.
    bool runDeviceTest();
    // Unloads the page, tells the sign-in screen why (1 signed out, 401 forced) and goes back to it.
    void signOut(qint64 code);
    void pageDidSettle(const char *consoleLine);

    ZUVBaseWindow *homeWindow();
    static bool userPassedDeviceTest();

    std::unique_ptr<Ui::ZUVHomePageViewController> m_ui;
    // Children of the view (or of the tool bar, the buttons and the cover).
    QPointer<ZUVView> m_webContainerView;
    QPointer<ZUVWebView> m_webView;
    QPointer<ZUVButton> m_refreshButton;
    QPointer<ZUVButton> m_testingButton;
    QPointer<ZUVImageView> m_testingPromptImageView;
    QPointer<ZUVButton> m_settingButton;
    QPointer<ZUVImageView> m_settingPromptImageView;
    QPointer<ZUVButton> m_popoverBackgroundView;
    QPointer<ZUVPopover> m_popoverView;
    std::optional<ZUVVersionModel> m_version;

    // Cleared each time the view loads: the loading cover's first showing, the first
    // "EndInstruction" and the first "OnTokenFailed".
    bool m_onceToken = false;
    bool m_onceTokenTmp = false;
    bool m_webTokenLose = false;

    bool m_joiningRoom = false;
    bool m_deviceTestOpen = false;
    // Set when the session this screen served has ended; what its page still sends is then ignored.
    bool m_sessionEnded = false;
    std::weak_ptr<ZUVBaseWindowController> m_roomScreen;
};
