/*
 * Checks the device test's device chooser in two layers. The first compares the layout arithmetic
 * of ZUVDeviceViewLayout and ZUVDeviceButtonLayout with rectangles worked out by hand. The second
 * lays a live ZUVDeviceView over a button in an 800 x 600 window. Those tests fill the chooser
 * through open() and click through the window handle, so Qt picks the widget under each point.
 * Results are read from ChoiceRecorder's list of reported devices, from behindClicks, and from the
 * window's own mouse counter, which stays at zero while the chooser swallows input. Rows replaced
 * by a later opening are deleted later, so child counts come after flushing deferred deletes.
 */
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "live/ZUVDeviceInfo.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "screens/devicetest/ZUVDeviceButton.h"
#include "screens/devicetest/ZUVDeviceButtonLayout.h"
#include "screens/devicetest/ZUVDeviceView.h"
#include "screens/devicetest/ZUVDeviceViewDelegate.h"
#include "screens/devicetest/ZUVDeviceViewLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// ---- Layout arithmetic ------------------------------------------------------------------------

struct ChooserLayoutCase
{
    // A count of zero or below lays out as no devices, as the last two cases show.
    qsizetype deviceCount;
    QRectF card;
    QRectF list;
    QRectF line;
    QRectF title;
    QList<QRectF> rows;
};

class DeviceChooserLayout : public ::testing::TestWithParam<ChooserLayoutCase>
{ };

// In an 800 x 600 chooser: the card grows by 60 per device and stays centred; the first device
// is the lowest row; the title keeps 28 points below the card's top edge.
TEST_P(DeviceChooserLayout, PlacesCardListLineTitleAndRows)
{
    const ChooserLayoutCase &c = GetParam();
    // For N devices the card is 480 wide at x = 160 and 115 + 60N tall, centred; N = 3 gives 295
    // at y = (600 - 295) / 2 = 152.5. Rows are 40 tall at y = 60i, the line is at y = 40 + 60N and
    // the title at y = 69 + 60N.
    const ZUVDeviceViewLayout layout = ZUVDeviceViewLayout::make(QSizeF(800, 600), c.deviceCount);
    EXPECT_EQ(layout.cover, QRectF(0, 0, 800, 600));
    EXPECT_EQ(layout.card, c.card);
    EXPECT_EQ(layout.list, c.list);
    EXPECT_EQ(layout.line, c.line);
    EXPECT_EQ(layout.title, c.title);
    EXPECT_EQ(layout.rows, c.rows);
    // With N = 1: 175 - (129 + 18) = 28, and the same holds for every case in the table.
    EXPECT_EQ(layout.card.height() - (layout.title.top() + layout.title.height()), 28);
}

INSTANTIATE_TEST_SUITE_P(DeviceCounts, DeviceChooserLayout,
    ::testing::Values(ChooserLayoutCase {1, {160, 212.5, 480, 175}, {70, 30, 340, 60}, {20, 100, 440, 1},
                          {0, 129, 480, 18}, {{0, 0, 340, 40}}},
        ChooserLayoutCase {2, {160, 182.5, 480, 235}, {70, 30, 340, 120}, {20, 160, 440, 1}, {0, 189, 480, 18},
            {{0, 0, 340, 40}, {0, 60, 340, 40}}},
        ChooserLayoutCase {3, {160, 152.5, 480, 295}, {70, 30, 340, 180}, {20, 220, 440, 1}, {0, 249, 480, 18},
            {{0, 0, 340, 40}, {0, 60, 340, 40}, {0, 120, 340, 40}}},
        ChooserLayoutCase {4, {160, 122.5, 480, 355}, {70, 30, 340, 240}, {20, 280, 440, 1}, {0, 309, 480, 18},
            {{0, 0, 340, 40}, {0, 60, 340, 40}, {0, 120, 340, 40}, {0, 180, 340, 40}}},
        // No devices: the card keeps its title and line only; a negative count is none.
        ChooserLayoutCase {0, {160, 242.5, 480, 115}, {70, 30, 340, 0}, {20, 40, 440, 1}, {0, 69, 480, 18}, {}},
        ChooserLayoutCase {-2, {160, 242.5, 480, 115}, {70, 30, 340, 0}, {20, 40, 440, 1}, {0, 69, 480, 18}, {}}),
    [](const ::testing::TestParamInfo<ChooserLayoutCase> &info) {
        // Test names allow no minus sign, so -2 is named Negative and 3 is named N3.
        return info.param.deviceCount < 0 ? std::string("Negative") : "N" + std::to_string(info.param.deviceCount);
    });

