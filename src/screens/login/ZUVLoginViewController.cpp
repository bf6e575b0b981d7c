/*
 * Runs the sign-in form. loadView builds the widgets from the interface file. viewDidLoad styles
 * and wires them, stacks the loading cover and error strip over the form, and listens for
 * sign-out. viewWillAppear restores the check boxes, the account and, when remembered, the
 * password; viewDidAppear may show a forced-offline alert or sign in automatically. didTapLogin
 * checks the input, shows the cover and sends one request. didFinishLogin maps the answer through
 * ZUVLoginRules either to opening home or to an error strip. The check boxes are stored only by a
 * successful sign-in or by sign-out.
 */
#include "screens/login/ZUVLoginViewController.h"

#include "ui_ZUVLoginViewController.h"

#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVErrorView.h"
#include "kit/ZUVLoseAlert.h"
#include "kit/ZUVToolBar.h"
#include "platform/dispatch/ZUVDispatch.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "screens/home/ZUVHomePageWindowController.h"
#include "screens/login/ZUVLoggingView.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QKeyEvent>

namespace {
const QString kAutoLoginKey = QStringLiteral("AutoLogin");
const QString kRememberKey = QStringLiteral("Remember");
const QString kSignOutNotification = QStringLiteral("RequestNotificationSignOut");

// A key that was never stored reads as false.
bool storedFlag(const QString &key)
{
    return ZUVUserDefaults::getValueWithKey(key).toBool();
}

// Starts from the application font, so only the pixel size changes.
QFont systemFont(int size)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    return font;
}
} // namespace

ZUVLoginViewController::ZUVLoginViewController() = default;

ZUVLoginViewController::~ZUVLoginViewController() = default;

QUrl ZUVLoginViewController::forgetPasswordUrl()
{
    // The page path is appended as text to the service's base address.
    return QUrl(ZUVAPIService::baseUrl() + QStringLiteral("pages/forgot.html"));
}

void ZUVLoginViewController::loadView()
{
    // The interface is built into the root before setView takes the root over; m_ui keeps the
    // widget pointers that the accessors return.
    auto root = std::make_unique<ZUVView>();
    m_ui = std::make_unique<Ui::ZUVLoginViewController>();
    m_ui->setupUi(root.get());
    setView(std::move(root));
}

void ZUVLoginViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入login界面"));
    // The bar is pinned at the height it has when the base set-up runs.
    toolBar()->setTitleBarHeight(32);
    toolBar()->setMarginX(16);
    ZUVBaseViewController::viewDidLoad();
    view()->setZuv_backgroundColor(Qt::white);
    // Styling and wiring come first, then the cover and strip are raised over the form, then both
    // are sized from the view's current size.
    setupMakeSubviews();
    setupMakeAddSubviews();
    setupMakeLayoutSubviews();
    // Never removed: the registration ends with this controller.
    ZUVNotificationCenter::defaultCenter().addObserver(
        this, kSignOutNotification, [this](const ZUVNotification &notification) { didTapSignOut(notification); });
}

