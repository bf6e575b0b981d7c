#pragma once

#include "kit/ZUVBaseViewController.h"
#include "screens/login/ZUVLoginRules.h"

#include <QMap>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

namespace Ui {
class ZUVLoginViewController;
}
class QKeyEvent;
class QLabel;
class ZUVButton;
class ZUVErrorView;
class ZUVLoggingView;
class ZUVSecureTextField;
class ZUVTextField;
class ZUVUserModel;
struct ZUVNotification;

// The sign-in form and all of its logic: password or token sign-in, the error strip, the two
// check boxes, and the one receiver of "RequestNotificationSignOut", which ends the signed-in
// session's windows. Its window is the root of the chain of windows: it is ordered out, never
// closed, once the student has signed in.
class ZUVLoginViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    static constexpr double kStripHeight = 30;
    // The cover leaves the logo at the top of the form uncovered.
    static constexpr double kUncoveredTop = 236;
    static constexpr qint64 kForcedOfflineCode = 401;

    ZUVLoginViewController();
    ~ZUVLoginViewController() override;

    bool isRootOfWindowChain() const override { return true; }

    // The school's password-recovery page, opened in the default browser.
    static QUrl forgetPasswordUrl();

    // Actions. didTapLogin() is also run by the key checks, the automatic sign-in and the
    // forced-offline notice, always with loginButton() as sender.
    void didTapLogin(ZUVButton *sender);
    void didTapAutoLogin(ZUVButton *sender);
    void didTapRemember(ZUVButton *sender);
    void didTapGoForgetPwd(ZUVButton *sender);
    void didKeyUpInput(ZUVTextField *sender);
    // The handler of "RequestNotificationSignOut"; the object is the code (1 or 401). Forgets the
    // signed-in user and ends every screen opened from this window.
    void didTapSignOut(const ZUVNotification &notification);

    // The form's controls (loading the view on first use).
    ZUVTextField *accountTextField();
    ZUVSecureTextField *passwordTextField();
    ZUVButton *loginButton();
    ZUVButton *autoLoginButton();
    ZUVButton *rememberButton();
    ZUVButton *forgetPwdButton();
    QLabel *forgetPwdLabel();
    ZUVButton *acountView();
    ZUVButton *passwordView();

    ZUVLoggingView *loadingView();
    ZUVErrorView *errorView();
    const QMap<qint64, ZUVLoginRules::StripStyle> &stateInfo();
    qint64 signoutType() const { return m_signoutType; }
    // True from a sign-in request until its completion; further presses are ignored meanwhile.
    bool isSigningIn() const { return m_signingIn; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

    void setupMakeSubviews();
    void setupMakeAddSubviews();
    void setupMakeLayoutSubviews();

private:
    void didFinishLogin(bool success, const std::shared_ptr<ZUVUserModel> &user,
        const ZUVLoginRules::CheckBoxes &boxesAtPress, bool tokenSignIn);
    // The home screen that a successful sign-in opens over this window.
    void openHomeWindow();
    void showErrorStrip(const ZUVBaseModel &result);
    void showForcedOfflineNotice();
    ZUVLoginRules::CheckBoxes checkBoxes();
    void setCheckBoxes(const ZUVLoginRules::CheckBoxes &boxes);
    bool checkAccountKey(const QKeyEvent &event);
    bool checkPasswordKey(const QKeyEvent &event);

    std::unique_ptr<Ui::ZUVLoginViewController> m_ui;
    QPointer<ZUVLoggingView> m_loadingView; // child of the view
    QPointer<ZUVErrorView> m_errorView; // child of the view
    std::optional<QMap<qint64, ZUVLoginRules::StripStyle>> m_stateInfo;
    qint64 m_signoutType = 0;
    bool m_signingIn = false;
};
