#pragma once

#include <QObject>

#include <memory>
#include <vector>

class ZUVBaseWindowController;

// Keeps screens that were let go alive until the next turn of the event loop, so that a screen
// released in the middle of its own call (its window closing, its successor showing) is not
// destroyed under its feet. The screens are kept here and not in the queued call itself: a call
// still queued when the application object goes is deleted inside the event queue's clean-up,
// which holds the lock that destroying a widget takes again. releaseAll() lets them go before that.
class ZUVDeferredRelease : public QObject
{
    Q_OBJECT
public:
    ZUVDeferredRelease();
    ~ZUVDeferredRelease() override;

    // Without an application object (no event loop to wait for) the screen goes at once.
    void releaseLater(std::shared_ptr<ZUVBaseWindowController> controller);
    void releaseAll();

private:
    std::vector<std::shared_ptr<ZUVBaseWindowController>> m_kept;
};