void ZUVLoginViewController::setupMakeSubviews()
{
    ZUVButton *login = loginButton();
    login->zuv_setTitle(QStringLiteral("登录"), ZUVControlStateNormal);
    login->setZuv_titleFont(systemFont(18));
    login->setZuv_alignment(2);
    login->zuv_setTitleColor(Qt::white, ZUVControlStateNormal);
    login->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_no")), ZUVControlStateNormal);
    login->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_high")), ZUVControlStateHover);
    login->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_press")), ZUVControlStatePressed);
    login->setZuv_contentInsetCursor(QCursor(Qt::PointingHandCursor));
    // A mouse-up on the button calls didTapLogin with that button.
    login->zuv_addTarget(this, &ZUVLoginViewController::didTapLogin, ZUVControlEventMouseUp);

    // A click on a field's drawn frame, outside the field itself, still lands in the field.
    const std::pair<ZUVButton *, QWidget *> frames[] = {
        {acountView(), accountTextField()}, {passwordView(), passwordTextField()}};
    for (const auto &[frame, field] : frames) {
        frame->zuv_setBackgroundImage(
            ZUVImages::pixmap(QStringLiteral("common_textfield_bg_white_nor")), ZUVControlStateNormal);
        frame->zuv_setBackgroundImage(
            ZUVImages::pixmap(QStringLiteral("common_textfield_bg_white_high")), ZUVControlStateHover);
        frame->zuv_addTarget(
            field, [field = QPointer<QWidget>(field)](ZUVControl *) { field->setFocus(); }, ZUVControlEventMouseUp);
    }

    QFont linkFont = forgetPwdLabel()->font();
    linkFont.setUnderline(true);
    forgetPwdLabel()->setFont(linkFont);
    forgetPwdButton()->setZuv_contentInsetCursor(QCursor(Qt::PointingHandCursor));
    forgetPwdButton()->setZuv_cancelHighlighted(false);
    forgetPwdButton()->zuv_setTitleColor(ZUVColor::colorWithR(74, 203, 185, 1), ZUVControlStateNormal);
    forgetPwdButton()->zuv_addTarget(this, &ZUVLoginViewController::didTapGoForgetPwd, ZUVControlEventMouseUp);

    // Both check boxes share one look, with a separate image for the ticked state, and differ only
    // in their tap handler.
    const std::pair<ZUVButton *, void (ZUVLoginViewController::*)(ZUVButton *)> boxes[] = {
        {autoLoginButton(), &ZUVLoginViewController::didTapAutoLogin},
        {rememberButton(), &ZUVLoginViewController::didTapRemember}};
    for (const auto &[box, action] : boxes) {
        box->zuv_setBackgroundImage(
            ZUVImages::pixmap(QStringLiteral("common_checkbox_bg_green_nor")), ZUVControlStateNormal);
        box->zuv_setBackgroundImage(
            ZUVImages::pixmap(QStringLiteral("common_checkbox_bg_green_sel")), ZUVControlStateSelected);
        box->setZuv_contentInsetCursor(QCursor(Qt::PointingHandCursor));
        box->zuv_addTarget(this, action, ZUVControlEventMouseUp);
    }

    QPointer<ZUVLoginViewController> weakSelf(this);
    accountTextField()->setCheck(
        [weakSelf](const QKeyEvent &event) { return weakSelf && weakSelf->checkAccountKey(event); });
    // Each key released in the account field empties the password, so editing the account drops a
    // password that was filled in for the previous account.
    accountTextField()->zuv_addTarget(this, &ZUVLoginViewController::didKeyUpInput, ZUVControlEventKeyUp);
    passwordTextField()->setCheck(
        [weakSelf](const QKeyEvent &event) { return weakSelf && weakSelf->checkPasswordKey(event); });
}

void ZUVLoginViewController::setupMakeAddSubviews()
{
    // Raised in this order so the error strip lies above the loading cover, and both lie above the
    // form; the first reads also create them.
    loadingView()->raise();
    errorView()->raise();
}

void ZUVLoginViewController::setupMakeLayoutSubviews()
{
    const double width = view()->width();
    const double height = view()->height();
    // Sized once from the view's size at this point. The cover leaves kUncoveredTop of the height
    // uncovered, and the strip is kStripHeight high from y 0.
    loadingView()->setFrame(QRectF(0, 0, width, height - kUncoveredTop));
    errorView()->setFrame(QRectF(0, 0, width, kStripHeight));
}

void ZUVLoginViewController::viewWillAppear()
{
    // The boxes show the flags stored by the last successful sign-in or by sign-out.
    setCheckBoxes({storedFlag(kAutoLoginKey), storedFlag(kRememberKey)});
    const QString account = ZUVUser::getAccount();
    accountTextField()->setText(account);
    if (!account.isEmpty()) {
        // A known account starts with an empty password field that has the focus.
        passwordTextField()->setText(QString());
        passwordTextField()->setFocus();
        if (storedFlag(kRememberKey)) {
            // The password may still be on its way from the keyring: it fills the field when it
            // arrives, unless the student has changed the form meanwhile.
            ZUVUser::whenCredentialsLoaded(this, [this, account] {
                if (accountTextField()->text() == account && passwordTextField()->text().isEmpty())
                    passwordTextField()->setText(ZUVUser::getPassword());
            });
        }
    } else {
        accountTextField()->setFocus();
    }
}

