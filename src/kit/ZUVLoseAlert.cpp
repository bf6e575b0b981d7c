#include "kit/ZUVLoseAlert.h"

#include "foundation/ZUVStringHelpers.h"
#include "kit/ZUVLoseAlertLayout.h"
#include "kit/ZUVViewFrame.h"
#include "platform/geometry/ZUVGeometry.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>

namespace {

// The standard alert's parts, by the names the message box gives them.
QLabel *messageLabel(const QWidget &alert)
{
    return alert.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
}

QLabel *informativeLabel(const QWidget &alert)
{
    return alert.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
}

QLabel *iconLabel(const QWidget &alert)
{
    return alert.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
}

QDialogButtonBox *buttonBox(const QWidget &alert)
{
    return alert.findChild<QDialogButtonBox *>(QStringLiteral("qt_msgbox_buttonbox"));
}

// Lays the widget and its layout out once at its current size, then leaves its children where
// they are from then on.
void settleLayout(QWidget *widget)
{
    if (QLayout *layout = widget ? widget->layout() : nullptr) {
        layout->activate();
        layout->setEnabled(false);
    }
}

} // namespace

ZUVLoseAlert::ZUVLoseAlert(QWidget *parent)
    : ZUVAlert(parent)
{ }

void ZUVLoseAlert::showAlertWithTilte(const QString &title, const QString &message, const QString &informativeText,
    const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler)
{
    ZUVLoseAlert alert;
    present(alert, title, message, informativeText, buttons, icon, completionHandler);
}

void ZUVLoseAlert::showAlertWithMessage(const QString &message, const QString &informativeText,
    const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler)
{
    showAlertWithTilte(QString(), message, informativeText, buttons, icon, completionHandler);
}

void ZUVLoseAlert::showEvent(QShowEvent *event)
{
    // The message box sizes itself here; the notice's arrangement is laid over that.
    ZUVAlert::showEvent(event);
    layoutAlert();
}

bool ZUVLoseAlert::event(QEvent *event)
{
    // Once re-laid, the message box must not size itself again from its standard layout (it does
    // on every layout request, such as the one hiding the icon posts): the notice keeps its size.
    if (m_laidOut && event->type() == QEvent::LayoutRequest)
        return QDialog::event(event);
    return ZUVAlert::event(event);
}

void ZUVLoseAlert::layoutAlert()
{
    m_laidOut = true;
    QDialogButtonBox *box = buttonBox(*this);
    settleLayout(this);
    settleLayout(box);

    QLabel *information = informativeLabel(*this);
    if (information)
        information->hide();
    if (QLabel *icon = iconLabel(*this))
        icon->hide();
    qDebug().noquote() << Q_FUNC_INFO;

    const qreal alertHeight = height();
    qreal alertWidth = width();
    if (QLabel *message = messageLabel(*this)) {
        const QRectF standard = ZUVGeometry::fromQt(message->geometry(), alertHeight);
        const QRectF informativeFrame =
            information ? ZUVGeometry::fromQt(information->geometry(), alertHeight) : QRectF();
        const QRectF frame = ZUVLoseAlertLayout::messageFrame(standard,
            ZUVString::stringWidthWithFont(message->text(), message->font(), 1),
            information ? &informativeFrame : nullptr);
        message->setWordWrap(false);
        message->setAlignment(Qt::AlignCenter);
        message->setGeometry(ZUVGeometry::toPixels(ZUVGeometry::toQt(frame, alertHeight)));
        // The window grows rather than cut the one line short.
        alertWidth = qCeil(ZUVLoseAlertLayout::windowWidth(alertWidth, frame));
        if (alertWidth > width())
            setFixedWidth(int(alertWidth));
    }

    if (!box)
        return;
    // The buttons are placed across the whole window, so the box spans it.
    box->setGeometry(0, box->y(), int(alertWidth), box->height());
    // Given no buttons, the message box shows its own OK button.
    const QList<QAbstractButton *> buttons = addedButtons().isEmpty() ? box->buttons() : addedButtons();
    QList<qreal> widths;
    for (const QAbstractButton *button : buttons)
        widths.append(zuv_width(button));
    const QList<qreal> xs = ZUVLoseAlertLayout::buttonXs(alertWidth, widths);
    for (qsizetype i = 0; i < xs.size(); ++i)
        buttons.at(i)->move(qRound(xs.at(i)), buttons.at(i)->y());
}
