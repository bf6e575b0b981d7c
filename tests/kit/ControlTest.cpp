/*
 * Tests drive a ZUVControl with simulated Qt input and check which event numbers reach targets
 * registered through zuv_addTarget. A parameterised suite replays each gesture on a fresh 100×40
 * control with an EventRecorder listening on every number, so the expected list is the whole
 * ordered output of that gesture. Further tests cover how actions are looked up and replaced, that
 * a deleted target is skipped, that a wheel stops at the control instead of scrolling an enclosing
 * area, and how ZUVImageView stretches and rounds its image.
 */
#include "ControlTestSupport.h"

#include "kit/ZUVImageView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Numbers = std::vector<quint64>;

// One row of the parameterised suite: name becomes the test's suffix, gesture is replayed on the
// control, and expected is the complete ordered list of numbers the recorder must see.
struct GestureCase
{
    const char *name;
    std::function<void(ZUVControl *)> gesture;
    Numbers expected;
};

// Empty fixture; TEST_P needs a class to attach GetParam() to.
class ControlEvents : public ::testing::TestWithParam<GestureCase>
{ };

// Each Qt event reaches the control's actions as exactly one number.
TEST_P(ControlEvents, SendOneNumberEach)
{
    ZUVControl control(QRectF(0, 0, 100, 40));
    EventRecorder recorder;
    // The recorder registers one action for each number in kAllNumbers, so every number the
    // control sends is captured in order, and any unexpected extra number fails the comparison.
    recorder.listenTo(control);
    GetParam().gesture(&control);
    EXPECT_EQ(recorder.numbers, GetParam().expected);
}

// Centre of the 100×40 box every case uses, so presses land inside the control.
const QPoint inside(50, 20);

