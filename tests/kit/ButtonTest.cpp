/*
 * Tests ZUVButton's states, looks, event numbers and drawing. The Button fixture places a 100 by
 * 40 button at (10, 10) in a plain window and attaches an EventRecorder, whose numbers list
 * collects the event numbers the button reports. The ControlTestSupport helpers send enter, leave,
 * move and wheel events. The control state is a bit set (hover 1, pressed 2, disabled 4, selected
 * 8), and the look shown is picked from these bits by priority, falling back to the normal look.
 * Frames are y-up, so the drawing checks convert with ZUVGeometry::paintRect, and screenshot cells
 * count rows from the bottom.
 */
#include "ControlTestSupport.h"

#include "kit/ZUVButton.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Numbers = std::vector<quint64>;

// A filled square pixmap, 20 by 20 unless a side is given, so images can be told apart by colour.
QPixmap solid(Qt::GlobalColor color, int side = 20)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// Pixmaps are compared by their image contents.
bool samePixels(const QPixmap &a, const QPixmap &b)
{
    return a.toImage() == b.toImage();
}

// A shown button with a recorder on every event number.
class Button : public ::testing::Test
{
protected:
    QWidget window;
    // The window is its parent and so owns it; it is destroyed together with the fixture's window.
    ZUVButton *button = new ZUVButton(QRectF(10, 10, 100, 40), &window);
    EventRecorder recorder;
    // In button coordinates: inside lies within the 100 by 40 button, outside is well past it.
    const QPoint inside {50, 20};
    const QPoint outside {300, 300};

    void SetUp() override
    {
        window.resize(200, 100);
        recorder.listenTo(*button);
        // The cursor shown while hovered. The tests expect it to appear only once hover handling
        // is on.
        button->setZuv_contentInsetCursor(QCursor(Qt::PointingHandCursor));
    }

    // Enters and then moves inside, as a pointer arriving over the button would.
    void hover()
    {
        sendEnter(button, inside);
        sendMouseMove(button, inside, Qt::NoButton);
    }
};

TEST_F(Button, StartsWithWhiteNormalTitleAndHoverOff)
{
    // A new button has a white normal title, the image-above-title arrangement, a 15-pixel font
    // and a background alpha of about 0.003. isHighlighted starts true; the next test shows it
    // turns false once a hover look is given.
    EXPECT_EQ(button->stateAttributes().value(ZUVControlStateNormal).titleColor, QColor(Qt::white));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(button->zuv_enabled());
    EXPECT_FALSE(button->zuv_selected());
    EXPECT_EQ(button->zuv_titleAlignment(), ZUVTitleAlignmentImageAboveTitle);
    EXPECT_EQ(button->zuv_titleFont().pixelSize(), 15);
    EXPECT_EQ(button->titleAttributes().alignment, 2u);
    EXPECT_EQ(button->titleAttributes().lineBreakMode, 5u);
    EXPECT_EQ(button->zuv_alignment(), 0u);
    EXPECT_NEAR(button->zuv_backgroundColor().alphaF(), 0.003, 0.0001);

    button->zuv_setImage(solid(Qt::blue), ZUVControlStateNormal);
    hover();
    sendLeave(button);
    EXPECT_EQ(recorder.numbers, Numbers({2048})); // moves are reported; entering and leaving are not
    EXPECT_EQ(button->controlState(), 0);
    // Without hover handling, the cursor is never set on the widget.
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
}

TEST_F(Button, AHoverLookSwitchesHoverHandlingOn)
{
    const QPixmap normal = solid(Qt::blue);
    const QPixmap hovered = solid(Qt::red);
    button->zuv_setImage(normal, ZUVControlStateNormal);
    button->zuv_setImage(hovered, ZUVControlStateHover);
    // Giving a hover image is what switches hover handling on, as isHighlighted turning false
    // shows.
    EXPECT_FALSE(button->isHighlighted());

    sendEnter(button, inside);
    // With hover handling on, entering reports 1 and leaving reports 2, and the image and cursor
    // follow.
    EXPECT_EQ(recorder.numbers, Numbers({1}));
    EXPECT_TRUE(samePixels(button->zuv_image(), hovered));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button->zuv_state(), quint64(ZUVControlStateHover));

    sendLeave(button);
    EXPECT_EQ(recorder.numbers, Numbers({1, 2}));
    EXPECT_TRUE(samePixels(button->zuv_image(), normal));
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor)); // back to the cursor it inherited
}

