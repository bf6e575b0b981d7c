#include "support/MockRtcEngine.h"

#include <gtest/gtest.h>

namespace {

class Receiver : public ZUVRtcEngineDelegate
{ };

TEST(RtcSharedEngine, CreatesOnceThenOnlyReplacesTheDelegate)
{
    ScopedMockRtcEngine mock;
    Receiver first;
    Receiver second;
    int created = 0;
    ZUVRtcEngine::Factory counting = [&](const QString &appId) {
        EXPECT_EQ(appId, QStringLiteral("app-1"));
        ++created;
        auto engine = std::make_unique<testing::NiceMock<MockRtcEngine>>();
        EXPECT_CALL(*engine, setDelegate(&first));
        EXPECT_CALL(*engine, setDelegate(&second));
        return engine;
    };
    ZUVRtcEngine::setFactory(counting);

    ZUVRtcEngine *engine = ZUVRtcEngine::sharedEngine(QStringLiteral("app-1"), &first);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(ZUVRtcEngine::sharedEngine(QStringLiteral("another app"), &second), engine);
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), engine);
    EXPECT_EQ(created, 1);

    ZUVRtcEngine::destroy();
    EXPECT_EQ(ZUVRtcEngine::currentEngine(), nullptr);
    ZUVRtcEngine::destroy(); // a second destroy is harmless
}

TEST(RtcSharedEngine, ScopedMockHandsOutTheMockAndItsDelegate)
{
    ScopedMockRtcEngine mock;
    Receiver receiver;
    EXPECT_EQ(mock.engine(), nullptr);

    ZUVRtcEngine *engine = ZUVRtcEngine::sharedEngine(QStringLiteral("app"), &receiver);
    EXPECT_EQ(engine, mock.engine());
    EXPECT_EQ(mock.delegate(), &receiver);

    ZUVRtcEngine::destroy();
    EXPECT_EQ(mock.engine(), nullptr);
}

} // namespace
