#pragma once

#include "kit/ZUVBaseWindow.h"
#include "kit/ZUVBaseWindowController.h"

#include <QApplication>
#include <QWidget>

// The visible window of a screen of type Screen, or null.
template<typename Screen>
Screen *visibleScreen()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<ZUVBaseWindow *>(widget);
        if (window && window->isVisible()) {
            if (auto *screen = dynamic_cast<Screen *>(window->windowController()))
                return screen;
        }
    }
    return nullptr;
}
