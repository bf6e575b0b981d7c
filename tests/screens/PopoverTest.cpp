/*
 * Checks the settings drop-down, in three layers: the pure layout maths from a frame size, the
 * popover widget placing its parts at each frame, and clicks reaching a delegate. The same table
 * of frame sizes drives both the layout and the widget test, so the widget is held to exactly the
 * numbers `ZUVPopoverLayout::make` gives. The click tests use a shown parent so mouse events land
 * on the buttons, and swap delegates to cover full, partial, absent and destroyed ones. A last
 * test saves a side-by-side screenshot of the normal and hover looks.
 */
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "screens/home/ZUVPopover.h"
#include "screens/home/ZUVPopoverDelegate.h"
#include "screens/home/ZUVPopoverLayout.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Expected frames for one popover size. In every row the pointer is 10 x 4 at (w-20, h-4), the
// panel is the full width and h-4 tall, sign-out sits at y = h/2 - 30 and upgrade 30 below it. For
// example 104 x 84 gives pointer (84, 80), sign-out y 12, upgrade y 42; the 30 x 50 row pushes
// sign-out to y -5.
struct LayoutCase
{
    QSizeF size;
    QRectF arrow;
    QRectF background;
    QRectF signOut;
    QRectF upgrade;
};

// The home screen's 104 x 84 first; the others show what follows the frame and what does not.
const LayoutCase kLayoutCases[] {
    {{104, 84}, {84, 80, 10, 4}, {0, 0, 104, 80}, {0, 12, 104, 30}, {0, 42, 104, 30}},
    {{200, 124}, {180, 120, 10, 4}, {0, 0, 200, 120}, {0, 32, 200, 30}, {0, 62, 200, 30}},
    {{104, 64}, {84, 60, 10, 4}, {0, 0, 104, 60}, {0, 2, 104, 30}, {0, 32, 104, 30}},
    {{30, 50}, {10, 46, 10, 4}, {0, 0, 30, 46}, {0, -5, 30, 30}, {0, 25, 30, 30}},
};

// `make` depends only on the size, so each row is checked with no widget involved; the streamed
// size names the failing row.
TEST(PopoverLayout, placesPointerPanelAndItemsFromTheFrame)
{
    for (const LayoutCase &c : kLayoutCases) {
        const ZUVPopoverLayout layout = ZUVPopoverLayout::make(c.size);
        EXPECT_EQ(layout.arrow, c.arrow) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(layout.background, c.background) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(layout.signOutItem, c.signOut) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(layout.upgradeItem, c.upgrade) << c.size.width() << "x" << c.size.height();
    }
}

// The four parts are expected to exist from construction, before any frame is set.
TEST(Popover, madeWithoutAFrameHasItsPartsAndLaysThemOutAtEachFrame)
{
    QWidget parent;
    parent.resize(1280, 766);
    ZUVPopover popover(&parent);
    EXPECT_EQ(popover.arrowImageView()->parentWidget(), &popover);
    EXPECT_EQ(popover.backgroundView()->parentWidget(), &popover);
    // The two items live inside the panel, not directly in the popover, so their frames are
    // relative to the panel.
    EXPECT_EQ(popover.upgradeButton()->parentWidget(), popover.backgroundView());
    EXPECT_EQ(popover.signOutButton()->parentWidget(), popover.backgroundView());
    EXPECT_EQ(popover.upgradeButton()->zuv_title(), QStringLiteral("软件升级"));
    EXPECT_EQ(popover.signOutButton()->zuv_title(), QStringLiteral("退出登录"));

    for (const LayoutCase &c : kLayoutCases) {
        // The origin stays fixed and only the size varies; the expected frames are all relative,
        // so the origin must not leak into them.
        popover.setFrame(QRectF(QPointF(1170, 682), c.size));
        EXPECT_EQ(ZUVGeometry::frame(popover.arrowImageView()), c.arrow);
        EXPECT_EQ(ZUVGeometry::frame(popover.backgroundView()), c.background);
        EXPECT_EQ(ZUVGeometry::frame(popover.signOutButton()), c.signOut);
        EXPECT_EQ(ZUVGeometry::frame(popover.upgradeButton()), c.upgrade);
        // On screen the upgrade item is the upper one, the pointer at the very top.
        EXPECT_LT(popover.upgradeButton()->y(), popover.signOutButton()->y());
        EXPECT_EQ(popover.arrowImageView()->y(), 0);
    }
}