TEST(DeviceChooserLayout, CardStaysCentredInAChooserSmallerThanIt)
{
    const ZUVDeviceViewLayout layout = ZUVDeviceViewLayout::make(QSizeF(400, 200), 2);
    // (400 - 480) / 2 = -40 and (200 - 235) / 2 = -17.5: the card keeps its size and its centre
    // and spills past every edge instead of shrinking.
    EXPECT_EQ(layout.card, QRectF(-40, -17.5, 480, 235));
}

struct RowLayoutCase
{
    QSizeF rowSize;
    QRectF picture;
    QRectF tick;
    QRectF name;
};

class DeviceRowLayout : public ::testing::TestWithParam<RowLayoutCase>
{ };

TEST_P(DeviceRowLayout, CentresPictureTickAndNameVertically)
{
    const RowLayoutCase &c = GetParam();
    // Each part keeps a fixed size and is centred vertically: in a 340 x 40 row the 17-tall
    // picture sits at (40 - 17) / 2 = 11.5, the 7-tall tick at 16.5 and 20 points in from the
    // right, and the 20-tall name at 10.
    const ZUVDeviceButtonLayout layout = ZUVDeviceButtonLayout::make(c.rowSize);
    EXPECT_EQ(layout.picture, c.picture);
    EXPECT_EQ(layout.tick, c.tick);
    EXPECT_EQ(layout.name, c.name);
}

// The 200 x 61 row moves the tick to x = 180 and centres everything on 61, which gives half points
// such as 20.5; the name keeps its 270 width even though the row is narrower.
INSTANTIATE_TEST_SUITE_P(RowSizes, DeviceRowLayout,
    ::testing::Values(RowLayoutCase {{340, 40}, {10, 11.5, 14, 17}, {320, 16.5, 10, 7}, {36, 10, 270, 20}},
        RowLayoutCase {{200, 61}, {10, 22, 14, 17}, {180, 27, 10, 7}, {36, 20.5, 270, 20}}));

// ---- The chooser on screen ----------------------------------------------------------------------

ZUVDeviceInfo device(const QString &name, qint64 type, bool selected = false)
{
    ZUVDeviceInfo info;
    // Ids are "id:" followed by the name, so two devices with the same name share an id.
    info.setDeviceId(QStringLiteral("id:") + name);
    info.setDeviceName(name);
    info.setType(type);
    info.setSelected(selected);
    return info;
}

QList<ZUVDeviceInfo> microphones(const QList<bool> &marks = {false, false, false})
{
    const QStringList names {QStringLiteral("内置麦克风"), QStringLiteral("USB Headset Microphone"),
        QStringLiteral("Webcam C920 Analog Stereo")};
    QList<ZUVDeviceInfo> list;
    // Names repeat with i % 3, so a fourth mark reuses the first name: marks {true, false, true,
    // true} give devices 0 and 3 the same name and id.
    for (qsizetype i = 0; i < marks.size(); ++i)
        list.append(device(names.at(i % names.size()), ZUVDeviceInfo::RecordingDevice, marks.at(i)));
    return list;
}

QList<ZUVDeviceInfo> cameras()
{
    return {device(QStringLiteral("Integrated Camera"), ZUVDeviceInfo::CaptureDevice),
        device(QStringLiteral("USB Camera"), ZUVDeviceInfo::CaptureDevice)};
}

// The device test's side: remembers every choice.
class ChoiceRecorder : public QObject, public ZUVDeviceViewDelegate
{
public:
    // Every reported device, in order, duplicates included.
    QList<ZUVDeviceInfo> choices;
    // Runs after the choice is recorded and is given the reporting view, so a test can act from
    // inside the delegate call.
    std::function<void(ZUVDeviceView *)> onChoice;

    void deviceView(ZUVDeviceView *deviceView, const ZUVDeviceInfo &selectedInfo) override
    {
        choices.append(selectedInfo);
        if (onChoice)
            onChoice(deviceView);
    }
};

// Stands for the device test's view: counts every mouse event that reaches it.
class TestViewStandIn : public QWidget
{
public:
    // Any count above zero means a press, release, double click or wheel got through the chooser
    // to the window itself.
    int mouseEvents = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++mouseEvents; }
    void mouseReleaseEvent(QMouseEvent *) override { ++mouseEvents; }
    void mouseDoubleClickEvent(QMouseEvent *) override { ++mouseEvents; }
    void wheelEvent(QWheelEvent *) override { ++mouseEvents; }
};