// The last argument names each case by its name field, so a failure reads as
// Gestures/ControlEvents.SendOneNumberEach/LeftDrag.
INSTANTIATE_TEST_SUITE_P(Gestures, ControlEvents,
    ::testing::Values(GestureCase {"LeftClick",
                          [](ZUVControl *c) {
                              QTest::mousePress(c, Qt::LeftButton, {}, inside);
                              QTest::mouseRelease(c, Qt::LeftButton, {}, inside);
                          },
                          {4, 16}},
        GestureCase {"LeftDrag",
            [](ZUVControl *c) {
                QTest::mousePress(c, Qt::LeftButton, {}, inside);
                sendMouseMove(c, QPointF(60, 20), Qt::LeftButton);
                // Released well outside the box, yet the expected list still ends with 16, the
                // same number an inside release sends.
                QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(300, 300));
            },
            {4, 8, 16}},
        GestureCase {"RightDrag",
            [](ZUVControl *c) {
                QTest::mousePress(c, Qt::RightButton, {}, inside);
                sendMouseMove(c, QPointF(60, 20), Qt::RightButton);
                QTest::mouseRelease(c, Qt::RightButton, {}, inside);
            },
            {32, 64, 128}},
        GestureCase {"MiddleDrag",
            [](ZUVControl *c) {
                QTest::mousePress(c, Qt::MiddleButton, {}, inside);
                sendMouseMove(c, QPointF(60, 20), Qt::MiddleButton);
                QTest::mouseRelease(c, Qt::MiddleButton, {}, inside);
            },
            {256, 512, 1024}},
        GestureCase {"Wheel", [](ZUVControl *c) { sendWheel(c, inside); }, {4096}},
        GestureCase {"KeyPressAndRelease", [](ZUVControl *c) { QTest::keyClick(c, Qt::Key_A); }, {8192}},
        GestureCase {
            "ModifierPressAndRelease", [](ZUVControl *c) { QTest::keyClick(c, Qt::Key_Shift); }, {16384, 16384}},
        // a plain control watches no pointer: entering, leaving and moving send nothing
        GestureCase {"PointerWithoutTracking",
            [](ZUVControl *c) {
                sendEnter(c, inside);
                sendMouseMove(c, QPointF(60, 20), Qt::NoButton);
                sendLeave(c);
            },
            {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Action target that counts its calls; didTap also keeps the sender, so a test can check which
// control called it.
class Target : public QObject
{
public:
    int clicks = 0;
    ZUVControl *lastSender = nullptr;
    void didTap(ZUVControl *sender)
    {
        ++clicks;
        lastSender = sender;
    }
    // A member with no parameters is accepted as an action too, as the destroyed-target test
    // registers it.
    void didTapWithoutSender() { ++clicks; }
};

// Press and release at the centre, which on a plain control sends 4 and then 16 (see LeftClick).
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, inside);
}

TEST(ControlActions, LookupIsByExactNumber)
{
    ZUVControl control(QRectF(0, 0, 100, 40));
    Target target;
    // Registered under the combined number: 4 | 16 = 20.
    control.zuv_addTarget(&target, &Target::didTap, 4 | 16);
    // The click sends 4 and 16 one at a time; neither equals 20, so no action runs.
    click(&control);
    EXPECT_EQ(target.clicks, 0);
    control.sendEventResponseWithEvents(20);
    EXPECT_EQ(target.clicks, 1); // only asking for 20 itself reaches it
}

TEST(ControlActions, ALaterRegistrationReplacesTheEarlierOne)
{
    ZUVControl control(QRectF(0, 0, 100, 40));
    Target first;
    Target second;
    // Both targets are registered for the same number and only the second is called afterwards, so
    // one number holds one action whichever object owns it.
    control.zuv_addTarget(&first, &Target::didTap, ZUVControlEventMouseUp);
    control.zuv_addTarget(&second, &Target::didTap, ZUVControlEventMouseUp);
    click(&control);
    EXPECT_EQ(first.clicks, 0);
    EXPECT_EQ(second.clicks, 1);
    EXPECT_EQ(second.lastSender, &control);
}

TEST(ControlActions, ADestroyedTargetIsNotCalled)
{
    ZUVControl control(QRectF(0, 0, 100, 40));
    auto target = std::make_unique<Target>();
    control.zuv_addTarget(target.get(), &Target::didTapWithoutSender, ZUVControlEventMouseUp);
    click(&control);
    EXPECT_EQ(target->clicks, 1);
    // The target is deleted after one call; the next click must skip it.
    target.reset();
    click(&control); // would crash if the control still called it
}

// A control with no actions still keeps its events from the views around it: a real wheel over
// it leaves the enclosing scroll area where it was.
TEST(ControlActions, EventsDoNotReachAnEnclosingScrollArea)
{
    // A 200×100 viewport over 1000-pixel-high content gives the vertical scroll bar room to move,
    // starting at 0.
    QScrollArea area;
    area.resize(200, 100);
    auto *content = new QWidget;
    content->resize(180, 1000);
    area.setWidget(content);
    // The control sits at the bottom of the content and the plain widget at the top; each is
    // handed the wheel directly, so neither needs to be scrolled into view.
    auto *control = new ZUVControl(QRectF(0, 960, 100, 40), content);
    auto *plain = new QWidget(content);
    plain->setGeometry(100, 0, 80, 40);
    area.show();
    // Waits for the window so the scroll area has laid out its bar before any wheel is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QScrollBar *bar = area.verticalScrollBar();

    // sendWheel returns whether the event was accepted; the control accepts it, so Qt does not
    // pass it up to the parents and the bar stays at 0.
    EXPECT_TRUE(sendWheel(control, QPointF(10, 10)));
    EXPECT_EQ(bar->value(), 0);
    sendWheel(plain, QPointF(10, 10)); // the same wheel over a plain widget scrolls
    EXPECT_GT(bar->value(), 0);
}

TEST(ImageView, StretchesItsImageOverTheBox)
{
    // A 10×10 red image drawn into a 100×40 box; pixels near opposite corners being red shows it
    // is stretched to fill the box rather than drawn at its own size.
    QPixmap square(10, 10);
    square.fill(Qt::red);
    ZUVImageView view(QRectF(0, 0, 100, 40));
    // The default background is transparent, so any red read later comes from the image.
    EXPECT_EQ(view.zuv_backgroundColor(), QColor(Qt::transparent));
    view.setZuv_image(square);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(98, 38), QColor(Qt::red));

    view.setZuv_roundRadius(20); // the corners are cut to the inner shape
    const QImage rounded = view.grab().toImage();
    // With radius 20 the very corner falls outside the rounded shape while the centre stays red.
    EXPECT_NE(rounded.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(rounded.pixelColor(50, 20), QColor(Qt::red));
}

} // namespace
