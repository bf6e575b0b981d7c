#pragma once

#include "kit/ZUVAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the alerts of type `Alert` that show while it lives (they run their own modal loop):
// `onShown` runs first, with the alert on screen, then the button titled `buttonTitle` is pressed.
// What the last alert showed is kept for the test to check.
template<typename Alert = ZUVAlert>
class AlertAnswerer : public QObject
{
public:
    explicit AlertAnswerer(QString buttonTitle, std::function<void(Alert *)> onShown = {})
        : m_buttonTitle(std::move(buttonTitle))
        , m_onShown(std::move(onShown))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    int shown() const { return m_shown; }
    QString message() const { return m_message; }
    QString informativeText() const { return m_informativeText; }
    QString title() const { return m_title; }
    QStringList buttons() const { return m_buttons; }
    bool hadIcon() const { return m_hadIcon; }

private:
    void answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *alert = qobject_cast<Alert *>(widget);
            if (!alert || !alert->isVisible())
                continue;
            ++m_shown;
            m_message = alert->text();
            m_informativeText = alert->informativeText();
            m_title = alert->windowTitle();
            m_hadIcon = !alert->iconPixmap().isNull();
            m_buttons.clear();
            for (QAbstractButton *button : alert->addedButtons())
                m_buttons.append(button->text());
            if (m_onShown)
                m_onShown(alert);
            for (QAbstractButton *button : alert->addedButtons()) {
                if (button->text() == m_buttonTitle) {
                    button->click();
                    return;
                }
            }
        }
    }

    QTimer m_timer;
    QString m_buttonTitle;
    std::function<void(Alert *)> m_onShown;
    int m_shown = 0;
    QString m_message;
    QString m_informativeText;
    QString m_title;
    QStringList m_buttons;
    bool m_hadIcon = false;
};
