/*
 * Builds one video tile's child widgets once, from the constructor, and places them through
 * ZUVVideoCanvasLayout on every setFrame. Each state setter stores its value and then updates the
 * widget it drives. Meter values become asset names through the static helpers, and a pixmap is
 * reloaded only when that name changes. A name change refits only the label and pill, without a
 * full layout.
 */
#include "classroom/ZUVVideoCanvasView.h"

#include "classroom/ZUVMeterView.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVVideoCanvasLayout.h"
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVStringHelpers.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVImageView.h"
#include "platform/geometry/ZUVGeometry.h"
#include "platform/images/ZUVImages.h"
#include "platform/rtc/ZUVVideoSurface.h"

#include <QLabel>

namespace {

// The name is measured on one line no taller than this.
constexpr double kNameMaxHeight = 500;

// Only the pixel size changes, so the label's family and other font attributes carry over.
QFont nameFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(13);
    return font;
}

} // namespace

ZUVVideoCanvasView::ZUVVideoCanvasView(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    // A plain view: the tile paints nothing of its own, the page shows around the video area.
    setZuv_backgroundColor(Qt::transparent);
    // Must come before setFrame, which reads the name label's font and places every child it
    // makes.
    setupMakeAddSubviews();
    // No layout until a frame is set; the base constructor could not reach our setFrame().
    if (!frame.isEmpty())
        ZUVVideoCanvasView::setFrame(frame);
}

ZUVVideoCanvasView::~ZUVVideoCanvasView() = default;

void ZUVVideoCanvasView::setupMakeAddSubviews()
{
    m_liveView = new QWidget(this);
    // The video surface starts inside liveView; setFrame places it only while that is still its
    // parent.
    m_contentView = new ZUVVideoSurface(m_liveView);

    // Placeholder and tools overlay start hidden; setOnline(true) shows the tools.
    m_placeholderView = new ZUVPlaceholderView(QRectF(), this);
    m_placeholderView->hide();

    m_toolsView = new QWidget(this);
    m_toolsView->hide();

    m_brushImageView = new ZUVImageView(QRectF(), m_toolsView);
    m_brushImageView->hide();

    m_blurView = new ZUVView(QRectF(), m_toolsView);
    m_blurView->setZuv_backgroundColor(ZUVColor::colorWithHexString(QStringLiteral("#282828"), 0.8));
    m_blurView->setZuv_roundRadius(3);

    m_microphoneButton = new ZUVButton(QRectF(), m_toolsView);
    m_microphoneButton->zuv_setImage(
        ZUVImages::pixmap(QStringLiteral("home_room_microphone_nor")), ZUVControlStateNormal);
    m_microphoneButton->zuv_setImage(
        ZUVImages::pixmap(QStringLiteral("home_room_microphone_close")), ZUVControlStateDisabled);

    m_voiceImageView = new ZUVMeterView(m_toolsView);

    m_networkImageView = new ZUVImageView(QRectF(), m_blurView);
    // This seeds m_networkImage with quality 0's asset, so a later setNetworkQuality(0) is skipped
    // as unchanged.
    showNetworkImage(networkImageName(0));

    m_nameLabel = new QLabel(m_blurView);
    m_nameLabel->setFont(nameFont(m_nameLabel->font()));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabel->setAutoFillBackground(false);
    QPalette palette = m_nameLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_nameLabel->setPalette(palette);
    // Clicks pass through the label to whatever lies under it.
    m_nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZUVVideoCanvasView::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    const QFont font = m_nameLabel->font();
    // The line height is a single space measured within the frame width, and the name is measured
    // on one line limited to kNameMaxHeight, so long names widen the pill rather than wrap.
    const ZUVVideoCanvasLayout layout = ZUVVideoCanvasLayout::make(frame.size(),
        ZUVString::stringHeightWithFont(QStringLiteral(" "), font, frame.width()),
        ZUVString::stringWidthWithFont(m_name, font, kNameMaxHeight));

    ZUVGeometry::setFrame(m_liveView, layout.videoArea);
    // The live view, the tools overlay and the placeholder share one rectangle, so the overlay and
    // the placeholder cover exactly the video.
    ZUVGeometry::setFrame(m_toolsView, layout.videoArea);
    m_placeholderView->setFrame(layout.videoArea);
    // A video view moved into another window is placed there, not here.
    if (m_contentView && m_contentView->parentWidget() == m_liveView)
        ZUVGeometry::setFrame(m_contentView, layout.content);

    m_brushImageView->setFrame(layout.brushImage);
    m_blurView->setFrame(layout.blur);
    m_microphoneButton->setFrame(layout.microphoneButton);
    ZUVGeometry::setFrame(m_voiceImageView, layout.voiceImage);
    m_networkImageView->setFrame(layout.networkImage);
    ZUVGeometry::setFrame(m_nameLabel, layout.nameLabel);
}

void ZUVVideoCanvasView::fitName()
{
    // Starts from the label and pill frames that setFrame last set; before any frame they are
    // empty rects, and only their widths change.
    const ZUVVideoCanvasLayout::NameFit fit = ZUVVideoCanvasLayout::fitName(ZUVGeometry::frame(m_nameLabel),
        m_blurView->frame(), ZUVString::stringWidthWithFont(m_name, m_nameLabel->font(), kNameMaxHeight));
    m_blurView->setFrame(fit.blur);
    ZUVGeometry::setFrame(m_nameLabel, fit.nameLabel);
}

void ZUVVideoCanvasView::setTitle(const QString &title)
{
    m_title = title;
    m_placeholderView->setTitle(title);
}

void ZUVVideoCanvasView::setPlaceholderImage(const QPixmap &placeholderImage)
{
    m_placeholderImage = placeholderImage;
    m_placeholderView->setPlaceholderImage(placeholderImage);
}

