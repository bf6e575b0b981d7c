/*
 * Builds one device chooser row from three child parts: the device picture, the tick and the name
 * label. Their frames come from ZUVDeviceButtonLayout, computed once the parts exist and again on
 * every setFrame(), so they follow the row's size. setDeviceInfo() keeps the name, the tick's
 * visibility and the button's selected state in step.
 */
#include "screens/devicetest/ZUVDeviceButton.h"

#include "kit/ZUVImageView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "screens/devicetest/ZUVDeviceButtonLayout.h"

#include <QLabel>

namespace {

// In pixels, not points.
constexpr int kNameFontSize = 14;

// The parts of a row show; the row alone takes the pointer.
void letPointerThrough(QWidget *part)
{
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// The members are made in their declared order, all as children of this row.
ZUVDeviceButton::ZUVDeviceButton(const QRectF &frame, QWidget *parent)
    : ZUVButton(frame, parent)
    , m_deviceImageView(new ZUVImageView(QRectF(), this))
    , m_selectedImageView(new ZUVImageView(QRectF(), this))
    , m_deviceNameLabel(new QLabel(this))
{
    letPointerThrough(m_deviceImageView);

    // Hidden until setDeviceInfo() passes a device marked as selected.
    m_selectedImageView->setZuv_image(ZUVImages::pixmap(QStringLiteral("home_test_right")));
    m_selectedImageView->hide();
    letPointerThrough(m_selectedImageView);

    // Device names come from the machine's drivers: shown as plain text, never as markup.
    m_deviceNameLabel->setTextFormat(Qt::PlainText);
    m_deviceNameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_deviceNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = m_deviceNameLabel->font();
    font.setPixelSize(kNameFontSize);
    m_deviceNameLabel->setFont(font);
    QPalette palette = m_deviceNameLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_deviceNameLabel->setPalette(palette);
    // Shown only until setDeviceInfo() puts the device's name in its place.
    m_deviceNameLabel->setText(QStringLiteral("请选择你目前使用的麦克风"));
    letPointerThrough(m_deviceNameLabel);

    // The base constructor could not reach our setFrame().
    layoutSubviews();
}

void ZUVDeviceButton::setFrame(const QRectF &frame)
{
    ZUVButton::setFrame(frame);
    layoutSubviews();
}

void ZUVDeviceButton::layoutSubviews()
{
    // Example: a 300 x 40 row puts the picture at 10, 11.5 (14 x 17), the tick at 280, 16.5 (10 x
    // 7) and the name at 36, 10 (270 x 20).
    const ZUVDeviceButtonLayout layout = ZUVDeviceButtonLayout::make(frame().size());
    m_deviceImageView->setFrame(layout.picture);
    m_selectedImageView->setFrame(layout.tick);
    // The label is a plain QLabel and goes through ZUVGeometry; the image views take their frames
    // directly.
    ZUVGeometry::setFrame(m_deviceNameLabel, layout.name);
}

void ZUVDeviceButton::setDeviceInfo(const ZUVDeviceInfo &deviceInfo)
{
    m_deviceInfo = deviceInfo;
    m_deviceNameLabel->setText(deviceInfo.deviceName());
    // The tick and the selected look follow the same flag, so the two cannot disagree.
    m_selectedImageView->setVisible(deviceInfo.selected());
    setZuv_selected(deviceInfo.selected());
}

void ZUVDeviceButton::setDeviceImage(const QPixmap &deviceImage)
{
    // Kept so that deviceImage() returns what was set.
    m_deviceImage = deviceImage;
    m_deviceImageView->setZuv_image(deviceImage);
}
