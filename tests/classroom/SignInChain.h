#pragma once

#include "kit/ZUVBaseWindow.h"
#include "screens/login/ZUVLoginWindowController.h"
#include "support/StandInScreen.h"

#include <memory>

// The windows a signed-in student came through before a class room: the sign-in window and a
// stand-in home window, each put away as the real screens do once the next one is open.
class SignInChain
{
public:
    // Shows the sign-in window, then the home window over it; returns the home window, the one a
    // class room opens over.
    ZUVBaseWindow *openHome()
    {
        m_signIn = std::make_shared<ZUVLoginWindowController>();
        m_signIn->showWindow();
        m_home = std::make_shared<StandInScreen>();
        m_home->setBeforeWindow(m_signIn->window());
        m_home->showWindow();
        m_signIn->window()->hide();
        return m_home->window();
    }

    // As the home screen does once it has opened the class room.
    void hideHome() { m_home->window()->hide(); }

    ZUVBaseWindow *signInWindow() const { return m_signIn->window(); }
    ZUVBaseWindow *homeWindow() const { return m_home->window(); }

    void release()
    {
        m_home.reset();
        m_signIn.reset();
    }

private:
    std::shared_ptr<ZUVLoginWindowController> m_signIn;
    std::shared_ptr<StandInScreen> m_home;
};