void ZUVVideoCanvasView::setPlaceholderBGColor(const QColor &placeholderBGColor)
{
    m_placeholderBGColor = placeholderBGColor;
    m_placeholderView->setZuv_backgroundColor(placeholderBGColor);
}

void ZUVVideoCanvasView::setPlaceholderTitleColor(const QColor &placeholderTitleColor)
{
    m_placeholderTitleColor = placeholderTitleColor;
    m_placeholderView->setTitleColor(placeholderTitleColor);
}

void ZUVVideoCanvasView::setName(const QString &name)
{
    m_name = name;
    m_nameLabel->setText(name);
    fitName();
}

void ZUVVideoCanvasView::setCloseMicrophone(bool closeMicrophone)
{
    m_closeMicrophone = closeMicrophone;
    // The meter's visibility and the button's enabled state follow the same flag, and setVolume
    // reads the button, so false also stops volume updates.
    m_voiceImageView->setVisible(closeMicrophone);
    m_microphoneButton->setZuv_enabled(closeMicrophone);
}

void ZUVVideoCanvasView::setVolume(int volume)
{
    // A muted participant's volume reports are noise; the meter keeps its last live level.
    if (!m_microphoneButton->zuv_enabled())
        return;
    m_volume = volume;
    // A volume of 100 gives level 100 / 64 + 1 = 2, so home_room_voice_state2 is shown.
    showVoiceImage(voiceImageName(volume));
}

void ZUVVideoCanvasView::setNetworkQuality(int networkQuality)
{
    m_networkQuality = networkQuality;
    showNetworkImage(networkImageName(networkQuality));
}

void ZUVVideoCanvasView::showVoiceImage(const QString &name)
{
    if (name == m_voiceImage)
        return;
    m_voiceImage = name;
    m_voiceImageView->setPixmap(ZUVImages::pixmap(name));
}

void ZUVVideoCanvasView::showNetworkImage(const QString &name)
{
    if (name == m_networkImage)
        return;
    m_networkImage = name;
    m_networkImageView->setZuv_image(ZUVImages::pixmap(name));
}

void ZUVVideoCanvasView::setBrushIndex(int brushIndex)
{
    // Out-of-range values leave both the index and the badge unchanged.
    if (brushIndex < 0 || brushIndex > 3)
        return;
    m_brushIndex = brushIndex;
    m_brushImageView->setZuv_image(ZUVImages::pixmap(brushImageName(brushIndex)));
}

void ZUVVideoCanvasView::setOnline(bool online)
{
    m_online = online;
    m_toolsView->setVisible(online);
}

void ZUVVideoCanvasView::setOpenBrush(bool openBrush)
{
    m_openBrush = openBrush;
    m_brushImageView->setVisible(openBrush);
}

void ZUVVideoCanvasView::setBrushState(bool brushState)
{
    m_brushState = brushState;
    // The badge shows only when brushState is false and the pen is open; a later
    // setOpenBrush(true) shows it whatever brushState is.
    m_brushImageView->setVisible(!brushState && m_openBrush);
}

QWidget *ZUVVideoCanvasView::liveView()
{
    return m_liveView;
}

ZUVVideoSurface *ZUVVideoCanvasView::contentView()
{
    return m_contentView;
}

ZUVPlaceholderView *ZUVVideoCanvasView::placeholderView()
{
    return m_placeholderView;
}

QWidget *ZUVVideoCanvasView::toolsView()
{
    return m_toolsView;
}

ZUVImageView *ZUVVideoCanvasView::brushImageView()
{
    return m_brushImageView;
}

ZUVView *ZUVVideoCanvasView::blurView()
{
    return m_blurView;
}

ZUVButton *ZUVVideoCanvasView::microphoneButton()
{
    return m_microphoneButton;
}

ZUVMeterView *ZUVVideoCanvasView::voiceImageView()
{
    return m_voiceImageView;
}

ZUVImageView *ZUVVideoCanvasView::networkImageView()
{
    return m_networkImageView;
}

QLabel *ZUVVideoCanvasView::nameLabel()
{
    return m_nameLabel;
}

// The index is the quality value: 1 and 2 share state4, and 5 and 6 share state1.
const QStringList &ZUVVideoCanvasView::networkImages()
{
    // Best quality (1) shows the fullest meter; 5 and 6 (poor, down) the emptiest.
    static const QStringList images {
        QStringLiteral("home_room_network_state0"),
        QStringLiteral("home_room_network_state4"),
        QStringLiteral("home_room_network_state4"),
        QStringLiteral("home_room_network_state3"),
        QStringLiteral("home_room_network_state2"),
        QStringLiteral("home_room_network_state1"),
        QStringLiteral("home_room_network_state1"),
    };
    return images;
}

QString ZUVVideoCanvasView::voiceImageName(int volume)
{
    // Integer division gives 1 to 63 → 1, 64 to 127 → 2, and 255 → 4; only exactly 0 gives level
    // 0.
    const int level = volume == 0 ? 0 : volume / 64 + 1;
    return QStringLiteral("home_room_voice_state%1").arg(level);
}

QString ZUVVideoCanvasView::networkImageName(int networkQuality)
{
    const QStringList &images = networkImages();
    // Beyond the engine's scale, show the worst rather than read past the table.
    if (networkQuality < 0 || networkQuality >= images.size())
        return images.last();
    return images.at(networkQuality);
}

QString ZUVVideoCanvasView::brushImageName(int brushIndex)
{
    // No range check here; setBrushIndex only passes 0 to 3.
    return QStringLiteral("home_room_brush_student%1").arg(brushIndex);
}
