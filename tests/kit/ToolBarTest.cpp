/*
 * Checks how ZUVToolBar lays out its logo, separator and title for a given bar size and horizontal
 * margin. It also checks how the bar starts, how the separator follows the title text, and how
 * left and right button lists are adopted and placed. Placement happens when setFrame is called,
 * so each test sets margins and button lists before the frame it checks. Buttons from makeButtons
 * stay in unique_ptrs until the bar is their Qt parent; the pointers are then released so each
 * widget is deleted only once.
 */
#include "kit/ZUVButton.h"
#include "kit/ZUVToolBar.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Compares frames in the ZUVGeometry space the bar is laid out in, not Qt's geometry().
QRectF frameOf(const QWidget *view)
{
    return ZUVGeometry::frame(view);
}

// Buttons owned by the test until a bar adopts them.
QList<QWidget *> makeButtons(int count, std::vector<std::unique_ptr<ZUVButton>> &keep)
{
    QList<QWidget *> buttons;
    for (int i = 0; i < count; ++i) {
        // Each button starts at (1, 2, 3, 4), a frame no layout in these tests produces, so a
        // button still there was never placed.
        keep.push_back(std::make_unique<ZUVButton>(QRectF(1, 2, 3, 4)));
        buttons.append(keep.back().get());
    }
    return buttons;
}

// One bar size and margin, with the frames its logo, separator and title must get.
struct FixedPartsCase
{
    const char *name;
    QSizeF barSize;
    double marginX;
    QRectF logo;
    QRectF separator;
    QRectF title;
};

class ToolBarFixedParts : public ::testing::TestWithParam<FixedPartsCase>
{ };

} // namespace

TEST_P(ToolBarFixedParts, SitAtTheirFixedFrames)
{
    const FixedPartsCase &c = GetParam();
    QWidget parent;
    parent.resize(1200, 300);
    ZUVToolBar bar(QRectF(), &parent);
    // The margin goes in before the frame because the bar places its parts when its frame is set.
    bar.setMarginX(c.marginX);
    bar.setFrame(QRectF(QPointF(0, 250), c.barSize));

    // The logo sits at x = marginX + 40 and y = (height − 49) / 2, e.g. 36 + 40 = 76 and (50 − 49)
    // / 2 = 0.5. The separator is 135 further right at (height − 16) / 2, and the title 31 past
    // the separator at (height − 20) / 2.
    EXPECT_EQ(frameOf(bar.logoImageView()), c.logo);
    EXPECT_EQ(frameOf(bar.verticalSeperaterView()), c.separator);
    EXPECT_EQ(frameOf(bar.titleLabel()), c.title);
}

