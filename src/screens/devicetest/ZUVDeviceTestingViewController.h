#pragma once

#include "kit/ZUVBaseViewController.h"
#include "screens/devicetest/ZUVTestResultViewDelegate.h"
#include "screens/devicetest/ZUVTestViewDelegate.h"

#include <QPointer>

#include <memory>

class ZUVButton;
class ZUVTestResultView;
class ZUVTestView;

namespace Ui {
class ZUVDeviceTestingViewController;
}

// The content of the device-test window: three pages stacked in one view. The start page lies
// at the bottom, the test page above it and the result page on top; the controller shows or
// hides the upper two.
class ZUVDeviceTestingViewController : public ZUVBaseViewController,
                                       public ZUVTestViewDelegate,
                                       public ZUVTestResultViewDelegate
{
    Q_OBJECT
public:
    ZUVDeviceTestingViewController();
    ~ZUVDeviceTestingViewController() override;

    // The start page's controls; they live with the view.
    ZUVButton *startTestButton() const;
    ZUVButton *closeButton() const;

    // The pages, made hidden on first read as children of the view.
    ZUVTestView *testView();
    ZUVTestResultView *resultView();

    // Start page actions.
    void didTapStartTest(ZUVButton *sender);
    void didTapClose(ZUVButton *sender);
    // The close button of the page on show, as if clicked: a close the desktop asks for does what
    // the student sees it do (the test page asks first, the result page reports its outcome).
    void didTapShownPageClose();

    // The test page has finished a run.
    void testViewDidTapResult(ZUVTestView *testView, const QVariantMap &testData) override;
    // The result page's main button.
    void testResultViewDidTapRetest(ZUVTestResultView *view, ZUVButton *sender) override;
    void testResultViewDidTapTestSuccess(ZUVTestResultView *view, ZUVButton *sender) override;

    // Stops the test page and releases the engine; runs on every close of the window and when
    // the screen goes. Safe to call more than once.
    void endTest();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<Ui::ZUVDeviceTestingViewController> m_ui;
    QPointer<ZUVTestView> m_testView; // child of the view
    QPointer<ZUVTestResultView> m_resultView; // child of the view
};
