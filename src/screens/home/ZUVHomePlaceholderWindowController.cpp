/*
 * Makes the placeholder home window and its content. loadWindow wraps a new placeholder view
 * controller, given this controller's beforeWindow, in a centred kWidth x kHeight window of fixed
 * size. windowDidLoad lays out the title bar after the base set-up. viewDidLoad logs the entry,
 * colours the tool bar and the view, and stacks a greeting above a notice in the middle.
 */
#include "screens/home/ZUVHomePlaceholderWindowController.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVToolBar.h"
#include "kit/ZUVView.h"

#include <QLabel>
#include <QVBoxLayout>

ZUVHomePlaceholderWindowController::ZUVHomePlaceholderWindowController() = default;

void ZUVHomePlaceholderWindowController::loadWindow()
{
    auto controller = std::make_unique<ZUVHomePlaceholderViewController>();
    controller->setBeforeWindow(beforeWindow());
    auto window = ZUVBaseWindow::windowWithContentViewController(std::move(controller));
    window->setFixedContentSize(QSizeF(kWidth, kHeight));
    window->center();
    setWindow(std::move(window));
}

void ZUVHomePlaceholderWindowController::windowDidLoad()
{
    ZUVBaseWindowController::windowDidLoad();
    window()->layoutTitleBar(kTitleBarHeight);
}

ZUVHomePlaceholderViewController::ZUVHomePlaceholderViewController() = default;

void ZUVHomePlaceholderViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入Home界面"));
    // Height and margin are set before the base viewDidLoad, because the bar is pinned at the
    // values it has when the base set-up runs.
    toolBar()->setTitleBarHeight(ZUVHomePlaceholderWindowController::kTitleBarHeight);
    toolBar()->setMarginX(22);
    ZUVBaseViewController::viewDidLoad();
    toolBar()->setZuv_backgroundColor(ZUVColor::colorWithR(11, 200, 181, 1));
    view()->setZuv_backgroundColor(Qt::white);
    // The view gets the window's content size in whole pixels, 1280 x 800.
    view()->resize(int(ZUVHomePlaceholderWindowController::kWidth), int(ZUVHomePlaceholderWindowController::kHeight));

    auto *greeting = new QLabel(QStringLiteral("%1，欢迎回来").arg(ZUVUser::getUserInfo()->name()), view());
    greeting->setObjectName(QStringLiteral("greetingLabel"));
    // The name comes from the server: shown as it is, never as markup.
    greeting->setTextFormat(Qt::PlainText);
    greeting->setAlignment(Qt::AlignCenter);
    greeting->setStyleSheet(QStringLiteral("color: #333333; font-size: 28px;"));
    auto *notice = new QLabel(QStringLiteral("首页正在建设中"), view());
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("color: #999999; font-size: 16px;"));
    // Equal stretches above and below keep the two labels together in the vertical middle of the
    // view.
    auto *layout = new QVBoxLayout(view());
    layout->addStretch();
    layout->addWidget(greeting);
    layout->addWidget(notice);
    layout->addStretch();
}