void ZUVLoginViewController::viewDidAppear()
{
    // m_signoutType is set by didTapSignOut from the sign-out notification.
    if (m_signoutType == kForcedOfflineCode) {
        QPointer<ZUVLoginViewController> weakSelf(this);
        showForcedOfflineNotice();
        // The alert can end this controller before it returns, and nothing below may run then.
        if (!weakSelf)
            return;
    }
    // Automatic sign-in follows the box as viewWillAppear restored it.
    if (!autoLoginButton()->zuv_selected())
        return;
    // Signs in once the stored password is in its field and the stored token is known.
    ZUVUser::whenCredentialsLoaded(this, [this] {
        // Checked again when the credentials arrive, because the box may have been unticked or the
        // window hidden in the meantime.
        if (autoLoginButton()->zuv_selected() && view()->isVisible())
            didTapLogin(loginButton());
    });
}

void ZUVLoginViewController::showForcedOfflineNotice()
{
    QPointer<ZUVLoginViewController> weakSelf(this);
    ZUVLoseAlert::showAlertWithTilte(QStringLiteral("下线提示"),
        QStringLiteral("该账号在其他设备上登录，您已被迫下线！"), QString(),
        {QStringLiteral("确定"), QStringLiteral("重新登录")}, QPixmap(), [weakSelf](qint64 response) {
            // The first button only closes the alert; any other response signs in again with what
            // the form holds.
            if (weakSelf && response != ZUVAlertFirstButtonReturn)
                weakSelf->didTapLogin(weakSelf->loginButton());
        });
}

bool ZUVLoginViewController::checkAccountKey(const QKeyEvent &event)
{
    if (!ZUVLoginRules::isConfirmKey(event.key()))
        return false;
    // Return in the account field signs in when a password is present; otherwise it moves the
    // focus to the password.
    if (!passwordTextField()->text().isEmpty())
        didTapLogin(loginButton());
    else
        passwordTextField()->setFocus();
    return true;
}

bool ZUVLoginViewController::checkPasswordKey(const QKeyEvent &event)
{
    if (!ZUVLoginRules::isConfirmKey(event.key()))
        return false;
    // With an empty password the key is still taken, but nothing happens.
    if (!passwordTextField()->text().isEmpty())
        didTapLogin(loginButton());
    return true;
}

void ZUVLoginViewController::didKeyUpInput(ZUVTextField *)
{
    if (!passwordTextField()->text().isEmpty())
        passwordTextField()->setText(QString());
}

ZUVLoginRules::CheckBoxes ZUVLoginViewController::checkBoxes()
{
    return {autoLoginButton()->zuv_selected(), rememberButton()->zuv_selected()};
}

void ZUVLoginViewController::setCheckBoxes(const ZUVLoginRules::CheckBoxes &boxes)
{
    autoLoginButton()->setZuv_selected(boxes.autoLogin);
    rememberButton()->setZuv_selected(boxes.remember);
}

void ZUVLoginViewController::didTapAutoLogin(ZUVButton *)
{
    // The pair is read, coupled by the rules and written back. Nothing is stored here.
    setCheckBoxes(ZUVLoginRules::afterTapAutoLogin(checkBoxes()));
    qDebug() << "ZUVLoginViewController::didTapAutoLogin";
    ZUVWrite::writeLog(QStringLiteral("login界面  didTap AutoLogin"));
}

void ZUVLoginViewController::didTapRemember(ZUVButton *)
{
    setCheckBoxes(ZUVLoginRules::afterTapRemember(checkBoxes()));
    qDebug() << "ZUVLoginViewController::didTapRemember";
    ZUVWrite::writeLog(QStringLiteral("login界面  didTap Remember"));
}

