#include "kit/ZUVAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

QPixmap applicationIconPixmap(const QStyle *style)
{
    const int side = style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    return QApplication::windowIcon().pixmap(side, side);
}

} // namespace

ZUVAlert::ZUVAlert(QWidget *parent)
    : QMessageBox(parent)
{
    // Outside text (a server's message, a lesson name) is shown as it stands, never as markup.
    setTextFormat(Qt::PlainText);
}

void ZUVAlert::showAlertWithTilte(const QString &title, const QString &message, const QString &informativeText,
    const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler, const QObject *owner)
{
    ZUVAlert alert;
    present(alert, title, message, informativeText, buttons, icon, completionHandler, owner);
}

void ZUVAlert::showAlertWithMessage(const QString &message, const QString &informativeText, const QStringList &buttons,
    const QPixmap &icon, const CompletionHandler &completionHandler, const QObject *owner)
{
    showAlertWithTilte(QString(), message, informativeText, buttons, icon, completionHandler, owner);
}

void ZUVAlert::abortAlertsOf(const QObject *owner)
{
    if (!owner)
        return;
    // Running alerts are top-level windows: the application's list holds every one of them.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *alert = qobject_cast<ZUVAlert *>(window);
        if (alert && alert->m_owner == owner && alert->isVisible())
            alert->abort();
    }
}

void ZUVAlert::abort()
{
    m_aborted = true;
    // Ends the modal loop without a button: a close would be refused, or taken for a lone
    // button's answer.
    done(QDialog::Rejected);
}

QAbstractButton *ZUVAlert::addButtonWithTitle(const QString &title)
{
    // All buttons share one role, so none of them is taken for a cancel button: the alert ends
    // only through a button press (a lone button also answers Escape and the close control).
    QPushButton *button = addButton(title, QMessageBox::AcceptRole);
    if (m_addedButtons.isEmpty())
        setDefaultButton(button);
    m_addedButtons.append(button);
    return button;
}

qint64 ZUVAlert::runModal()
{
    setWindowModality(Qt::ApplicationModal);
    exec();
    if (m_aborted)
        return ZUVAlertAbortReturn;
    const qsizetype index = m_addedButtons.indexOf(clickedButton());
    // An alert given no buttons shows the platform's own OK button, which counts as the first.
    return ZUVAlertFirstButtonReturn + qMax<qsizetype>(index, 0);
}

void ZUVAlert::present(ZUVAlert &alert, const QString &title, const QString &message, const QString &informativeText,
    const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler, const QObject *owner)
{
    alert.m_owner = owner;
    alert.setText(message);
    alert.setInformativeText(informativeText);
    // Qt's labels for both lines open links; both hold outside text, shown as it stands.
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto *label = alert.findChild<QLabel *>(QString::fromLatin1(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
    alert.setIcon(QMessageBox::Information);
    const QPixmap shownIcon = icon.isNull() ? applicationIconPixmap(alert.style()) : icon;
    if (!shownIcon.isNull())
        alert.setIconPixmap(shownIcon);
    alert.setWindowTitle(title);
    for (const QString &buttonTitle : buttons)
        alert.addButtonWithTitle(buttonTitle);

    const qint64 response = alert.runModal();
    if (completionHandler)
        completionHandler(response);
}
