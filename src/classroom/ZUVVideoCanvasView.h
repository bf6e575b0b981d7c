#pragma once

#include "kit/ZUVView.h"
#include "platform/rtc/ZUVRtcTypes.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class ZUVButton;
class ZUVImageView;
class ZUVMeterView;
class ZUVPlaceholderView;
class ZUVVideoSurface;

// One video tile of the class room: a 16:9 video area the media engine draws a participant's
// video into, covered by an optional placeholder (picture and caption) and by a tools overlay
// with the microphone state, a voice meter, a network meter, the name pill and a pen badge.
//
// The video itself is drawn by contentView, a ZUVVideoSurface that the engine feeds; the tile
// never draws frames. contentView may be moved into another window while the tile shows its
// placeholder; whoever moves it puts it back into liveView() before that window goes away (Qt
// hides a widget when it changes parent, so show() it again after each move).
class ZUVVideoCanvasView : public ZUVView
{
    Q_OBJECT
public:
    explicit ZUVVideoCanvasView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~ZUVVideoCanvasView() override;

    // Lays the tile out; the frame accessors (setZuv_width and the like) come through here too.
    void setFrame(const QRectF &frame) override;

    // The engine's binding of a participant to contentView; none until the live connection sets it.
    std::optional<ZUVRtcVideoCanvas> videoCanvas() const { return m_videoCanvas; }
    void setVideoCanvas(const std::optional<ZUVRtcVideoCanvas> &videoCanvas) { m_videoCanvas = videoCanvas; }

    // The placeholder's caption, picture, background and caption colour.
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QPixmap placeholderImage() const { return m_placeholderImage; }
    void setPlaceholderImage(const QPixmap &placeholderImage);
    QColor placeholderBGColor() const { return m_placeholderBGColor; }
    void setPlaceholderBGColor(const QColor &placeholderBGColor);
    QColor placeholderTitleColor() const { return m_placeholderTitleColor; }
    void setPlaceholderTitleColor(const QColor &placeholderTitleColor);

    // The participant's name, shown in the name pill, which grows or shrinks with it.
    QString name() const { return m_name; }
    void setName(const QString &name);
    // The participant's pen colour; kept for the class room, not shown.
    QString drawColor() const { return m_drawColor; }
    void setDrawColor(const QString &drawColor) { m_drawColor = drawColor; }

    // true: the participant's microphone is live (voice meter shown, microphone button enabled);
    // false: meter hidden, button disabled, and volumes are dropped until it is live again.
    bool isCloseMicrophone() const { return m_closeMicrophone; }
    void setCloseMicrophone(bool closeMicrophone);
    // The last accepted volume; the meter shows level 0 for 0, else volume / 64 + 1.
    int volume() const { return m_volume; }
    void setVolume(int volume);
    // 0 (not measured) .. 6 (down); a value outside that shows the "down" meter.
    int networkQuality() const { return m_networkQuality; }
    void setNetworkQuality(int networkQuality);
    // 0..3 picks the pen badge; other values are ignored.
    int brushIndex() const { return m_brushIndex; }
    void setBrushIndex(int brushIndex);

    // true shows the tools overlay.
    bool isOnline() const { return m_online; }
    void setOnline(bool online);
    // true shows the pen badge (whatever brushState is), false hides it.
    bool isOpenBrush() const { return m_openBrush; }
    void setOpenBrush(bool openBrush);
    // true hides the pen badge; false shows it again if the pen is open.
    bool brushState() const { return m_brushState; }
    void setBrushState(bool brushState);
    bool isSharing() const { return m_sharing; }
    void setSharing(bool sharing) { m_sharing = sharing; }
    // Written by the live connection from engine events; kept, not shown.
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }

    // Sub-views, made on first read.
    QWidget *liveView();
    ZUVVideoSurface *contentView();
    ZUVPlaceholderView *placeholderView();
    QWidget *toolsView();
    ZUVImageView *brushImageView();
    ZUVView *blurView();
    ZUVButton *microphoneButton();
    ZUVMeterView *voiceImageView();
    ZUVImageView *networkImageView();
    QLabel *nameLabel();

    // The network meter's asset names by quality 0 to 6.
    static const QStringList &networkImages();
    // What the meters show, as asset names.
    static QString voiceImageName(int volume);
    static QString networkImageName(int networkQuality);
    static QString brushImageName(int brushIndex);

private:
    void setupMakeAddSubviews();
    void fitName();
    void showBrushBadge(bool shown);
    // Reports come several times a second, mostly with the level already shown; a meter redrawn
    // anyway would repaint the window's raster content, and with it the tile's video area.
    void showVoiceImage(const QString &name);
    void showNetworkImage(const QString &name);

    std::optional<ZUVRtcVideoCanvas> m_videoCanvas;
    QString m_title;
    QPixmap m_placeholderImage;
    QColor m_placeholderBGColor;
    QColor m_placeholderTitleColor;
    QString m_name;
    QString m_drawColor;
    bool m_closeMicrophone = false;
    int m_volume = 0;
    int m_networkQuality = 0;
    int m_brushIndex = 0;
    bool m_online = false;
    bool m_openBrush = false;
    bool m_brushState = false;
    bool m_sharing = false;
    int m_type = 0;
    QString m_voiceImage; // the assets the meters show
    QString m_networkImage;

    // Children of the tile (contentView of liveView, until someone moves it). The guards only
    // forget views that someone else deleted.
    QPointer<QWidget> m_liveView;
    QPointer<ZUVVideoSurface> m_contentView;
    QPointer<ZUVPlaceholderView> m_placeholderView;
    QPointer<QWidget> m_toolsView;
    QPointer<ZUVImageView> m_brushImageView;
    QPointer<ZUVView> m_blurView;
    QPointer<ZUVButton> m_microphoneButton;
    QPointer<ZUVMeterView> m_voiceImageView;
    QPointer<ZUVImageView> m_networkImageView;
    QPointer<QLabel> m_nameLabel;
};
