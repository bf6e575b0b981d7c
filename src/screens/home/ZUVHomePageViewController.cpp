/*
 * Builds and runs the home screen. viewDidLoad sets up the tool bar and the guide,
 * setupMakeAddSubviews makes the lazily created children in stacking order, and viewWillAppear
 * lays them out and shows the loading cover. The page talks back through didReceiveScriptMessage,
 * which leads to entering a class, opening a link, offering the device test or signing out. The
 * device test and the upgrade run as nested modal sessions, while the class room and the browser
 * take the home window's place by hiding it. m_sessionEnded, m_joiningRoom and m_deviceTestOpen
 * block late or repeated requests.
 */
#include "screens/home/ZUVHomePageViewController.h"

#include "ui_ZUVHomePageViewController.h"

#include "classroom/ZUVRoomWindowController.h"
#include "foundation/ZUVAPIService.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVUserDefaults.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVAlert.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "kit/ZUVLoadingView.h"
#include "kit/ZUVToolBar.h"
#include "live/ZUVRoomModel.h"
#include "platform/dispatch/ZUVDispatch.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/modal/ZUVModalSession.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebAddress.h"
#include "platform/web/ZUVWebView.h"
#include "screens/browser/ZUVURLWindowController.h"
#include "screens/devicetest/ZUVDeviceTestingWindowController.h"
#include "screens/home/ZUVHomePageLayout.h"
#include "screens/home/ZUVPopover.h"
#include "screens/upgrade/ZUVUpgradeWindowController.h"

#include <QDebug>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These strings must match the names used by the notification center's other parties and by the
// page's script handlers.
const QString kDeviceTestResultNotification = QStringLiteral("RequestNotificationDeviceTestResult");
const QString kSignOutNotification = QStringLiteral("RequestNotificationSignOut");
const QString kTestRunFirstKey = QStringLiteral("Test_Run_First");
const QString kEndInstruction = QStringLiteral("EndInstruction");
const QString kOnTokenFailed = QStringLiteral("OnTokenFailed");
const QString kCallLiveClient = QStringLiteral("CallLiveClient");
const QString kCallNativeBrowser = QStringLiteral("CallNativeBrowser");
// These are the codes posted with the sign-out notification; 401 is also compared against a room
// record's state in didJoinRoom.
constexpr qint64 kSignedOut = 1;
constexpr qint64 kSessionInvalid = 401;

// The session handed to the page at document start. Each value is a JavaScript string literal,
// so no token or key can end it and add script of its own; the page reads the same text.
QString cookieScript(const QString &token, const QString &uid, const QString &identity)
{
    using ZUVPageScript::stringLiteral;
    // The three-argument arg fills the placeholders in one pass, so a token that happens to
    // contain "%2" is not substituted a second time.
    return QStringLiteral("document.cookie=%1;document.cookie =%2;document.cookie=%3;")
        .arg(stringLiteral(QStringLiteral("token=") + token), stringLiteral(QStringLiteral("uid=") + uid),
            stringLiteral(QStringLiteral("identity=") + identity));
}

// Console lines hold at most this much of a page's text.
QString shortened(const QString &text)
{
    constexpr qsizetype kMaxLength = 500;
    // For example, a 600-character text becomes its first 500 characters plus an ellipsis; texts
    // of 500 characters or fewer pass unchanged.
    return text.size() > kMaxLength ? text.left(kMaxLength) + QStringLiteral("…") : text;
}

QString describe(const QVariant &body)
{
    // Strings are shown as they are; maps and lists are turned into compact JSON before being
    // shortened.
    if (body.typeId() == QMetaType::QString)
        return shortened(body.toString());
    return shortened(QString::fromUtf8(QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact)));
}

} // namespace

ZUVHomePageViewController::ZUVHomePageViewController() = default;

ZUVHomePageViewController::~ZUVHomePageViewController()
{
    qDebug() << Q_FUNC_INFO;
}

