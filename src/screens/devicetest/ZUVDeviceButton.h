#pragma once

#include "kit/ZUVButton.h"
#include "live/ZUVDeviceInfo.h"

#include <QPixmap>

class QLabel;
class ZUVImageView;

// One row of the device chooser: the device's picture, its name and a tick when the device is
// marked. A marked row is also drawn in the button's selected state. The parts inside let the
// pointer through, so a click anywhere on the row is the row's click.
class ZUVDeviceButton : public ZUVButton
{
    Q_OBJECT
public:
    explicit ZUVDeviceButton(const QRectF &frame, QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;

    ZUVImageView *deviceImageView() const { return m_deviceImageView; }
    ZUVImageView *selectedImageView() const { return m_selectedImageView; }
    QLabel *deviceNameLabel() const { return m_deviceNameLabel; }

    ZUVDeviceInfo deviceInfo() const { return m_deviceInfo; }
    // Shows the device's name and, when it is marked, the tick and the selected look.
    void setDeviceInfo(const ZUVDeviceInfo &deviceInfo);

    QPixmap deviceImage() const { return m_deviceImage; }
    void setDeviceImage(const QPixmap &deviceImage);

private:
    void layoutSubviews();

    // Children of this row.
    ZUVImageView *m_deviceImageView = nullptr;
    ZUVImageView *m_selectedImageView = nullptr;
    QLabel *m_deviceNameLabel = nullptr;

    ZUVDeviceInfo m_deviceInfo;
    QPixmap m_deviceImage;
};
