#pragma once

#include "kit/ZUVView.h"
#include "kit/ZUVWeakDelegate.h"
#include "live/ZUVDeviceInfo.h"

#include <QList>

class QLabel;
class ZUVButton;
class ZUVDeviceButton;
class ZUVDeviceViewDelegate;

// The device chooser: a dimming cover over the whole device test with a white card in the
// middle, holding a title, a thin line and one row per device. Clicking a row tells the delegate;
// nothing else leaves the chooser, and no click on it reaches the view behind.
//
// Each opening sets the type, then the list; the marks come with the records. With an empty list
// the card holds only the title of the type and the line.
class ZUVDeviceView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVDeviceView(QWidget *parent = nullptr);

    void setFrame(const QRectF &frame) override;

    // 0 for microphones; any other value shows cameras. Takes effect at the next setDevices().
    qint64 type() const { return m_type; }
    void setType(qint64 type) { m_type = type; }

    // Replaces the rows with one per device, in list order, the first device lowest.
    QList<ZUVDeviceInfo> devices() const { return m_devices; }
    void setDevices(const QList<ZUVDeviceInfo> &devices);

    // Held weakly.
    ZUVDeviceViewDelegate *delegate() const;
    void setDelegate(ZUVDeviceViewDelegate *delegate);

    // The rows' click action.
    void didTapSelected(ZUVDeviceButton *sender);

    ZUVButton *view() const { return m_view; }
    ZUVView *backgroundView() const { return m_backgroundView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    ZUVView *lineView() const { return m_lineView; }
    ZUVView *devecesView() const { return m_devecesView; }
    // The rows of the current list, in list order.
    QList<ZUVDeviceButton *> deviceButtons() const { return m_deviceButtons; }

protected:
    // A click on the card between the rows stops here.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void removeDeviceButtons();
    ZUVDeviceButton *makeDeviceButton(const ZUVDeviceInfo &device);
    void layoutSubviews();

    // Children of this view and of the card: they live as long as the chooser.
    ZUVButton *m_view = nullptr;
    ZUVView *m_backgroundView = nullptr;
    QLabel *m_titleLabel = nullptr;
    ZUVView *m_lineView = nullptr;
    ZUVView *m_devecesView = nullptr;
    // Children of the list area.
    QList<ZUVDeviceButton *> m_deviceButtons;

    QList<ZUVDeviceInfo> m_devices;
    qint64 m_type = ZUVDeviceInfo::RecordingDevice;
    ZUVWeakDelegate<ZUVDeviceViewDelegate> m_delegate;
};