void ZUVHomePageViewController::loadView()
{
    auto root = std::make_unique<ZUVView>();
    // m_ui keeps the generated form so that guideView and the two guide buttons can reach its
    // widgets after loading.
    m_ui = std::make_unique<Ui::ZUVHomePageViewController>();
    // The form's widgets are built on the root before setView takes ownership of it.
    m_ui->setupUi(root.get());
    setView(std::move(root));
}

void ZUVHomePageViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入Home界面"));
    m_onceToken = false;
    m_onceTokenTmp = false;
    m_webTokenLose = false;

    ZUVToolBar *bar = toolBar();
    bar->setTitleBarHeight(kTitleBarHeight);
    bar->setMarginX(kMarginX);
    bar->setZuv_backgroundColor(ZUVColor::colorWithR(11, 200, 181, 1));
    // Reading these getters creates the buttons; the device-test and settings buttons also create
    // their prompt marks and move them onto themselves.
    bar->setRightButtons({refreshButton(), testingButton(), settingButton()});
    ZUVBaseViewController::viewDidLoad();
    view()->setZuv_backgroundColor(Qt::white);

    // A black at 0.6 alpha dims everything behind the guide.
    guideView()->setZuv_backgroundColor(ZUVColor::colorWithR(0, 0, 0, 0.6));
    setupMakeAddSubviews();

    // Every posted device-test result goes to deviceTestResult, which updates the prompt mark and
    // the stored outcome.
    ZUVNotificationCenter::defaultCenter().addObserver(this, kDeviceTestResultNotification,
        [this](const ZUVNotification &notification) { deviceTestResult(notification); });

    ZUVWrite::writeLog(QStringLiteral("API  发送检测版本"));
    QPointer<ZUVHomePageViewController> weakSelf(this);
    // The reply is dropped if the screen is gone. A failed check or a null record leaves m_version
    // empty, and the settings mark stays visible, because makeToolBarButton shows every mark it
    // places.
    ZUVAPIService::versionUpdateBlock([weakSelf](bool success, std::shared_ptr<ZUVVersionModel> version) {
        if (!weakSelf || !success || !version)
            return;
        weakSelf->m_version = *version;
        // The mark stays only while the server reports an update.
        weakSelf->settingPromptImageView()->setHidden(!version->updateStatus());
    });

    ZUVButton *immediately = immediatelyButton();
    immediately->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_camera_OK_nor")), ZUVControlStateNormal);
    immediately->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_camera_OK_high")), ZUVControlStateHover);
    immediately->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_button_camera_OK_press")), ZUVControlStatePressed);
    immediately->zuv_setTitle(QStringLiteral("立即检测"), ZUVControlStateNormal);
    // Mouse-up leads to didTapGoTest, which records the first run only when a test window actually
    // opened.
    immediately->zuv_addTarget(this, &ZUVHomePageViewController::didTapGoTest, ZUVControlEventMouseUp);
    ZUVButton *close = immediatelyCloseButton();
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("home_guide_close")), ZUVControlStateNormal);
    close->zuv_addTarget(this, &ZUVHomePageViewController::didTapImmediatelyClose, ZUVControlEventMouseUp);
}

void ZUVHomePageViewController::setupMakeAddSubviews()
{
    ZUVView *root = view();
    webContainerView(); // made in the view
    webView(); // made in the container; starts the page load
    popoverView(); // made in the cover, which is made in the view above the page and the tool bar
    // The guide in front of everything else.
    guideView()->raise();
    (void)root;
}

void ZUVHomePageViewController::setupMakeLayoutSubviews()
{
    // With 1280x800 content and a 34-point bar, the page area is (0, 0, 1280, 766): in y-up points
    // this is the lower part, with the bar above it.
    const QSizeF size = kContentSize;
    const double titleBarHeight = toolBar()->titleBarHeight();
    const QRectF pageArea = ZUVHomePageLayout::webContainerFrame(size, titleBarHeight);
    ZUVGeometry::setFrame(webContainerView(), pageArea);
    // The web view fills its container in the container's own coordinates, so its origin is 0,0.
    ZUVGeometry::setFrame(webView(), QRectF(QPointF(0, 0), pageArea.size()));
    // The cover spans the whole content, so the drop-down's frame inside it uses content
    // coordinates.
    ZUVGeometry::setFrame(popoverBackgroundView(), ZUVHomePageLayout::coverFrame(size));
    popoverView()->setFrame(ZUVHomePageLayout::popoverFrame(size, titleBarHeight));
}

