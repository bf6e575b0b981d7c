#pragma once

#include "kit/ZUVControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>

#include <array>
#include <vector>

// Records, in order, every event number a control sends to it.
class EventRecorder : public QObject
{
public:
    std::vector<quint64> numbers;

    void listenTo(ZUVControl &control)
    {
        for (quint64 number : kAllNumbers)
            control.zuv_addTarget(
                this, [this, number](ZUVControl *) { numbers.push_back(number); }, number);
    }

    static constexpr std::array<quint64, 16> kAllNumbers {
        1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
};

inline void sendMouseMove(QWidget *widget, QPointF pos, Qt::MouseButtons held)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Delivered as the window system's would be, so that Qt hands it on to the parent when ignored
// (sendEvent() would mark it as the program's own, and such wheel events stay where they are sent).
inline bool sendWheel(QWidget *widget, QPointF pos)
{
    QWheelEvent wheel(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
    return wheel.isAccepted();
}

inline void sendEnter(QWidget *widget, QPointF pos)
{
    QEnterEvent enter(pos, widget->mapTo(widget->window(), pos), widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &enter);
}

inline void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}