// Records each tap's name and sender in order. The QObject base matters: the last click test
// expects `delegate()` to fall back to null once this object is destroyed.
class RecordingDelegate : public QObject, public ZUVPopoverDelegate
{
public:
    void popoverDidTapSignOut(ZUVButton *sender) override { taps.append({QStringLiteral("signOut"), sender}); }
    void popoverDidTapUpgrade(ZUVButton *sender) override { taps.append({QStringLiteral("upgrade"), sender}); }
    QList<QPair<QString, ZUVButton *>> taps;
};

// Takes part in the upgrade item only.
class UpgradeOnlyDelegate : public ZUVPopoverDelegate
{
public:
    void popoverDidTapUpgrade(ZUVButton *) override { ++upgrades; }
    int upgrades = 0;
};

// Clicks at the button's centre in its own coordinates, so the hit does not depend on the button's
// position.
void click(ZUVButton *item)
{
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, item->rect().center());
}

// A shown 400 x 300 parent with the popover at the home screen's 104 x 84 frame.
class PopoverClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(400, 300);
        popover = new ZUVPopover(&parent);
        popover->setFrame(QRectF(100, 100, 104, 84));
        parent.show();
    }

    QWidget parent;
    // Owned by `parent` and deleted with it, so the fixture never deletes it itself.
    ZUVPopover *popover = nullptr; // child of parent
};

TEST_F(PopoverClicks, eachItemReachesTheDelegateWithItselfAsSender)
{
    RecordingDelegate delegate;
    popover->setDelegate(&delegate);
    click(popover->upgradeButton());
    click(popover->signOutButton());
    ASSERT_EQ(delegate.taps.size(), 2);
    EXPECT_EQ(delegate.taps.at(0), qMakePair(QStringLiteral("upgrade"), popover->upgradeButton()));
    EXPECT_EQ(delegate.taps.at(1), qMakePair(QStringLiteral("signOut"), popover->signOutButton()));
    // Taps report to the delegate and nothing more; hiding the drop-down is left to whoever
    // handles the tap.
    EXPECT_TRUE(popover->isVisible()) << "the drop-down does not hide itself";
}

TEST_F(PopoverClicks, withoutADelegateOrItsOperationAClickDoesNothing)
{
    // With no delegate set, clicks must simply be ignored, with no crash.
    click(popover->upgradeButton()); // no delegate at all
    click(popover->signOutButton());

    UpgradeOnlyDelegate partial;
    popover->setDelegate(&partial);
    // The partial delegate has no sign-out override, so only the upgrade click after it counts,
    // giving 1.
    click(popover->signOutButton());
    click(popover->upgradeButton());
    EXPECT_EQ(partial.upgrades, 1);

    auto gone = std::make_unique<RecordingDelegate>();
    popover->setDelegate(gone.get());
    // Destroying the delegate while it is still set must leave the popover with no delegate rather
    // than one pointing at freed memory; the click after it must be ignored.
    gone.reset();
    EXPECT_EQ(popover->delegate(), nullptr);
    click(popover->upgradeButton());
}

TEST_F(PopoverClicks, screenshotOfTheDropDownWithAndWithoutHover)
{
    // Normal on the left, the upgrade item under the pointer on the right, enlarged to be looked at.
    popover->upgradeButton()->setZuv_cancelHighlighted(false);
    const QImage normal = popover->grab().toImage();
    // Sets the hover state directly instead of moving the mouse, so the grab does not depend on
    // the real cursor.
    popover->upgradeButton()->setControlState(ZUVControlStateHover);
    const QImage hover = popover->grab().toImage();
    EXPECT_NE(normal, hover) << "the hover look shows";

    // Two grabs side by side with a 10-pixel white margin around them and none between: the second
    // is drawn at x = width + 10, right after the first.
    QImage sheet(normal.width() * 2 + 20, normal.height() + 20, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(10, 10, normal);
    painter.drawImage(normal.width() + 10, 10, hover);
    painter.end();
    // The output folder comes from the build as a macro and is created if it is missing.
    const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    // Enlarged three times so the pixels can be inspected; a failed save fails the test.
    EXPECT_TRUE(sheet.scaled(sheet.size() * 3).save(folder + QStringLiteral("/settings_drop_down.png")));
}

} // namespace