bool sameImage(const QPixmap &a, const QPixmap &b)
{
    // A null first pixmap never matches, so a missing image asset fails instead of two null images
    // comparing equal.
    return !a.isNull() && a.toImage() == b.toImage();
}

// A window like the device test's: a button behind the chooser, the chooser over everything.
class DeviceChooser : public ::testing::Test
{
protected:
    static constexpr QSize kWindowSize {800, 600};

    void SetUp() override
    {
        // The fixture's window is the counting widget itself, so anything the chooser lets through
        // to the background lands in window.mouseEvents.
        window.resize(kWindowSize);
        window.setAutoFillBackground(true);
        // The button fills the window except for a 20-point border, so the point (5, 5) lies over
        // the window and (25, 25) over the button.
        behind = new ZUVButton(QRectF(20, 20, 760, 560), &window);
        behind->zuv_setTitle(QStringLiteral("测试页面"), ZUVControlStateNormal);
        behind->zuv_setTitleColor(QColor(60, 60, 60), ZUVControlStateNormal);
        behind->setZuv_backgroundColor(QColor(240, 246, 250));
        // clicksBehind only owns the registration; each mouse-up on the button adds one to
        // behindClicks.
        behind->zuv_addTarget(
            &clicksBehind, [this](ZUVControl *) { ++behindClicks; }, ZUVControlEventMouseUp);
        chooser = new ZUVDeviceView(&window);
        // The chooser covers the whole window, so it sits under every point a test clicks.
        chooser->setFrame(QRectF(QPointF(0, 0), kWindowSize));
        chooser->setDelegate(&recorder);
        window.show();
        // Later clicks go through the window handle, which needs the window to be exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open(qint64 type, const QList<ZUVDeviceInfo> &devices)
    {
        // Sets the type, then the devices, then shows and raises the chooser above the button, so
        // the chooser is on top for every click that follows.
        chooser->setType(type);
        chooser->setDevices(devices);
        chooser->show();
        chooser->raise();
    }

    // Delivered as the window system would: Qt finds the widget under the point.
    void clickAt(QPoint windowPoint)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, windowPoint);
    }

    // A widget's centre in window coordinates, the form clickAt expects.
    QPoint centreOf(const QWidget *widget) const { return widget->mapTo(&window, widget->rect().center()); }

    QList<ZUVDeviceButton *> visibleRows() const
    {
        QList<ZUVDeviceButton *> rows;
        // Rows that are not visible within the window are left out, whether or not they are still
        // children.
        for (ZUVDeviceButton *row : chooser->findChildren<ZUVDeviceButton *>())
            if (row->isVisibleTo(&window))
                rows.append(row);
        return rows;
    }

    // Objects scheduled with deleteLater are destroyed only from the event loop; sending the
    // posted DeferredDelete events runs that now, so later child counts see only live rows.
    static void destroyDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TestViewStandIn window;
    ZUVButton *behind = nullptr;
    QObject clicksBehind;
    int behindClicks = 0;
    ZUVDeviceView *chooser = nullptr;
    ChoiceRecorder recorder;
};

TEST_F(DeviceChooser, WidgetsSitWhereTheLayoutSaysWithTheFirstDeviceLowest)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    // Computed again with the device count of microphones(), to compare against the widgets.
    const ZUVDeviceViewLayout layout = ZUVDeviceViewLayout::make(QSizeF(kWindowSize), 3);
    EXPECT_EQ(chooser->backgroundView()->frame(), layout.card);
    EXPECT_EQ(chooser->backgroundView()->geometry(), QRect(160, 153, 480, 295)); // 152.5 rounded
    EXPECT_EQ(chooser->view()->geometry(), QRect(QPoint(0, 0), kWindowSize));
    EXPECT_EQ(ZUVGeometry::frame(chooser->titleLabel()), layout.title);

    const QList<ZUVDeviceButton *> rows = chooser->deviceButtons();
    ASSERT_EQ(rows.size(), 3);
    // Each row has the list's device and the layout's frame, y = 0, 60, 120, yet on screen row 0
    // has the largest y, which the two centre comparisons check.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i)->deviceInfo(), microphones().at(i));
        EXPECT_EQ(rows.at(i)->frame(), layout.rows.at(i));
    }
    EXPECT_GT(centreOf(rows.at(0)).y(), centreOf(rows.at(1)).y());
    EXPECT_GT(centreOf(rows.at(1)).y(), centreOf(rows.at(2)).y());

    // A new size lays everything out again around the new centre.
    chooser->setFrame(QRectF(0, 0, 600, 500));
    // (600 - 480) / 2 = 60 and (500 - 295) / 2 = 102.5.
    EXPECT_EQ(chooser->backgroundView()->frame(), QRectF(60, 102.5, 480, 295));
    EXPECT_EQ(chooser->view()->frame(), QRectF(0, 0, 600, 500));
}

