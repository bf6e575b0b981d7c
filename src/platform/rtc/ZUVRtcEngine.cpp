/*
 * Keeps one process-wide engine in a function-local static, built on first request by the
 * installed factory or the default one.
 */
#include "ZUVRtcEngine.h"

#include "platform/rtc/ZUVRtcEngineFactory.h"

namespace {

struct SharedEngine
{
    ZUVRtcEngine::Factory factory;
    std::unique_ptr<ZUVRtcEngine> engine;
};

SharedEngine &shared()
{
    static SharedEngine instance;
    return instance;
}

} // namespace

ZUVRtcEngine *ZUVRtcEngine::sharedEngine(const QString &appId, ZUVRtcEngineDelegate *delegate)
{
    SharedEngine &s = shared();
    // appId is used only when creating; later calls just replace the delegate, and a null engine
    // from the factory is tried again on the next call.
    if (!s.engine)
        s.engine = s.factory ? s.factory(appId) : createDefaultRtcEngine(appId);
    if (s.engine)
        s.engine->setDelegate(delegate);
    return s.engine.get();
}

ZUVRtcEngine *ZUVRtcEngine::currentEngine()
{
    return shared().engine.get();
}

void ZUVRtcEngine::destroy()
{
    // Moved out first so that anything the engine's destructor triggers sees no engine.
    std::unique_ptr<ZUVRtcEngine> engine = std::move(shared().engine);
    engine.reset();
}

void ZUVRtcEngine::setFactory(Factory factory)
{
    // The current engine goes first, so the next sharedEngine builds with the new factory.
    destroy();
    shared().factory = std::move(factory);
}
