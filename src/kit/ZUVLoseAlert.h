#pragma once

#include "kit/ZUVAlert.h"

// An alert for a one-line notice: no icon, no informative text, the message on one line and the
// buttons centred side by side, 2 points apart, the first button of the list rightmost (it still
// answers 1000).
class ZUVLoseAlert : public ZUVAlert
{
    Q_OBJECT
public:
    // As ZUVAlert's, showing a lose alert.
    static void showAlertWithTilte(const QString &title, const QString &message, const QString &informativeText,
        const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler);
    static void showAlertWithMessage(const QString &message, const QString &informativeText, const QStringList &buttons,
        const QPixmap &icon, const CompletionHandler &completionHandler);

protected:
    explicit ZUVLoseAlert(QWidget *parent = nullptr);

    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Re-lays the standard alert into the notice's arrangement.
    void layoutAlert();

    bool m_laidOut = false;
};
