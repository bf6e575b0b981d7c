#pragma once

#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QStringList>

#include <functional>

class QAbstractButton;

// The response of an alert: the first button added answers 1000, the second 1001, and so on.
enum ZUVAlertResponse : qint64 {
    ZUVAlertFirstButtonReturn = 1000,
    ZUVAlertSecondButtonReturn = 1001,
    ZUVAlertThirdButtonReturn = 1002,
};

// A modal alert that hands the pressed button to a completion callback. Each showing builds a
// fresh alert, runs it application-modally until one of its buttons is pressed, and calls the
// completion before returning.
class ZUVAlert : public QMessageBox
{
    Q_OBJECT
public:
    using CompletionHandler = std::function<void(qint64 response)>;

    // Without an icon the application's icon shows. An empty title leaves the window untitled.
    static void showAlertWithTilte(const QString &title, const QString &message, const QString &informativeText,
        const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler);
    static void showAlertWithMessage(const QString &message, const QString &informativeText, const QStringList &buttons,
        const QPixmap &icon, const CompletionHandler &completionHandler);

    // The buttons in the order they were added; button i answers 1000 + i.
    const QList<QAbstractButton *> &addedButtons() const { return m_addedButtons; }
    QAbstractButton *addButtonWithTitle(const QString &title);

    // Runs the alert modally and returns the response of the button that ended it.
    qint64 runModal();

protected:
    explicit ZUVAlert(QWidget *parent = nullptr);

    // Fills a fresh alert and runs it; the completion, when given, gets the response.
    static void present(ZUVAlert &alert, const QString &title, const QString &message, const QString &informativeText,
        const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler);

private:
    QList<QAbstractButton *> m_addedButtons;
};
