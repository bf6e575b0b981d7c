#pragma once

class QWidget;

// Application-modal sessions: a window is shown modal over the whole application and the caller
// waits in a nested event loop until the session ends.
//
// A session ends when stopModal() is called while it is the innermost session, when
// stopModalForWindow() names its window, or when its window is closed or destroyed. Closing any
// other window leaves it running. Sessions nest: a window run modally from inside a session
// gets its own session, and the outer one resumes once the inner one has ended.
class ZUVModalSession final
{
public:
    ZUVModalSession() = delete;

    // Shows window application-modal and returns when its session has ended. The window stays
    // as it is then (closed or still shown); its earlier modality applies again from its next show.
    static void runModalForWindow(QWidget *window);
    // Ends the innermost session; does nothing when no session runs.
    static void stopModal();
    // Ends the session run for window, if any; other sessions go on.
    static void stopModalForWindow(QWidget *window);

    // The window of the innermost running session, or null.
    static QWidget *modalWindow();
};
