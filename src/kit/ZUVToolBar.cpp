/*
 * Builds the title bar's logo label, separator and title label lazily through their getters. Each
 * time the frame is set, it places those parts and the caller's button rows from ZUVToolBarLayout.
 * The button lists are held as QPointer guards, so deleted buttons drop out of layout. Setting a
 * list reparents its buttons but does not place them; that waits for the next setFrame or
 * setupMakeLayoutSubviews. The logo pixmap is stored apart from its label and re-fitted after each
 * layout. A left press on the bar starts a system window move.
 */
#include "kit/ZUVToolBar.h"

#include "foundation/ZUVColorHelpers.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVToolBarLayout.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace {

void placeView(QWidget *view, const QRectF &frame)
{
    // ZUVView children go through their virtual setFrame, so views that lay out their own children
    // get the chance to do so.
    if (auto *zuvView = qobject_cast<ZUVView *>(view))
        zuvView->setFrame(frame);
    else
        ZUVGeometry::setFrame(view, frame);
}

// Drops buttons deleted elsewhere, so the count given to the layout matches the widgets actually
// placed.
QList<QWidget *> livingViews(const QList<QPointer<QWidget>> &views)
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &view : views) {
        if (view)
            result.append(view.data());
    }
    return result;
}

} // namespace

ZUVToolBar::ZUVToolBar(const QRectF &frame, QWidget *parent)
    : ZUVView(frame, parent)
{
    setZuv_backgroundColor(Qt::transparent);
    setupMakeAddSubviews();
    // Laid out here once more because the base constructor could not reach this class's setFrame
    // override.
    setupMakeLayoutSubviews();
}

void ZUVToolBar::setupMakeAddSubviews()
{
    logoImageView();
    verticalSeperaterView();
    titleLabel();
}

QLabel *ZUVToolBar::logoImageView()
{
    if (!m_logoImageView) {
        m_logoImageView = new QLabel(this);
        // Like a plain image view: an image larger than the view is scaled down, never up.
        m_logoImageView->setAlignment(Qt::AlignCenter);
        // Lets presses through to the bar so they drag the window. The separator and the title do
        // the same.
        m_logoImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return m_logoImageView;
}

ZUVView *ZUVToolBar::verticalSeperaterView()
{
    if (!m_verticalSeperaterView) {
        m_verticalSeperaterView = new ZUVView(this);
        m_verticalSeperaterView->setZuv_backgroundColor(ZUVColor::colorWithHexString(QStringLiteral("F2EFEF")));
        m_verticalSeperaterView->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Stays hidden until setTitle receives a non-empty title.
        m_verticalSeperaterView->hide();
    }
    return m_verticalSeperaterView;
}

QLabel *ZUVToolBar::titleLabel()
{
    if (!m_titleLabel) {
        m_titleLabel = new QLabel(this);
        QFont font = m_titleLabel->font();
        font.setPixelSize(14);
        m_titleLabel->setFont(font);
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_titleLabel->setPalette(palette);
        m_titleLabel->setAutoFillBackground(false);
        m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return m_titleLabel;
}

void ZUVToolBar::setFrame(const QRectF &frame)
{
    ZUVView::setFrame(frame);
    setupMakeLayoutSubviews();
}

void ZUVToolBar::setupMakeLayoutSubviews()
{
    const QList<QWidget *> left = leftButtons();
    const QList<QWidget *> right = rightButtons();
    // margin() reads 10 while the stored value is 0, so the left buttons shift by 20 even when no
    // margin is set.
    const ZUVToolBarLayout layout =
        ZUVToolBarLayout::make(frame().size(), m_marginX, margin(), left.size(), right.size());

    placeView(logoImageView(), layout.logo);
    placeView(verticalSeperaterView(), layout.separator);
    placeView(titleLabel(), layout.title);
    // The layout made one rectangle per living button, so the indices line up.
    for (qsizetype i = 0; i < left.size(); ++i)
        placeView(left.at(i), layout.leftButtons.at(i));
    for (qsizetype i = right.size() - 1; i >= 0; --i)
        placeView(right.at(i), layout.rightButtons.at(i));
    // The logo label may just have changed size, so the pixmap is fitted again.
    showLogoInView();
}

void ZUVToolBar::setTitle(const QString &title)
{
    m_title = title;
    verticalSeperaterView()->setVisible(!title.isEmpty());
    titleLabel()->setText(title);
}

void ZUVToolBar::setLogoImage(const QPixmap &image)
{
    m_logoImage = image;
    showLogoInView();
}

void ZUVToolBar::showLogoInView()
{
    QLabel *view = logoImageView();
    if (m_logoImage.isNull()) {
        view->clear();
        return;
    }
    // Compares logical sizes: a 210×98 pixmap at ratio 2 is 105×49 and fits a 105×49 label
    // unscaled.
    const QSize logical = m_logoImage.deviceIndependentSize().toSize();
    if (logical.width() <= view->width() && logical.height() <= view->height()) {
        view->setPixmap(m_logoImage);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Scales to the label's device-pixel size and then tags the ratio, so a high-density screen
    // gets a sharp image at the label's logical size.
    QPixmap scaled =
        m_logoImage.scaled((QSizeF(view->size()) * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    view->setPixmap(scaled);
}

QList<QWidget *> ZUVToolBar::leftButtons() const
{
    return livingViews(m_leftButtons);
}

void ZUVToolBar::setLeftButtons(const QList<QWidget *> &buttons)
{
    // Only the guard list is cleared; earlier buttons stay children of the bar.
    m_leftButtons.clear();
    for (QWidget *button : buttons)
        m_leftButtons.append(button);
    adoptButtons(buttons);
}

QList<QWidget *> ZUVToolBar::rightButtons() const
{
    return livingViews(m_rightButtons);
}

void ZUVToolBar::setRightButtons(const QList<QWidget *> &buttons)
{
    m_rightButtons.clear();
    for (QWidget *button : buttons)
        m_rightButtons.append(button);
    adoptButtons(buttons);
}

void ZUVToolBar::adoptButtons(const QList<QWidget *> &buttons)
{
    for (QWidget *button : buttons) {
        // A new parent hides a widget; keep showing the ones the caller had not hidden.
        const bool hiddenByCaller = button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide);
        button->setParent(this);
        button->setVisible(!hiddenByCaller);
    }
}

std::unique_ptr<ZUVButton> ZUVToolBar::setupButton()
{
    return std::make_unique<ZUVButton>(QRectF());
}

void ZUVToolBar::mousePressEvent(QMouseEvent *event)
{
    QWindow *handle = window()->windowHandle();
    // If the platform cannot start a system move, the press falls through to normal handling.
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    ZUVView::mousePressEvent(event);
}