ZUVView *ZUVHomePageViewController::webContainerView()
{
    // Because m_webContainerView is a QPointer, it becomes null if the widget is deleted, and the
    // next read then creates a new container.
    if (!m_webContainerView)
        m_webContainerView = new ZUVView(QRectF(), view());
    return m_webContainerView;
}

ZUVWebView *ZUVHomePageViewController::webView()
{
    if (m_webView)
        return m_webView;
    auto *webView = new ZUVWebView(webContainerView());
    // The view is stored before the handlers, scripts and load are set up, so any nested webView()
    // call returns this view instead of creating a second one.
    m_webView = webView;
    // didReceiveScriptMessage dispatches on these same four names.
    for (const QString &name : {kEndInstruction, kOnTokenFailed, kCallLiveClient, kCallNativeBrowser})
        webView->addScriptMessageHandler(name);
    connect(webView, &ZUVWebView::scriptMessageReceived, this, &ZUVHomePageViewController::didReceiveScriptMessage);
    // All three outcomes end in pageDidSettle, so the loading cover goes away on failure as well
    // as on success.
    connect(webView, &ZUVWebView::navigationFinished, this, [this] { pageDidSettle("5-------页面加载完成之后调用"); });
    connect(webView, &ZUVWebView::navigationFailed, this, [this] { pageDidSettle("----数据加载发生错误时调用"); });
    connect(webView, &ZUVWebView::provisionalNavigationFailed, this,
        [this] { pageDidSettle("6-------页面加载失败时调用"); });

    const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
    // The script is added before the load, so the first document already sees the session cookies.
    webView->addUserScript(cookieScript(ZUVUser::getToken(), user->userk(), ZUVUser::getUserIdentity()));
    ZUVWebView::removeAllWebsiteData();

    const QString homeurl = user->homeurl();
    // The address may be long, so the console line holds a shortened copy.
    qDebug().noquote() << QStringLiteral("homeurl: %1").arg(shortened(homeurl));
    // The page gets the session's token: only a web address is loaded. Anything else shows an empty
    // page, so the loading cover still goes and the student can sign out.
    if (const std::optional<QUrl> url = ZUVWebAddress::fromText(homeurl)) {
        webView->load(*url);
    } else {
        qWarning().noquote() << "Home: not loading" << shortened(homeurl)
                             << "- only http and https addresses are loaded";
        webView->load(kPlaceholderUrl);
    }
    return webView;
}

ZUVButton *ZUVHomePageViewController::makeToolBarButton(
    const QString &imageName, void (ZUVHomePageViewController::*action)(), ZUVImageView *promptMark)
{
    auto *button = new ZUVButton(QRectF(), view());
    // The normal image is kept because its size positions the prompt mark.
    const QPixmap normal = ZUVImages::pixmap(imageName + QStringLiteral("_normal"));
    button->zuv_setBackgroundImage(normal, ZUVControlStateNormal);
    button->zuv_setBackgroundImage(ZUVImages::pixmap(imageName + QStringLiteral("_highlight")), ZUVControlStateHover);
    button->zuv_setBackgroundImage(ZUVImages::pixmap(imageName + QStringLiteral("_pressed")), ZUVControlStatePressed);
    button->zuv_addTarget(this, action, ZUVControlEventMouseUp);
    if (promptMark) {
        // Reparenting moves the mark from the view onto the button, so it follows the button
        // wherever the tool bar places it.
        promptMark->setParent(button);
        // For example, with a 30x30 image the mark is (11, 16, 8, 8): 30-8-11 = 11 across and
        // 30-8-6 = 16 up, which puts its top edge 6 points below the image's top in y-up points.
        ZUVGeometry::setFrame(promptMark, ZUVHomePageLayout::promptMarkFrame(normal.deviceIndependentSize()));
        promptMark->show();
    }
    return button;
}