// A zero-size bar still gets its fixed-size parts, centred on height 0 and so at negative y.
INSTANTIATE_TEST_SUITE_P(Bars, ToolBarFixedParts,
    ::testing::Values(FixedPartsCase {"ClassRoom800x50Margin36", QSizeF(800, 50), 36, QRectF(76, 0.5, 105, 49),
                          QRectF(211, 17, 1, 16), QRectF(242, 15, 200, 20)},
        FixedPartsCase {"Home1000x34Margin22", QSizeF(1000, 34), 22, QRectF(62, -7.5, 105, 49), QRectF(197, 9, 1, 16),
            QRectF(228, 7, 200, 20)},
        FixedPartsCase {"EmptyBar", QSizeF(0, 0), 0, QRectF(40, -24.5, 105, 49), QRectF(175, -8, 1, 16),
            QRectF(206, -10, 200, 20)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ToolBar, StartsClearWithItsThreePartsAndTheSeparatorHidden)
{
    ZUVToolBar bar;
    EXPECT_EQ(bar.zuv_backgroundColor().alpha(), 0);
    // Direct children come in creation order; exactly three means the bar makes nothing else until
    // buttons are added.
    const QList<QWidget *> children = bar.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children.at(0), bar.logoImageView());
    EXPECT_EQ(children.at(1), bar.verticalSeperaterView());
    EXPECT_EQ(children.at(2), bar.titleLabel());
    EXPECT_TRUE(bar.verticalSeperaterView()->isHidden());
    EXPECT_EQ(bar.titleBarHeight(), 0);
    EXPECT_EQ(bar.titleLabel()->font().pixelSize(), 14);
    EXPECT_EQ(bar.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST(ToolBar, SeparatorShowsExactlyWhileTheTitleHasText)
{
    ZUVToolBar bar;
    bar.setTitle(QStringLiteral("Python 入门第一课"));
    EXPECT_FALSE(bar.verticalSeperaterView()->isHidden());
    EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Python 入门第一课"));

    // Both an empty and a null string count as no text.
    bar.setTitle(QStringLiteral(""));
    EXPECT_TRUE(bar.verticalSeperaterView()->isHidden());
    bar.setTitle(QStringLiteral("第二课"));
    EXPECT_FALSE(bar.verticalSeperaterView()->isHidden());
    bar.setTitle(QString());
    EXPECT_TRUE(bar.verticalSeperaterView()->isHidden());
}

TEST(ToolBar, RightButtonsRunFlushAgainstTheRightEdgeInListOrder)
{
    std::vector<std::unique_ptr<ZUVButton>> keep;
    ZUVToolBar bar;
    const QList<QWidget *> buttons = makeButtons(3, keep);
    bar.setRightButtons(buttons);
    // Layout happens here, after the list is set: each button is 44 wide and as tall as the bar,
    // so the first starts at 1000 − 3 × 44 = 868.
    bar.setFrame(QRectF(0, 0, 1000, 34));

    EXPECT_EQ(frameOf(buttons.at(0)), QRectF(868, 0, 44, 34));
    EXPECT_EQ(frameOf(buttons.at(1)), QRectF(912, 0, 44, 34));
    EXPECT_EQ(frameOf(buttons.at(2)), QRectF(956, 0, 44, 34));
    // Adoption makes the bar itself each button's parent.
    for (QWidget *button : buttons)
        EXPECT_EQ(button->parentWidget(), &bar);
    // Released so that only the bar, as Qt parent, deletes the buttons; the vector would otherwise
    // delete them a second time.
    for (auto &button : keep)
        (void)button.release(); // the bar owns them now
}

TEST(ToolBar, MarginReadsTenWhileZeroAndInsetsTheLeftButtonsTwice)
{
    std::vector<std::unique_ptr<ZUVButton>> keep;
    ZUVToolBar bar;
    bar.setMarginX(36);
    const QList<QWidget *> buttons = makeButtons(2, keep);
    bar.setLeftButtons(buttons);
    // Released before the checks, since bar is destroyed before keep and deletes the buttons
    // first.
    for (auto &button : keep)
        (void)button.release();

    // margin() reports 10 while the stored margin is zero.
    EXPECT_EQ(bar.margin(), 10);
    bar.setFrame(QRectF(0, 0, 800, 50));
    // Left buttons start at marginX + 28 + 2 × margin: 36 + 28 + 2 × 10 = 84, and the second one
    // 44 further.
    EXPECT_EQ(frameOf(buttons.at(0)), QRectF(36 + 48, 0, 44, 50));
    EXPECT_EQ(frameOf(buttons.at(1)), QRectF(36 + 48 + 44, 0, 44, 50));

    // Setting zero still reads 10; a margin of 5 moves the first button to 36 + 28 + 10 = 74.
    bar.setMargin(0);
    EXPECT_EQ(bar.margin(), 10);
    bar.setMargin(5);
    EXPECT_EQ(bar.margin(), 5);
    bar.setFrame(QRectF(0, 0, 800, 50));
    EXPECT_EQ(frameOf(buttons.at(0)), QRectF(36 + 38, 0, 44, 50));
}

TEST(ToolBar, ASecondRightListAddsItsViewsAndOnlyItIsLaidOut)
{
    std::vector<std::unique_ptr<ZUVButton>> keep;
    ZUVToolBar bar;
    // The frame is set first, so both lists below come after the last frame change.
    bar.setFrame(QRectF(0, 0, 500, 40));
    const QList<QWidget *> first = makeButtons(2, keep);
    const QList<QWidget *> second = makeButtons(1, keep);
    for (auto &button : keep)
        (void)button.release();

    bar.setRightButtons(first);
    // A list set after the last frame change is not placed until the next one.
    EXPECT_EQ(frameOf(first.at(0)), QRectF(1, 2, 3, 4));
    bar.setRightButtons(second);
    bar.setFrame(QRectF(0, 0, 500, 40));

    // Both lists are adopted (2 + 1 direct ZUVButton children), though rightButtons() reports only
    // the latest.
    EXPECT_EQ(bar.findChildren<ZUVButton *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
    EXPECT_EQ(bar.rightButtons(), second);
    // Only the second list is placed: 500 − 44 = 456, while the first list keeps its starting
    // frame.
    EXPECT_EQ(frameOf(second.at(0)), QRectF(456, 0, 44, 40));
    EXPECT_EQ(frameOf(first.at(0)), QRectF(1, 2, 3, 4));
    EXPECT_EQ(frameOf(first.at(1)), QRectF(1, 2, 3, 4));
}

TEST(ToolBar, ButtonsKeepTheirVisibilityWhenAdopted)
{
    std::vector<std::unique_ptr<ZUVButton>> keep;
    QWidget window;
    // The window owns the bar through its parent; the window is shown so isVisible reflects real
    // visibility.
    ZUVToolBar *bar = new ZUVToolBar(QRectF(0, 0, 300, 40), &window);
    window.show();
    const QList<QWidget *> buttons = makeButtons(2, keep);
    buttons.at(1)->hide();
    bar->setRightButtons(buttons);
    for (auto &button : keep)
        (void)button.release();

    EXPECT_TRUE(buttons.at(0)->isVisible());
    // Reparenting leaves the earlier explicit hide in place.
    EXPECT_TRUE(buttons.at(1)->isHidden());
}