TEST_F(Button, ExitWithoutEnteringChangesNoCursor)
{
    button->setCursor(Qt::IBeamCursor);
    button->zuv_setTitle(QStringLiteral("x"), ZUVControlStateHover);
    // Leaving without a preceding enter keeps the widget's own cursor, even with a hover look set.
    sendLeave(button);
    EXPECT_EQ(button->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(Button, LookFollowsStatePriorityAndFallsBackToNormal)
{
    // Only the normal state has an image, so every row must draw the blue one. The empty hover
    // title falls back to the normal title, while the hover colour still applies.
    button->zuv_setTitle(QStringLiteral("上课"), ZUVControlStateNormal);
    button->zuv_setImage(solid(Qt::blue), ZUVControlStateNormal);
    button->zuv_setTitle(QString(), ZUVControlStateHover); // empty: the normal title shows
    button->zuv_setTitleColor(Qt::yellow, ZUVControlStateHover);
    button->zuv_setTitle(QStringLiteral("已选"), ZUVControlStateSelected);
    button->zuv_setTitle(QStringLiteral("禁用"), ZUVControlStateDisabled);

    // Each row holds the raw bits, the single state expected to win, and the title and colour
    // shown. The rows put disabled over pressed over hover over selected. For example, 8 | 1 | 2 =
    // 11 picks pressed, which has no record of its own, so normal white shows.
    const struct
    {
        qint64 bits;
        quint64 state;
        QString title;
        QColor titleColor;
    } cases[] = {
        {0, 0, QStringLiteral("上课"), Qt::white}, {8, 8, QStringLiteral("已选"), Qt::white},
        {8 | 1, 1, QStringLiteral("上课"), Qt::yellow}, // hover shows over selected
        {8 | 1 | 2, 2, QStringLiteral("上课"), Qt::white}, // no pressed record: normal
        {4 | 2, 4, QStringLiteral("禁用"), Qt::white}, // disabled over pressed
        {16, 0, QStringLiteral("上课"), Qt::white}, // unknown bits: normal
    };
    for (const auto &c : cases) {
        // setControlState takes the bits as given, including bits outside the known states.
        button->setControlState(c.bits);
        EXPECT_EQ(button->zuv_state(), c.state) << c.bits;
        EXPECT_EQ(button->zuv_title(), c.title) << c.bits;
        EXPECT_EQ(button->zuv_titleColor(), c.titleColor) << c.bits;
        EXPECT_TRUE(samePixels(button->zuv_image(), solid(Qt::blue))) << c.bits; // no state has its own image
    }
}

TEST_F(Button, PerStateSetterClearsTheSelectedBitButNotTheFlag)
{
    button->zuv_setTitle(QStringLiteral("normal"), ZUVControlStateNormal);
    button->zuv_setTitle(QStringLiteral("selected"), ZUVControlStateSelected);
    button->setZuv_selected(true);
    EXPECT_EQ(button->zuv_title(), QStringLiteral("selected"));

    // Setting a per-state look clears the selected bit from the control state while zuv_selected
    // stays true, so the title falls back to normal.
    button->zuv_setTitleColor(Qt::red, ZUVControlStateSelected);
    EXPECT_EQ(button->controlState(), 0);
    EXPECT_EQ(button->zuv_title(), QStringLiteral("normal"));
    EXPECT_TRUE(button->zuv_selected());
}

TEST_F(Button, ClickIsAReleaseInside)
{
    // A click reports 4 on press and 16 on release inside.
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(recorder.numbers, Numbers({4, 16}));
}

TEST_F(Button, ReleaseOutsideIsNoClickUnlessEveryReleaseCounts)
{
    // Runs the same drag out twice. Without tostRespond a release outside reports only 4 and 8;
    // with it, 16 is reported as well. Both runs end at state 0.
    for (const bool tostRespond : {false, true}) {
        recorder.numbers.clear();
        button->setZuv_tostRespond(tostRespond);
        QTest::mousePress(button, Qt::LeftButton, {}, inside);
        EXPECT_EQ(button->zuv_state(), quint64(ZUVControlStatePressed));
        // Dragging out while pressed reports 8.
        sendMouseMove(button, outside, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
        EXPECT_EQ(recorder.numbers, tostRespond ? Numbers({4, 8, 16}) : Numbers({4, 8})) << tostRespond;
        EXPECT_EQ(button->controlState(), 0);
    }
}

TEST_F(Button, DisabledIgnoresPointerButStillSendsOtherEvents)
{
    button->zuv_setTitle(QStringLiteral("x"), ZUVControlStateHover);
    button->setZuv_enabled(false);
    hover();
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    sendWheel(button, inside);
    // Only the move (2048) and the wheel (4096) are reported. Enter and the click's 4 and 16 are
    // dropped, and the state holds only the disabled bit.
    EXPECT_EQ(recorder.numbers, Numbers({2048, 4096}));
    EXPECT_EQ(button->controlState(), ZUVControlStateDisabled);
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
}

TEST_F(Button, APressHeldWhileDisabledStaysPressed)
{
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    // Disabling during a press keeps the pressed bit, making the state 2 | 4 = 6. The release is
    // not reported, and re-enabling leaves pressed showing.
    button->setZuv_enabled(false);
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(recorder.numbers, Numbers({4}));
    EXPECT_EQ(button->controlState(), ZUVControlStatePressed | ZUVControlStateDisabled);
    button->setZuv_enabled(true);
    EXPECT_EQ(button->zuv_state(), quint64(ZUVControlStatePressed));
}

TEST_F(Button, LineStyleSwitchesBetweenStrikeAndUnderline)
{
    // Style 1 gives an underline. 0 and 7 give a strikethrough.
    button->setZuv_lineStyle(1);
    EXPECT_TRUE(button->titleAttributes().underline);
    EXPECT_FALSE(button->titleAttributes().strikethrough);
    button->setZuv_lineStyle(0);
    EXPECT_FALSE(button->titleAttributes().underline);
    EXPECT_TRUE(button->titleAttributes().strikethrough);
    button->setZuv_lineStyle(7);
    EXPECT_TRUE(button->titleAttributes().strikethrough);
}

TEST(ButtonDrawing, ImageAndTitleLandWhereTheLayoutPutsThem)
{
    // An unparented 100 by 60 button, grabbed directly. Its layout is y-up, so an image y greater
    // than the title's means the image is drawn higher.
    ZUVButton button(QRectF(0, 0, 100, 60));
    button.zuv_setImage(solid(Qt::red), ZUVControlStateNormal);
    button.zuv_setTitle(QStringLiteral("Go"), ZUVControlStateNormal);
    button.zuv_setTitleColor(Qt::black, ZUVControlStateNormal);
    button.setZuv_spacing(4);
    const ZUVButtonLayout layout = button.currentLayout();
    EXPECT_GT(layout.imageRect.y(), layout.titleRect.y()); // image above title, y-up
    const QImage image = button.grab().toImage();
    // paintRect with the widget height of 60 turns the y-up image rect into widget coordinates
    // before its centre is sampled.
    const QPointF imageCentre = ZUVGeometry::paintRect(layout.imageRect, 60).center();
    EXPECT_EQ(image.pixelColor(imageCentre.toPoint()), QColor(Qt::red));
    EXPECT_LT(imageCentre.y(), 30); // drawn in the upper half of the widget
}

// Saves a page of sample buttons, one row per arrangement, one column per state.
TEST(ButtonScreenshot, SampleButtonsInEveryArrangementAndState)
{
    const QString dir = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    // The page is 4 arrangement rows by 5 state columns, with 150 by 80 cells and a 10-point
    // margin.
    const qreal cellW = 150, cellH = 80, margin = 10;
    const std::pair<QString, qint64> states[] = {
        {QStringLiteral("normal"), 0},
        {QStringLiteral("hover"), 1},
        {QStringLiteral("pressed"), 2},
        {QStringLiteral("disabled"), 4},
        {QStringLiteral("selected"), 8},
    };
    const int rows = 4;
    const int columns = int(std::size(states));
    // Five columns give 10 + 5 × 160 = 810 points of width, and four rows give 10 + 4 × 90 = 370
    // points of height.
    ZUVView page(QRectF(0, 0, margin + columns * (cellW + margin), margin + rows * (cellH + margin)));
    page.setZuv_backgroundColor(QColor(0x2B, 0x2F, 0x3A));
    for (int arrangement = 0; arrangement < rows; ++arrangement) {
        for (int column = 0; column < columns; ++column) {
            // row 0 at the top of the page: y-up frames count from the bottom
            const qreal y = margin + (rows - 1 - arrangement) * (cellH + margin);
            // Arrangement 0 gets y = 10 + 3 × 90 = 280, which becomes the top row once drawn.
            auto *button = new ZUVButton(QRectF(margin + column * (cellW + margin), y, cellW, cellH), &page);
            button->setZuv_titleAlignment(arrangement);
            button->setZuv_spacing(6);
            button->setZuv_borderWidth(2);
            button->setZuv_borderColor(QColor(0x0B, 0xC8, 0xB5));
            // Column 4, the selected cell, has square corners and the others have a radius of 10,
            // so both corner kinds get checked.
            button->setZuv_roundRadius(column == 4 ? 0 : 10);
            button->zuv_setTitle(QStringLiteral("开始上课 Go"), ZUVControlStateNormal);
            button->zuv_setTitle(QStringLiteral("已选择"), ZUVControlStateSelected);
            button->zuv_setTitleColor(QColor(0xFF, 0xEB, 0x3B), ZUVControlStateHover);
            button->zuv_setTitleColor(QColor(0xBD, 0xBD, 0xBD), ZUVControlStateDisabled);
            // Each state gets its own sample image. Pressed is then given the normal arrow
            // instead, with the sample background image behind it.
            for (const auto &[name, state] : states)
                button->zuv_setImage(ZUVImages::pixmap(QStringLiteral("kit_sample_arrow_") + name), state);
            button->zuv_setImage(ZUVImages::pixmap(QStringLiteral("kit_sample_arrow_normal")), ZUVControlStatePressed);
            button->zuv_setBackgroundImage(
                ZUVImages::pixmap(QStringLiteral("kit_sample_background")), ZUVControlStatePressed);
            // Puts each column into its state directly, so the grab shows that look without any
            // events being sent.
            button->setControlState(states[column].second);
        }
    }
    const QString path = dir + QStringLiteral("/kit_buttons.png");
    const QImage picture = page.grab().toImage();
    ASSERT_TRUE(picture.save(path));

    // What the page must show, cell by cell (Qt coordinates: arrangement 0 is the top row).
    const QColor pageColour(0x2B, 0x2F, 0x3A);
    const QColor ring(0x0B, 0xC8, 0xB5);
    // These cell rectangles are in the image's top-down coordinates, so arrangement 0 is the top
    // row.
    const auto cell = [&](int arrangement, int column) {
        return QRect(int(margin + column * (cellW + margin)), int(margin + arrangement * (cellH + margin)), int(cellW),
            int(cellH));
    };
    // Counts the pixels in area that pass matches, including its bottom and right edges.
    const auto count = [&](const QRect &area, const std::function<bool(const QColor &)> &matches) {
        int found = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                found += matches(picture.pixelColor(x, y)) ? 1 : 0;
        }
        return found;
    };
    // Matches the yellow hover title colour; white matches the normal title.
    const auto yellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 120; };
    const auto white = [](const QColor &c) { return c.lightness() > 235; };
    for (int arrangement = 0; arrangement < rows; ++arrangement) {
        SCOPED_TRACE(arrangement);
        const QRect normal = cell(arrangement, 0);
        // Sampled 1 point below the top edge, inside the 2-point border.
        EXPECT_EQ(picture.pixelColor(normal.center().x(), normal.top() + 1), ring) << "the ring along the top";
        // The rounded corner leaves the corner pixel in the page colour, while the square-cornered
        // column shows the ring 1 point inside its corner.
        EXPECT_EQ(picture.pixelColor(normal.topLeft()), pageColour) << "a rounded corner";
        EXPECT_EQ(picture.pixelColor(cell(arrangement, 4).topLeft() + QPoint(1, 1)), ring) << "a square corner";
        EXPECT_GT(count(normal, white), 40) << "the white normal title";
        EXPECT_EQ(count(normal, yellow), 0);
        EXPECT_GT(count(cell(arrangement, 1), yellow), 40) << "the hover title is yellow";
        const auto grey = [](const QColor &c) {
            return std::abs(c.red() - 0xBD) < 16 && std::abs(c.green() - 0xBD) < 16 && std::abs(c.blue() - 0xBD) < 16;
        };
        EXPECT_GT(count(cell(arrangement, 3), grey), 40) << "the disabled title is grey";
        // The disabled title is grey, so its white pixels drop below half of those in the normal
        // cell.
        EXPECT_LT(count(cell(arrangement, 3), white), count(normal, white) / 2);
        const QRect pressed = cell(arrangement, 2);
        // Eight points in from the pressed cell's bottom-left corner, the background image must
        // cover the page colour.
        EXPECT_NE(picture.pixelColor(pressed.left() + 8, pressed.bottom() - 8), pageColour)
            << "the pressed background image fills the button";
    }
    // and at twice the density, as on a high-resolution screen
    QPixmap dense(page.size() * 2);
    dense.setDevicePixelRatio(2);
    dense.fill(Qt::transparent);
    page.render(&dense);
    ASSERT_TRUE(dense.save(dir + QStringLiteral("/kit_buttons@2x.png")));
}

} // namespace
