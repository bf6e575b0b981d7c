#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

// A window's picture with a floating window painted over it where it stands, as the student sees
// the two (offscreen, each window is grabbed on its own).
inline QImage windowWithFloatingWindow(QWidget *window, QWidget *floatingWindow)
{
    QImage shot = window->grab().toImage();
    if (floatingWindow && floatingWindow->isVisible()) {
        QPainter painter(&shot);
        painter.drawImage(floatingWindow->pos() - window->pos(), floatingWindow->grab().toImage());
    }
    return shot;
}