TEST_F(DeviceChooser, ClickingARowAnywhereReportsItsDeviceAndChangesNothing)
{
    const QList<ZUVDeviceInfo> list = microphones({false, true, false});
    open(ZUVDeviceInfo::RecordingDevice, list);
    const QList<ZUVDeviceButton *> rows = chooser->deviceButtons();
    ASSERT_EQ(rows.size(), 3);

    // Three clicks on different parts of rows, the name label, the picture and the tick, and each
    // must count as a click on its row.
    clickAt(centreOf(rows.at(2)->deviceNameLabel()));
    clickAt(centreOf(rows.at(0)->deviceImageView()));
    // The tick runs from 20 to 10 points short of the right edge, so width - 15 is its centre; 20
    // is the middle of a 40-tall row.
    clickAt(rows.at(1)->mapTo(&window, QPoint(rows.at(1)->width() - 15, 20))); // on the tick

    EXPECT_EQ(recorder.choices, (QList<ZUVDeviceInfo> {list.at(2), list.at(0), list.at(1)}));
    EXPECT_TRUE(chooser->isVisible()); // hiding is the delegate's call
    // The second device was marked before the clicks and still is; clicking the other rows moves
    // no mark.
    EXPECT_EQ(chooser->devices(), list); // no mark changed
    EXPECT_EQ(behindClicks, 0);
    // Row clicks reach neither the button behind nor the window.
    EXPECT_EQ(window.mouseEvents, 0);
}

TEST_F(DeviceChooser, ClicksOutsideTheRowsReachNothingBehind)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    const QRect card = chooser->backgroundView()->geometry();
    const QList<ZUVDeviceButton *> rows = chooser->deviceButtons();
    // Points around the card, on its title and between rows; QRect's right() and bottom() lie one
    // pixel inside the edge, so +3 and -2 both land two pixels outside the card.
    const QList<QPoint> misses {
        {5, 5}, // dimmed corners
        {795, 595}, {card.center().x(), card.top() - 2}, // just outside each edge of the card
        {card.center().x(), card.bottom() + 3}, {card.left() - 2, card.center().y()},
        {card.right() + 3, card.center().y()},
        centreOf(chooser->titleLabel()), // on the card, off the rows
        {card.left() + 10, card.center().y()},
        {centreOf(rows.at(0)).x(), (centreOf(rows.at(0)).y() + centreOf(rows.at(1)).y()) / 2}, // between rows
    };
    for (const QPoint &point : misses) {
        clickAt(point);
        // Each point gets a left click, a double click and a right click, and all of them must be
        // swallowed.
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, point);
    }
    // Wheel events are sent straight to the cover and to the card rather than by position; neither
    // may reach the window.
    QWheelEvent wheel(QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chooser->view(), &wheel);
    QWheelEvent onCard(QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chooser->backgroundView(), &onCard);

    EXPECT_TRUE(recorder.choices.isEmpty());
    EXPECT_EQ(behindClicks, 0);
    EXPECT_EQ(window.mouseEvents, 0);

    // The same click lands on the page once the chooser is gone.
    chooser->hide();
    // (25, 25) is the button's own point (5, 5), now uncovered.
    clickAt({5 + 20, 5 + 20});
    EXPECT_EQ(behindClicks, 1);
}