ZUVButton *ZUVHomePageViewController::refreshButton()
{
    if (!m_refreshButton)
        m_refreshButton = makeToolBarButton(QStringLiteral("home_refresh"), &ZUVHomePageViewController::didTapRefresh);
    return m_refreshButton;
}

ZUVButton *ZUVHomePageViewController::testingButton()
{
    if (!m_testingButton)
        m_testingButton = makeToolBarButton(
            QStringLiteral("home_testing"), &ZUVHomePageViewController::didTapTesting, testingPromptImageView());
    return m_testingButton;
}

ZUVImageView *ZUVHomePageViewController::testingPromptImageView()
{
    if (!m_testingPromptImageView)
        m_testingPromptImageView = setupPromptImageView();
    return m_testingPromptImageView;
}

ZUVButton *ZUVHomePageViewController::settingButton()
{
    if (!m_settingButton)
        m_settingButton = makeToolBarButton(
            QStringLiteral("home_setting"), &ZUVHomePageViewController::didTapSetting, settingPromptImageView());
    return m_settingButton;
}

ZUVImageView *ZUVHomePageViewController::settingPromptImageView()
{
    if (!m_settingPromptImageView)
        m_settingPromptImageView = setupPromptImageView();
    return m_settingPromptImageView;
}

ZUVImageView *ZUVHomePageViewController::setupPromptImageView()
{
    // Lives in the view until its button takes it.
    auto *mark = new ZUVImageView(QRectF(), view());
    mark->setZuv_image(ZUVImages::pixmap(QStringLiteral("home_prompt")));
    return mark;
}

ZUVButton *ZUVHomePageViewController::popoverBackgroundView()
{
    if (!m_popoverBackgroundView) {
        // The cover starts hidden; didTapSetting shows it, and hiding it also hides the drop-down,
        // which is its child.
        m_popoverBackgroundView = new ZUVButton(QRectF(), view());
        m_popoverBackgroundView->hide();
        m_popoverBackgroundView->setZuv_backgroundColor(ZUVColor::colorWithR(255, 255, 255, 0.001));
        // A mouse-down anywhere on the cover closes the drop-down through didTapBackground.
        m_popoverBackgroundView->zuv_addTarget(
            this, &ZUVHomePageViewController::didTapBackground, ZUVControlEventMouseDown);
    }
    return m_popoverBackgroundView;
}

ZUVPopover *ZUVHomePageViewController::popoverView()
{
    if (!m_popoverView) {
        m_popoverView = new ZUVPopover(popoverBackgroundView());
        // As the drop-down's delegate, this screen receives the upgrade and sign-out taps.
        m_popoverView->setDelegate(this);
    }
    return m_popoverView;
}

ZUVView *ZUVHomePageViewController::guideView()
{
    // view() is called for its side effect: it loads the view, so m_ui has been created before it
    // is used.
    view();
    return m_ui->guideView;
}

ZUVButton *ZUVHomePageViewController::immediatelyButton()
{
    view();
    return m_ui->immediatelyButton;
}

ZUVButton *ZUVHomePageViewController::immediatelyCloseButton()
{
    view();
    return m_ui->immediatelyCloseButton;
}

ZUVBaseWindow *ZUVHomePageViewController::homeWindow()
{
    // This is null when the window is not a ZUVBaseWindow; callers either hand it to
    // setBeforeWindow or check it before hiding.
    return qobject_cast<ZUVBaseWindow *>(view()->window());
}

bool ZUVHomePageViewController::userPassedDeviceTest()
{
    const QString userk = ZUVUser::getUserInfo()->userk();
    // An empty user key counts as not passed without any lookup; the stored value is the one
    // deviceTestResult writes under that key.
    return !userk.isEmpty() && ZUVUserDefaults::getValueWithKey(userk).toBool();
}

