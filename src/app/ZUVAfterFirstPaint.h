#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs work once a window's first picture is on its way to the screen: right after the window
// has been painted for the first time, from the event loop. When the window goes before it was
// ever painted, the work runs then, so it is never lost. GUI thread only.
class ZUVAfterFirstPaint : public QObject
{
public:
    // The watcher is a child of window and goes with it, or once the work has run.
    static void run(QWidget *window, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZUVAfterFirstPaint(QWidget *window, std::function<void()> work);
    ~ZUVAfterFirstPaint() override;

    // Hands the work to the event loop once; the paint that triggers it finishes first.
    void scheduleWork();

    std::function<void()> m_work;
};
