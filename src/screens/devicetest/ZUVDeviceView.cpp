/*
 * Builds the chooser's widgets once in the constructor and rebuilds only the device rows on each
 * setDevices(). Every change of size or list ends in layoutSubviews(), which takes all frames from
 * ZUVDeviceViewLayout for the current size and row count. Each row sends its click to
 * didTapSelected(), which hands that row's record to the weakly held delegate. The mouse, wheel
 * and context-menu handlers accept their events, so input on the chooser's own area is not passed
 * on to the parent.
 */
#include "screens/devicetest/ZUVDeviceView.h"

#include "kit/ZUVButton.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "screens/devicetest/ZUVDeviceButton.h"
#include "screens/devicetest/ZUVDeviceViewDelegate.h"
#include "screens/devicetest/ZUVDeviceViewLayout.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

constexpr int kTitleFontSize = 16;
constexpr qreal kCardCornerRadius = 4;

// True only for RecordingDevice, so every other type value counts as cameras for both the title
// and the row picture.
bool showsMicrophones(qint64 type)
{
    return type == ZUVDeviceInfo::RecordingDevice;
}

QString titleForType(qint64 type)
{
    return showsMicrophones(type) ? QStringLiteral("请选择你目前使用的麦克风")
                                  : QStringLiteral("请选择你目前使用的摄像头");
}

QString pictureForType(qint64 type)
{
    return showsMicrophones(type) ? QStringLiteral("home_test_microphone_bounced")
                                  : QStringLiteral("home_test_camera_bounced");
}

QFont systemFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

ZUVDeviceView::ZUVDeviceView(QWidget *parent)
    : ZUVView(QRectF(), parent)
    , m_view(new ZUVButton(QRectF(), this))
    , m_backgroundView(new ZUVView(QRectF(), this))
    , m_titleLabel(new QLabel(m_backgroundView))
    , m_lineView(new ZUVView(QRectF(), m_backgroundView))
    , m_devecesView(new ZUVView(QRectF(), m_backgroundView))
{
    // Translucent black at 0.6 alpha over the whole chooser, dimming the page behind.
    setZuv_backgroundColor(QColor::fromRgbF(0, 0, 0, 0.6f));

    // The cover under the card takes every click that misses it; it has no action.
    m_view->setZuv_backgroundColor(Qt::transparent);

    m_backgroundView->setZuv_backgroundColor(Qt::white);
    m_backgroundView->setZuv_roundRadius(kCardCornerRadius);

    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(systemFont(kTitleFontSize));
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(51, 51, 51));
    m_titleLabel->setPalette(palette);
    // Starts with the RecordingDevice title, matching the default m_type, until the first
    // setDevices() sets it from the type.
    m_titleLabel->setText(titleForType(ZUVDeviceInfo::RecordingDevice));

    m_lineView->setZuv_backgroundColor(QColor(233, 234, 235));

    // The base constructor could not reach our setFrame().
    layoutSubviews();
}

void ZUVDeviceView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    layoutSubviews();
}

void ZUVDeviceView::setDevices(const QList<ZUVDeviceInfo> &devices)
{
    // The rows read m_type when they are created, so a new type must be set before this call to
    // reach the rows and the title.
    m_devices = devices;
    removeDeviceButtons();
    // Set for an empty list too, so a chooser that showed cameras never offers them as microphones.
    m_titleLabel->setText(titleForType(m_type));
    // Rows are appended in list order, and the layout gives row i the y of i times the row pitch,
    // so in these y-up frames the first device sits lowest.
    for (const ZUVDeviceInfo &device : devices)
        m_deviceButtons.append(makeDeviceButton(device));
    layoutSubviews();
}

void ZUVDeviceView::removeDeviceButtons()
{
    // Hidden at once, so no old row is seen or clicked; destroyed later, since the click that led
    // here may still be running in one of them.
    for (ZUVDeviceButton *row : std::as_const(m_deviceButtons)) {
        row->hide();
        // deleteLater() defers destruction to the event loop, so the button whose click is still
        // on the stack outlives this call.
        row->deleteLater();
    }
    m_deviceButtons.clear();
}

ZUVDeviceButton *ZUVDeviceView::makeDeviceButton(const ZUVDeviceInfo &device)
{
    // Parented to the list area, so the frame it gets later is relative to that area, not to the
    // card.
    auto *row = new ZUVDeviceButton(QRectF(), m_devecesView);
    row->setZuv_titleFont(systemFont(kTitleFontSize));
    row->zuv_setTitleColor(QColor(97, 97, 112), ZUVControlStateNormal);
    row->setDeviceImage(ZUVImages::pixmap(pictureForType(m_type)));
    row->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_border_device_nor")), ZUVControlStateNormal);
    row->zuv_setBackgroundImage(
        ZUVImages::pixmap(QStringLiteral("home_test_border_device_sel")), ZUVControlStateSelected);
    // The row reports on mouse-up, and the chooser is the target, so every row ends in
    // didTapSelected().
    row->zuv_addTarget(this, &ZUVDeviceView::didTapSelected, ZUVControlEventMouseUp);
    // The record stored here is the one handed back to the delegate when this row is clicked.
    row->setDeviceInfo(device);
    row->show();
    return row;
}

void ZUVDeviceView::layoutSubviews()
{
    // The row count passed in is the size of m_deviceButtons, so layout.rows holds exactly one
    // rectangle per row and the loop below never runs past it.
    const ZUVDeviceViewLayout layout = ZUVDeviceViewLayout::make(frame().size(), m_deviceButtons.size());
    m_view->setFrame(layout.cover);
    m_backgroundView->setFrame(layout.card);
    m_devecesView->setFrame(layout.list);
    m_lineView->setFrame(layout.line);
    // The title is a plain QLabel rather than a ZUVView, so its frame goes through the geometry
    // helper.
    ZUVGeometry::setFrame(m_titleLabel, layout.title);
    for (qsizetype i = 0; i < m_deviceButtons.size(); ++i)
        m_deviceButtons.at(i)->setFrame(layout.rows.at(i));
}

ZUVDeviceViewDelegate *ZUVDeviceView::delegate() const
{
    return m_delegate.get();
}

void ZUVDeviceView::setDelegate(ZUVDeviceViewDelegate *delegate)
{
    m_delegate.set(delegate);
}

void ZUVDeviceView::didTapSelected(ZUVDeviceButton *sender)
{
    qDebug() << sender;
    // A null sender gives no row record, so the delegate is not called.
    if (!sender)
        return;
    // The delegate is held weakly; if it is gone, the click is simply dropped.
    if (ZUVDeviceViewDelegate *delegate = this->delegate())
        delegate->deviceView(this, sender->deviceInfo());
}

void ZUVDeviceView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps it from propagating to the parent widget.
    event->accept();
}

void ZUVDeviceView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ZUVDeviceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void ZUVDeviceView::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void ZUVDeviceView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}