TEST_F(DeviceChooser, ASecondOpeningWithAShorterListLeavesNoOldRow)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    QList<QPoint> oldRowCentres;
    // Centres of the three microphone rows, clicked after the second opening to hit where the old
    // rows were.
    for (ZUVDeviceButton *row : chooser->deviceButtons())
        oldRowCentres.append(centreOf(row));

    const QList<ZUVDeviceInfo> newList = cameras();
    // Two cameras replace three microphones, so nothing left over from the third old row may still
    // take clicks.
    open(ZUVDeviceInfo::CaptureDevice, newList);

    const QList<ZUVDeviceButton *> rows = chooser->deviceButtons();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(visibleRows().size(), 2);
    for (ZUVDeviceButton *row : visibleRows())
        EXPECT_TRUE(rows.contains(row));
    EXPECT_EQ(chooser->titleLabel()->text(), QStringLiteral("请选择你目前使用的摄像头"));

    for (const QPoint &point : oldRowCentres)
        clickAt(point);
    EXPECT_TRUE(recorder.choices.isEmpty());

    for (ZUVDeviceButton *row : rows)
        clickAt(centreOf(row));
    EXPECT_EQ(recorder.choices, newList);

    destroyDeferred();
    // After the flush only the two current rows remain as children, so the old rows were scheduled
    // for deletion rather than kept.
    EXPECT_EQ(chooser->findChildren<ZUVDeviceButton *>().size(), 2);
    EXPECT_EQ(window.mouseEvents, 0);
}

TEST_F(DeviceChooser, ADelegateMayReopenTheChooserFromItsChoice)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    // The delegate reopens the chooser with cameras from inside the choice callback, so the rows
    // are replaced while the reporting row's own click is still being handled.
    recorder.onChoice = [](ZUVDeviceView *view) {
        view->hide();
        view->setType(ZUVDeviceInfo::CaptureDevice);
        view->setDevices(cameras());
        view->show();
    };
    clickAt(centreOf(chooser->deviceButtons().at(1)));
    destroyDeferred();

    ASSERT_EQ(recorder.choices.size(), 1);
    EXPECT_EQ(recorder.choices.at(0).deviceName(), QStringLiteral("USB Headset Microphone"));
    // Two camera rows remain after the flush; the three microphone rows are gone.
    EXPECT_EQ(chooser->findChildren<ZUVDeviceButton *>().size(), 2);
}

TEST_F(DeviceChooser, ShowsEveryMarkTheRecordsCarry)
{
    // Four marks, one more than there are names, so devices 0 and 3 share a name and an id yet
    // keep their own marks.
    const QList<bool> marks {true, false, true, true};
    open(ZUVDeviceInfo::RecordingDevice, microphones(marks));
    const QList<ZUVDeviceButton *> rows = chooser->deviceButtons();
    ASSERT_EQ(rows.size(), marks.size());
    const QPixmap selectedBackground = ZUVImages::pixmap(QStringLiteral("home_test_border_device_sel"));
    const QPixmap normalBackground = ZUVImages::pixmap(QStringLiteral("home_test_border_device_nor"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i)->selectedImageView()->isVisibleTo(&window), marks.at(i));
        EXPECT_EQ(rows.at(i)->zuv_selected(), marks.at(i));
        EXPECT_TRUE(sameImage(rows.at(i)->zuv_backgroundImage(), marks.at(i) ? selectedBackground : normalBackground));
        // On screen: the marked rows are tinted, the others white.
        const QColor fill = rows.at(i)->grab().toImage().pixelColor(150, 20);
        // The colour is sampled at (150, 20), inside the name label's span and halfway down a
        // 40-tall row.
        EXPECT_EQ(fill, marks.at(i) ? QColor(0xED, 0xFA, 0xF8) : QColor(Qt::white)) << fill.name().toStdString();
    }
}

TEST_F(DeviceChooser, AnEmptyNameGivesAnEmptyNameFieldBesideThePicture)
{
    const ZUVDeviceInfo nameless = device(QString(), ZUVDeviceInfo::RecordingDevice);
    // The nameless device comes second, so its row is index 1.
    open(ZUVDeviceInfo::RecordingDevice, {microphones().at(0), nameless});
    ZUVDeviceButton *row = chooser->deviceButtons().at(1);
    EXPECT_TRUE(row->deviceNameLabel()->text().isEmpty());
    // A row with no name still shows its type's picture.
    EXPECT_TRUE(sameImage(
        row->deviceImageView()->zuv_image(), ZUVImages::pixmap(QStringLiteral("home_test_microphone_bounced"))));
    EXPECT_TRUE(row->deviceImageView()->isVisibleTo(&window));

    clickAt(centreOf(row));
    EXPECT_EQ(recorder.choices, QList<ZUVDeviceInfo> {nameless});
}