void ZUVHomePageViewController::viewWillAppear()
{
    // Layout runs on every appearance, and the test mark reflects the stored outcome each time.
    setupMakeLayoutSubviews();
    testingPromptImageView()->setHidden(userPassedDeviceTest());
    // The cover appears automatically only on the first appearance after a load; later showings
    // come from didTapRefresh.
    if (!m_onceToken) {
        m_onceToken = true;
        ZUVLoadingView::shareManager()->showInView(webContainerView());
    }
}

void ZUVHomePageViewController::viewDidAppear()
{
    const std::shared_ptr<ZUVUserModel> user = ZUVUser::getUserInfo();
    // The test opens automatically only while the first-run flag is unset and both step statuses
    // equal 1. The flag is set only after a test actually ran, so a refused attempt means it will
    // be offered again next time.
    if (!ZUVUserDefaults::getValueWithKey(kTestRunFirstKey).toBool() && user->step2Status() == 1
        && user->step1Status() == 1)
        didTapGoTest(immediatelyButton());
}

void ZUVHomePageViewController::didTapRefresh()
{
    // pageDidSettle hides the cover again once the reload finishes or fails.
    ZUVLoadingView::shareManager()->showInView(webContainerView());
    webView()->reload();
}

void ZUVHomePageViewController::pageDidSettle(const char *consoleLine)
{
    qDebug().noquote() << QString::fromUtf8(consoleLine);
    // The cover is shared by every screen: only take it away from this one.
    ZUVLoadingView *cover = ZUVLoadingView::shareManager();
    // If another screen has since taken the shared cover, its parent differs and the cover is left
    // alone.
    if (cover->parentWidget() == m_webContainerView)
        cover->hide();
}

void ZUVHomePageViewController::didTapTesting()
{
    runDeviceTest();
}

bool ZUVHomePageViewController::runDeviceTest()
{
    qDebug() << Q_FUNC_INFO;
    // The guide is hidden even when the request is refused because a test is already open.
    guideView()->hide();
    // One device test at a time: a page message arriving while it is open opens no second one.
    if (m_deviceTestOpen)
        return false;
    m_deviceTestOpen = true;
    QPointer<ZUVHomePageViewController> weakSelf(this);
    // The local shared pointer keeps the controller alive for the whole nested session.
    auto testing = std::make_shared<ZUVDeviceTestingWindowController>();
    testing->setBeforeWindow(homeWindow());
    testing->showWindow();
    // This blocks in a nested session until the test window closes, and events, including page
    // messages, are still handled meanwhile.
    ZUVModalSession::runModalForWindow(testing->window());
    // If the screen was destroyed during the session, no member may be touched, so the call
    // returns false.
    if (!weakSelf)
        return false;
    m_deviceTestOpen = false;
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap Testing"));
    return true;
}

void ZUVHomePageViewController::didTapGoTest(ZUVButton *)
{
    guideView()->hide();
    if (!runDeviceTest())
        return;
    // The value 1 is read back through toBool in viewDidAppear, which then stops opening the test
    // automatically.
    ZUVUserDefaults::setValue(1, kTestRunFirstKey);
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap GoTest"));
}

void ZUVHomePageViewController::didTapImmediatelyClose(ZUVButton *)
{
    guideView()->hide();
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap ImmediatelyClose"));
}

void ZUVHomePageViewController::deviceTestResult(const ZUVNotification &notification)
{
    // A missing "result" gives an invalid value, which reads as false and counts as a fail.
    const bool passed = notification.userInfo.value(QStringLiteral("result")).toBool();
    testingPromptImageView()->setHidden(passed);
    const QString userk = ZUVUser::getUserInfo()->userk();
    if (userk.isEmpty())
        qWarning() << "Home: no signed-in user to store the device-test outcome for";
    else
        ZUVUserDefaults::setValue(passed, userk);
    ZUVWrite::writeLog(QStringLiteral("Home界面  设备检测结果: %1").arg(passed ? 1 : 0));
    if (passed)
        ZUVAPIService::deviceTestblock();
}