void ZUVLoginViewController::didTapLogin(ZUVButton *)
{
    // One request at a time: a second one could open a second home window.
    if (m_signingIn)
        return;
    const QString account = accountTextField()->text();
    const QString password = passwordTextField()->text();
    // A local failure shows its strip without the cover and without any request. Example: an empty
    // account shows state 9000 with "账号格式不对".
    if (const auto failure = ZUVLoginRules::localCheckFailure(account, password)) {
        showErrorStrip(*failure);
        return;
    }
    // A success stores the boxes as they were at the press, not as they are when the answer comes.
    const ZUVLoginRules::CheckBoxes boxesAtPress = checkBoxes();
    errorView()->hide();
    // The strip from an earlier failure goes away before the cover goes up over the form.
    loadingView()->zuv_showInView(view());

    // Example: with automatic sign-in stored for account A, a press with A typed uses the token,
    // while a press with B typed uses the password.
    const bool tokenSignIn = ZUVLoginRules::useTokenSignIn(storedFlag(kAutoLoginKey), account, ZUVUser::getAccount());
    // Set before the request and cleared only in didFinishLogin, so any press in between is
    // ignored.
    m_signingIn = true;
    ZUVWrite::writeLog(QStringLiteral("API Login"));
    // The answer reaches this controller only while it exists; a destroyed controller drops it.
    QPointer<ZUVLoginViewController> weakSelf(this);
    ZUVAPIService::login(account, password, tokenSignIn,
        [weakSelf, boxesAtPress, tokenSignIn](bool success, std::shared_ptr<ZUVUserModel> user) {
            if (weakSelf)
                weakSelf->didFinishLogin(success, user, boxesAtPress, tokenSignIn);
        });
    ZUVWrite::writeLog(QStringLiteral("login界面  didTap Login"));
}

void ZUVLoginViewController::didFinishLogin(bool success, const std::shared_ptr<ZUVUserModel> &user,
    const ZUVLoginRules::CheckBoxes &boxesAtPress, bool tokenSignIn)
{
    m_signingIn = false;
    // Every branch hides the cover, and only success stores the check boxes.
    switch (ZUVLoginRules::outcomeOf(success, user.get())) {
    case ZUVLoginRules::Outcome::OpenHome:
        // The home window opens before the cover is hidden and before the sign-in window goes out
        // of sight.
        openHomeWindow();
        loadingView()->zuv_hidden();
        ZUVUserDefaults::setValue(boxesAtPress.autoLogin, kAutoLoginKey);
        ZUVUserDefaults::setValue(boxesAtPress.remember, kRememberKey);
        return;
    case ZUVLoginRules::Outcome::ShowStrip:
        loadingView()->zuv_hidden();
        if (ZUVLoginRules::clearsAutoLogin(tokenSignIn, success, user.get())) {
            // The stored token was refused: the next press signs in by password.
            autoLoginButton()->setZuv_selected(false);
            ZUVUserDefaults::setValue(false, kAutoLoginKey);
        }
        // ShowStrip comes only with a non-null model, so user is dereferenced only in this branch.
        showErrorStrip(*user);
        return;
    case ZUVLoginRules::Outcome::ShowNetworkStrip:
        loadingView()->zuv_hidden();
        // A missing or unreadable answer shows the time-out's state and text.
        showErrorStrip(*ZUVLoginRules::networkFailure());
        return;
    }
}

void ZUVLoginViewController::openHomeWindow()
{
    // Null when the view's top-level window is not a ZUVBaseWindow; the home window then has no
    // beforeWindow and nothing is hidden.
    auto *signInWindow = qobject_cast<ZUVBaseWindow *>(view()->window());
    auto home = std::make_shared<ZUVHomePageWindowController>();
    home->setBeforeWindow(signInWindow);
    home->showWindow();
    if (signInWindow)
        signInWindow->hide();
}