TEST_F(DeviceChooser, NamesAreShownAsTheyAreNeverAsMarkup)
{
    const QString name = QStringLiteral("<b>Mic</b> & <a href='x'>link</a>");
    // Both devices have type 0, the microphone type in the type cases.
    open(ZUVDeviceInfo::RecordingDevice, {device(name, 0), device(QStringLiteral("b"), 0)});
    QLabel *label = chooser->deviceButtons().at(0)->deviceNameLabel();
    // The label keeps the raw tags and ampersand, and its text format shows Qt will not interpret
    // them.
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

struct TypeCase
{
    qint64 type;
    const char *title;
    const char *picture;
};

class DeviceChooserType : public DeviceChooser, public ::testing::WithParamInterface<TypeCase>
{ };

// Microphones for type 0 only; every other value, also the speaker's 1 and unknown ones, shows
// the camera variant.
TEST_P(DeviceChooserType, ChoosesTitleAndPicture)
{
    const TypeCase &c = GetParam();
    // Openings of both kinds come first, so the final title and pictures must come from the last
    // type set and not linger from before.
    open(ZUVDeviceInfo::CaptureDevice, cameras()); // an earlier opening of the other kind
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    open(c.type, {device(QStringLiteral("a"), c.type), device(QStringLiteral("b"), c.type)});
    EXPECT_EQ(chooser->titleLabel()->text(), QString::fromUtf8(c.title));
    for (ZUVDeviceButton *row : chooser->deviceButtons())
        EXPECT_TRUE(sameImage(row->deviceImage(), ZUVImages::pixmap(QString::fromUtf8(c.picture))));
}

INSTANTIATE_TEST_SUITE_P(Types, DeviceChooserType,
    ::testing::Values(TypeCase {0, "请选择你目前使用的麦克风", "home_test_microphone_bounced"},
        TypeCase {3, "请选择你目前使用的摄像头", "home_test_camera_bounced"},
        TypeCase {1, "请选择你目前使用的摄像头", "home_test_camera_bounced"},
        TypeCase {2, "请选择你目前使用的摄像头", "home_test_camera_bounced"},
        TypeCase {-1, "请选择你目前使用的摄像头", "home_test_camera_bounced"},
        TypeCase {99, "请选择你目前使用的摄像头", "home_test_camera_bounced"}),
    [](const ::testing::TestParamInfo<TypeCase> &info) {
        // The -1 case is named Minus1 because test names allow no minus sign; 99 becomes Type99.
        return info.param.type < 0 ? std::string("Minus1") : "Type" + std::to_string(info.param.type);
    });

TEST_F(DeviceChooser, AnEmptyListShowsTheTitleOfItsTypeAndNoRow)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    // A camera opening with no devices, after a microphone one, must clear the three old rows.
    open(ZUVDeviceInfo::CaptureDevice, {});
    EXPECT_TRUE(chooser->deviceButtons().isEmpty());
    EXPECT_TRUE(visibleRows().isEmpty());
    EXPECT_EQ(chooser->titleLabel()->text(), QStringLiteral("请选择你目前使用的摄像头"));
    // 115 + 60 x 0: only the title and the line.
    EXPECT_EQ(chooser->backgroundView()->frame().height(), 115);
}

TEST_F(DeviceChooser, AChoiceAfterTheDelegateIsGoneIsDropped)
{
    auto gone = std::make_unique<ChoiceRecorder>();
    chooser->setDelegate(gone.get());
    open(ZUVDeviceInfo::RecordingDevice, microphones());
    // Destroying the delegate clears the chooser's pointer to it, as the next check shows.
    gone.reset();
    EXPECT_EQ(chooser->delegate(), nullptr);
    clickAt(centreOf(chooser->deviceButtons().at(0))); // must not crash
    EXPECT_EQ(window.mouseEvents, 0);
}

TEST_F(DeviceChooser, ScreenshotOfThreeMicrophonesOneTicked)
{
    open(ZUVDeviceInfo::RecordingDevice, microphones({false, true, false}));
    const QString folder = QStringLiteral(ZUV_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/device_chooser_three_microphones.png")));

    // The dimming darkens the page behind; the card is white.
    EXPECT_LT(qGray(shot.pixel(30, 30)), 120);
    // (170, 200) is 10 points inside the card's left edge at 160, below its top at 152.5 and left
    // of the list at 230, so it shows the card's own white.
    EXPECT_EQ(QColor(shot.pixel(170, 200)), QColor(Qt::white));

    open(ZUVDeviceInfo::CaptureDevice, cameras());
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/device_chooser_two_cameras.png")));
    // An empty list gives the 115-tall card.
    open(ZUVDeviceInfo::CaptureDevice, {});
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/device_chooser_empty.png")));
}

} // namespace
