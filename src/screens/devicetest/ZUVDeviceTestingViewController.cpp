/*
 * Runs the device test screen. The start button shows the test page; the test page's result tap
 * shows the result page with its data; a retest goes back to the test page; success posts a
 * notification and closes. Both pages are made on first use as hidden children of the root view,
 * with this screen as their delegate, and are laid over the whole content, the result page raised
 * last and so on top. Closing ends the test through the window closing or, when the view is its
 * own window, directly; destroying the screen ends it as well.
 */
#include "screens/devicetest/ZUVDeviceTestingViewController.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "screens/devicetest/ZUVTestResultView.h"
#include "screens/devicetest/ZUVTestView.h"
#include "ui_ZUVDeviceTestingViewController.h"

#include <QDebug>

ZUVDeviceTestingViewController::ZUVDeviceTestingViewController() = default;

ZUVDeviceTestingViewController::~ZUVDeviceTestingViewController()
{
    // The screen going without its window having closed (its owner let it go) still ends the test.
    endTest();
}

void ZUVDeviceTestingViewController::loadView()
{
    auto root = std::make_unique<ZUVView>();
    m_ui = std::make_unique<Ui::ZUVDeviceTestingViewController>();
    m_ui->setupUi(root.get());
    setView(std::move(root));
}

// The log line comes first, then the base setup, then this screen's colours and controls.
void ZUVDeviceTestingViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入Testing界面"));
    ZUVBaseViewController::viewDidLoad();
    view()->setZuv_backgroundColor(Qt::white);
    m_ui->titleView->setZuv_backgroundColor(ZUVColor::colorWithR(11, 191, 173, 1));

    // Each state has its own background image: normal, hover and pressed.
    ZUVButton *start = m_ui->startTestButton;
    QFont font;
    font.setPixelSize(16);
    start->setZuv_titleFont(font);
    start->zuv_setTitleColor(Qt::white, ZUVControlStateNormal);
    start->zuv_setTitle(QStringLiteral("开始检测"), ZUVControlStateNormal);
    start->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_no")), ZUVControlStateNormal);
    start->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_high")), ZUVControlStateHover);
    start->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("common_button_bg_green_press")), ZUVControlStatePressed);
    // Both buttons act on mouse up, so a press dragged off the button does not count.
    start->zuv_addTarget(this, &ZUVDeviceTestingViewController::didTapStartTest, ZUVControlEventMouseUp);

    ZUVButton *close = m_ui->closeButton;
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red")), ZUVControlStateNormal);
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red_hover")), ZUVControlStateHover);
    close->zuv_addTarget(this, &ZUVDeviceTestingViewController::didTapClose, ZUVControlEventMouseUp);
    close->raise(); // above the tool bar

    // The pages cover the whole content, as the view lies in its window.
    const QRectF frame = view()->bounds();
    // Made here so both pages exist and are stacked before any tap; each stays hidden until shown.
    ZUVTestView *test = testView();
    test->setFrame(frame);
    test->raise();
    ZUVTestResultView *result = resultView();
    ZUVGeometry::setFrame(result, frame);
    result->raise();
}

ZUVTestView *ZUVDeviceTestingViewController::testView()
{
    // Hidden on creation, so it shows only after a start or retest tap.
    if (!m_testView) {
        auto *page = new ZUVTestView(view()); // child of the view
        page->hide();
        page->setDelegate(this);
        m_testView = page;
    }
    return m_testView;
}

ZUVTestResultView *ZUVDeviceTestingViewController::resultView()
{
    // Made hidden as well; testViewDidTapResult() shows it.
    if (!m_resultView) {
        auto *page = new ZUVTestResultView(view()); // child of the view
        page->hide();
        page->setDelegate(this);
        m_resultView = page;
    }
    return m_resultView;
}

ZUVButton *ZUVDeviceTestingViewController::startTestButton() const
{
    // Null before loadView() has built the form.
    return m_ui ? m_ui->startTestButton : nullptr;
}

ZUVButton *ZUVDeviceTestingViewController::closeButton() const
{
    return m_ui ? m_ui->closeButton : nullptr;
}

void ZUVDeviceTestingViewController::didTapStartTest(ZUVButton *sender)
{
    Q_UNUSED(sender);
    ZUVWrite::writeLog(QStringLiteral("Testing界面  didTap StartTest"));
    // Start and retest take the same path: show the test page, then setType(0).
    ZUVTestView *test = testView();
    test->show();
    test->setType(0);
}

void ZUVDeviceTestingViewController::testViewDidTapResult(ZUVTestView *testView, const QVariantMap &testData)
{
    ZUVWrite::writeLog(QStringLiteral("Testing界面 ZUVTestResultView  didTap Result"));
    // The result page is shown before the test page is hidden, and its data is set after showing.
    ZUVTestResultView *result = resultView();
    result->show();
    testView->hide();
    result->setData(testData);
}

void ZUVDeviceTestingViewController::testResultViewDidTapRetest(ZUVTestResultView *view, ZUVButton *sender)
{
    Q_UNUSED(sender);
    ZUVWrite::writeLog(QStringLiteral("Testing界面 ZUVTestResultView  didTap Retest"));
    view->hide();
    ZUVTestView *test = testView();
    test->show();
    test->setType(0);
}

void ZUVDeviceTestingViewController::testResultViewDidTapTestSuccess(ZUVTestResultView *view, ZUVButton *sender)
{
    Q_UNUSED(view);
    Q_UNUSED(sender);
    qDebug() << Q_FUNC_INFO;
    // Posted with no object and a user info of result 1, then the screen closes the same way its
    // close button does.
    ZUVNotificationCenter::defaultCenter().post(
        QStringLiteral("RequestNotificationDeviceTestResult"), QVariant(), QVariantMap {{QStringLiteral("result"), 1}});
    didTapClose(m_ui->closeButton);
}

// When the view is not inside a separate window, nothing can be closed, so the test is ended here
// instead.
void ZUVDeviceTestingViewController::didTapClose(ZUVButton *sender)
{
    Q_UNUSED(sender);
    ZUVWrite::writeLog(QStringLiteral("Testing界面  didTap Close"));
    // Closing the window ends the test and the modal session its opener runs.
    if (QWidget *target = view()->window(); target != view())
        target->close();
    else
        endTest();
}

// The result page is checked first because it lies above the test page; with neither page shown,
// the whole screen closes.
void ZUVDeviceTestingViewController::didTapShownPageClose()
{
    if (m_resultView && m_resultView->isVisible())
        m_resultView->didTapClose(m_resultView->closeButton());
    else if (m_testView && m_testView->isVisible())
        m_testView->didTapClose(m_testView->closeButton());
    else
        didTapClose(m_ui->closeButton);
}

// Only the test page has a test to end; when it was never made, nothing happens.
void ZUVDeviceTestingViewController::endTest()
{
    if (m_testView)
        m_testView->endTest();
}