void ZUVLoginViewController::showErrorStrip(const ZUVBaseModel &result)
{
    // Example: state 10000 gives a grey strip with the yellow warning icon. A state missing from
    // the table shows its message with no background and no icon.
    const ZUVLoginRules::StripStyle style = ZUVLoginRules::stripStyle(stateInfo(), result.state());
    ZUVErrorView *strip = errorView();
    strip->setZuv_backgroundColor(style.colors);
    strip->setErrorTitle(result.message());
    // An empty image name clears any icon left by an earlier failure.
    strip->setErrorImage(style.image.isEmpty() ? QPixmap() : ZUVImages::pixmap(style.image));
    strip->show();
}

void ZUVLoginViewController::didTapGoForgetPwd(ZUVButton *)
{
    // The address opens outside the application, in the system's handler for it.
    QDesktopServices::openUrl(forgetPasswordUrl());
    ZUVWrite::writeLog(QStringLiteral("login界面  didTap GoForgetPwd"));
}

void ZUVLoginViewController::didTapSignOut(const ZUVNotification &notification)
{
    // Automatic sign-in is cleared both on screen and in storage, so the returning form does not
    // sign straight back in.
    autoLoginButton()->setZuv_selected(false);
    ZUVUserDefaults::setValue(autoLoginButton()->zuv_selected(), kAutoLoginKey);
    ZUVUser::removeUserBaseInfo();
    // A notification object that is not a number gives 0.
    m_signoutType = notification.object.toLongLong();
    ZUVWrite::writeLog(QStringLiteral("login界面  返回到login 界面, 返回code: %1").arg(m_signoutType));
    // The session ends everywhere: every window it opened from this one goes, whichever screen
    // signed the student out, and none of them comes back.
    endScreensOpenedFromThisWindow();
}

ZUVLoggingView *ZUVLoginViewController::loadingView()
{
    // Made on first use as a child of the view, and hidden until zuv_showInView shows it.
    if (!m_loadingView)
        m_loadingView = new ZUVLoggingView(QRectF(), view());
    return m_loadingView;
}

ZUVErrorView *ZUVLoginViewController::errorView()
{
    if (!m_errorView) {
        m_errorView = new ZUVErrorView(QRectF(), view());
        m_errorView->setTitleFont(systemFont(14));
        m_errorView->setTitleColor(Qt::white);
        // Starts hidden; showErrorStrip shows it and didTapLogin hides it again.
        m_errorView->hide();
    }
    return m_errorView;
}

const QMap<qint64, ZUVLoginRules::StripStyle> &ZUVLoginViewController::stateInfo()
{
    // Built on first use and kept from then on.
    if (!m_stateInfo)
        m_stateInfo = ZUVLoginRules::makeStateInfo();
    return *m_stateInfo;
}

// The form's controls come from the interface file, made with the view.
ZUVTextField *ZUVLoginViewController::accountTextField()
{
    // view() loads the view if needed, which runs loadView and so creates m_ui before it is read.
    view();
    return m_ui->accountTextField;
}
ZUVSecureTextField *ZUVLoginViewController::passwordTextField()
{
    view();
    return m_ui->passwordTextField;
}
ZUVButton *ZUVLoginViewController::loginButton()
{
    view();
    return m_ui->loginButton;
}
ZUVButton *ZUVLoginViewController::autoLoginButton()
{
    view();
    return m_ui->autoLoginButton;
}
ZUVButton *ZUVLoginViewController::rememberButton()
{
    view();
    return m_ui->rememberButton;
}
ZUVButton *ZUVLoginViewController::forgetPwdButton()
{
    view();
    return m_ui->forgetPwdButton;
}
QLabel *ZUVLoginViewController::forgetPwdLabel()
{
    view();
    return m_ui->forgetPwdLabel;
}
ZUVButton *ZUVLoginViewController::acountView()
{
    view();
    return m_ui->acountView;
}
ZUVButton *ZUVLoginViewController::passwordView()
{
    view();
    return m_ui->passwordView;
}
