#pragma once

#include "Steps.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class ZUVBaseWindow;
class ZUVHomePageViewController;
class ZUVVideoSurface;
class ZUVWebView;
template<typename Alert>
class AlertAnswerer;
class ZUVAlert;

namespace soak {

// Asks a page a question and keeps its latest answer, without waiting for it.
class PageQuestion
{
public:
    explicit PageQuestion(QString script)
        : m_script(std::move(script))
    { }
    // The answer to the question last asked of `view` (none yet: a null value); asks again once it came.
    QVariant answer(ZUVWebView *view);
    // Answers from before now no longer count.
    void forget()
    {
        m_pending.reset();
        m_latest = {};
    }

private:
    QString m_script;
    QPointer<ZUVWebView> m_view;
    std::shared_ptr<std::optional<QVariant>> m_pending; // shared with the page's callback
    QElapsedTimer m_asked;
    QVariant m_latest;
};

// Plays the student in the client of this process, through its screens' widgets as the end-to-end
// tests do: signs in as a newcomer and passes the first-run device test, then follows commands,
// one a line (the soak's orchestrator sends them on standard input):
//   enter        enter the lesson from the home page; once the teacher's picture moves and a page
//                turn has reached the course page: "in-class"
//   look         in class: "looked moving" when the teacher's picture changed since entering or
//                the last look, else "looked still"
//   leave close-button
//   leave desktop
//                the class window's close button, or the desktop's close of the class window (as a
//                window manager's close or Alt+F4 reaches the client), and 确定 in the confirmation;
//                once the class window is closed, the home window shown and kSettleMs have passed:
//                "left <what became of the window>"
//   device-test  the device test again from the home window's button; once passed, its window
//                closed and kSettleMs passed: "device-test-closed <what became of the window>"
//   quit
// ("destroyed", or "kept" and why: the client lets a closed screen go once another becomes its
// current one.) It says "home <Qt's platform>" once signed in and through the first device test,
// and "error <why>" when something does not come, after which it does nothing more.
class StudentPlayer : public QObject
{
public:
    // Settling after a window closes, the same each time: screens go at a later turn of the event
    // loop and streaming threads end a moment after their pipelines.
    static constexpr int kSettleMs = 5000;

    // `grabPath`: where to save a picture of the class window in the first class (none: empty).
    explicit StudentPlayer(QString grabPath, QObject *parent = nullptr);
    ~StudentPlayer() override;

    void command(const QString &line);

private:
    void say(const QString &line);
    void failed(const QString &why);

    void signIn();
    void passDeviceTest(qint64 showBoundMs);
    void awaitHome();
    void enterClass();
    // `byDesktop`: the desktop's close, else the close button.
    void leaveClass(bool byDesktop);
    void lookAtTeacher();
    // The teacher's picture in the class window's teacher tile, once it has one.
    ZUVVideoSurface *teacherPicture() const;

    static ZUVHomePageViewController *homeScreen();

    Steps m_steps;
    QString m_grabPath;
    bool m_failed = false;
    QPointer<ZUVBaseWindow> m_classWindow;
    QPointer<ZUVBaseWindow> m_deviceTestWindow;
    std::unique_ptr<AlertAnswerer<ZUVAlert>> m_confirmation;
    PageQuestion m_homeState;
    PageQuestion m_courseTurns;
    int m_turnsOnEntering = 0;
    QImage m_teacherFrame; // the teacher's picture first seen in this class
};

} // namespace soak