void ZUVHomePageViewController::didTapSetting()
{
    popoverBackgroundView()->show();
    // Raising the cover puts it above the page and the tool bar, so a click anywhere reaches it.
    popoverBackgroundView()->raise();
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap Setting"));
}

void ZUVHomePageViewController::didTapBackground()
{
    popoverBackgroundView()->hide();
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap Background"));
}

void ZUVHomePageViewController::popoverDidTapUpgrade(ZUVButton *)
{
    ZUVWrite::writeLog(QStringLiteral("Home界面  popoverDidTap Upgrade"));
    popoverBackgroundView()->hide();
    auto upgrade = std::make_shared<ZUVUpgradeWindowController>();
    upgrade->setBeforeWindow(homeWindow());
    // This passes m_version as it stands, which is empty if the version check never succeeded.
    upgrade->setVersion(m_version);
    upgrade->showWindow();
    // This blocks until the upgrade window closes.
    ZUVModalSession::runModalForWindow(upgrade->window());
}

void ZUVHomePageViewController::popoverDidTapSignOut(ZUVButton *)
{
    ZUVWrite::writeLog(QStringLiteral("Home界面  popoverDidTap SignOut"));
    popoverBackgroundView()->hide();
    QPointer<ZUVHomePageViewController> weakSelf(this);
    ZUVAlert::showAlertWithMessage(
        QStringLiteral("提示"), QStringLiteral("你确定要退出当前账号么?"),
        {QStringLiteral("确定"), QStringLiteral("取消")}, ZUVImages::pixmap(QStringLiteral("common_prompt_icon")),
        [weakSelf](qint64 response) {
            // The first button confirms; the second button or an abort closes the alert and
            // nothing happens.
            if (response == ZUVAlertSecondButtonReturn || response == ZUVAlertAbortReturn)
                return;
            // The reply may arrive after the screen is gone, so weakSelf is checked before signing
            // out.
            ZUVAPIService::logoutBlock([weakSelf](bool success) {
                if (!weakSelf)
                    return;
                // The student asked to leave: without a network the server's session simply
                // expires, but this client signs out all the same.
                if (!success)
                    qWarning() << "Home: the sign-out request failed; signing out on this computer";
                weakSelf->signOut(kSignedOut);
            });
        },
        this);
}

void ZUVHomePageViewController::signOut(qint64 code)
{
    // The flag is set first, so messages the old page still delivers are dropped.
    m_sessionEnded = true;
    webView()->load(kPlaceholderUrl);
    // The sign-in screen receives the code before this screen is popped.
    ZUVNotificationCenter::defaultCenter().post(kSignOutNotification, code);
    popWindowController();
}

void ZUVHomePageViewController::windowChainDidEnd()
{
    // The session is over: the page must not go on acting for it from a closed window.
    m_sessionEnded = true;
    // m_webView is read directly because webView() would create a new view and start loading the
    // home page again.
    if (m_webView)
        m_webView->load(kPlaceholderUrl);
    ZUVBaseViewController::windowChainDidEnd();
}

void ZUVHomePageViewController::didReceiveScriptMessage(const QString &name, const QVariant &body)
{
    // describe keeps large bodies from flooding the console.
    qDebug().noquote() << QStringLiteral("userContentController body:%1 name:%2\n\n").arg(describe(body), name);
    // Posted before the page was replaced, it may arrive after the session ended (a ban, a sign-out):
    // nothing is opened or signed out for a session that is over.
    if (m_sessionEnded)
        return;
    if (name == kCallLiveClient) {
        enterClass(body);
    } else if (name == kCallNativeBrowser) {
        openLink(body);
    } else if (name == kEndInstruction) {
        // The test is offered at most once per view load, and only while no pass is stored.
        if (!m_onceTokenTmp && !userPassedDeviceTest()) {
            m_onceTokenTmp = true;
            didTapGoTest(immediatelyButton());
        }
    } else if (name == kOnTokenFailed) {
        // Repeated token failures from the page lead to a single sign-out with the forced code.
        if (!m_webTokenLose) {
            m_webTokenLose = true;
            signOut(kSessionInvalid);
        }
    }
}

