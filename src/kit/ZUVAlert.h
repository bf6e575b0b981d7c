#pragma once

#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractButton;

// The response of an alert: the first button added answers 1000, the second 1001, and so on.
// An alert ended without an answer (abortAlertsOf()) answers ZUVAlertAbortReturn.
enum ZUVAlertResponse : qint64 {
    ZUVAlertAbortReturn = -1001,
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
    // The owner, when given, is the screen the alert is run for: abortAlertsOf() ends it.
    static void showAlertWithTilte(const QString &title, const QString &message, const QString &informativeText,
        const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler,
        const QObject *owner = nullptr);
    static void showAlertWithMessage(const QString &message, const QString &informativeText, const QStringList &buttons,
        const QPixmap &icon, const CompletionHandler &completionHandler, const QObject *owner = nullptr);

    // Ends the open alerts run for owner without an answer: each one's completion gets
    // ZUVAlertAbortReturn once its modal loop has returned. What they asked about has gone (the
    // owner's session ended), so no button may be taken for the student's answer.
    static void abortAlertsOf(const QObject *owner);

    // The buttons in the order they were added; button i answers 1000 + i.
    const QList<QAbstractButton *> &addedButtons() const { return m_addedButtons; }
    QAbstractButton *addButtonWithTitle(const QString &title);

    // Runs the alert modally and returns the response of the button that ended it.
    qint64 runModal();

protected:
    explicit ZUVAlert(QWidget *parent = nullptr);

    // Fills a fresh alert and runs it; the completion, when given, gets the response.
    static void present(ZUVAlert &alert, const QString &title, const QString &message, const QString &informativeText,
        const QStringList &buttons, const QPixmap &icon, const CompletionHandler &completionHandler,
        const QObject *owner = nullptr);

private:
    void abort();

    QList<QAbstractButton *> m_addedButtons;
    QPointer<const QObject> m_owner;
    bool m_aborted = false;
};