void ZUVHomePageViewController::enterClass(const QVariant &body)
{
    // Until a pass is stored, the guide is shown instead of joining a class.
    if (!userPassedDeviceTest()) {
        guideView()->show();
        guideView()->raise();
        return;
    }
    const std::shared_ptr<ZUVBaseWindowController> room = m_roomScreen.lock();
    // lock() returns null once the room controller is gone, so only a pending join or a room
    // window that is still visible blocks the request.
    if (m_joiningRoom || (room && room->isWindowLoaded() && room->window()->isVisible())) {
        qDebug() << "Home: a class is being entered already; ignoring the request";
        return;
    }
    if (body.typeId() != QMetaType::QString) {
        qWarning() << "Home: a request to enter a class that is not text; ignored";
        return;
    }
    // The body must be JSON text, for example {"lessonId":42,"lessonName":"Math"}.
    const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8());
    if (!document.isObject()) {
        qWarning() << "Home: a request to enter a class that is not a JSON object; ignored";
        return;
    }
    const QJsonObject request = document.object();
    // Converting through QVariant accepts a number as well as a string, so lessonId 42 becomes
    // "42"; a missing key gives an empty id.
    const QString lessonId = request.value(QLatin1String("lessonId")).toVariant().toString();
    // A missing lessonName gives an empty name, and the join still goes ahead.
    const QString lessonName = request.value(QLatin1String("lessonName")).toVariant().toString();
    if (lessonId.isEmpty()) {
        qWarning() << "Home: a request to enter a class without a lesson; ignored";
        return;
    }

    ZUVWrite::writeLog(QStringLiteral("API  进入房间"));
    // The flag is set before the request is sent and cleared in didJoinRoom; if the screen is
    // destroyed first, the reply is dropped.
    m_joiningRoom = true;
    QPointer<ZUVHomePageViewController> weakSelf(this);
    ZUVAPIService::joinRoom(lessonId, [weakSelf, lessonName](bool success, std::shared_ptr<ZUVRoomModel> room) {
        if (weakSelf)
            weakSelf->didJoinRoom(success, room, lessonName);
    });
}

void ZUVHomePageViewController::didJoinRoom(
    bool success, const std::shared_ptr<ZUVRoomModel> &room, const QString &lessonName)
{
    // Clearing the flag first lets any outcome be followed by a new request.
    m_joiningRoom = false;
    if (success && room) {
        room->setLessonName(lessonName);
        ZUVBaseWindow *home = homeWindow();
        auto classRoom = std::make_shared<ZUVRoomWindowController>();
        classRoom->setBeforeWindow(home);
        // The weak reference feeds the busy check in enterClass without keeping the room alive.
        m_roomScreen = classRoom;
        classRoom->showWindow();
        if (home)
            home->hide();
        return;
    }
    // A failed join whose record carries 401 sends the sign-in screen the forced code and pops
    // this screen; other failures return without any message.
    if (room && room->state() == kSessionInvalid) {
        ZUVNotificationCenter::defaultCenter().post(kSignOutNotification, kSessionInvalid);
        popWindowController();
    }
}

void ZUVHomePageViewController::openLink(const QVariant &body)
{
    ZUVWrite::writeLog(QStringLiteral("Home界面  didTap url"));
    // A body that is not text becomes an empty address and goes through the same check.
    const QString address = body.typeId() == QMetaType::QString ? body.toString() : QString();
    // Only web addresses: a page must not make the client open local files or other schemes.
    if (!ZUVWebAddress::fromText(address)) {
        qWarning().noquote() << "Home: not opening" << describe(body) << "- only http and https addresses are opened";
        return;
    }
    ZUVBaseWindow *home = homeWindow();
    auto browser = std::make_shared<ZUVURLWindowController>();
    browser->setBeforeWindow(home);
    // The browser receives the original text rather than the parsed URL.
    browser->setUrlString(address);
    browser->showWindow();
    if (home)
        home->hide();
}
