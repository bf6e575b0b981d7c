// The engine's pipelines hand back every element they made once their owner goes, after running
// long enough to have posted messages (state changes, level reports): a message that nobody frees
// keeps its source element, and with a connection's element its thread and sockets, alive.
#include "platform/rtc/ZUVRtcCapture.h"
#include "platform/rtc/ZUVRtcPeer.h"
#include "platform/rtc/ZUVRtcPlayback.h"

#include <QTest>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Tells whether a GStreamer element has been finalized.
class FinalizeWatch
{
public:
    explicit FinalizeWatch(GstElement *element)
    {
        g_object_weak_ref(G_OBJECT(element), &FinalizeWatch::onFinalized, m_finalized.get());
    }
    bool finalized() const { return *m_finalized; }

private:
    static void onFinalized(gpointer flag, GObject *) { *static_cast<bool *>(flag) = true; }
    // Outlives this watch: a leaked element is finalized (if ever) after the test.
    std::shared_ptr<bool> m_finalized = std::make_shared<bool>(false);
};

struct Owner
{
    std::unique_ptr<QObject> object;
    GstElement *watched = nullptr; // an element of its pipeline (borrowed)
    std::function<bool()> hasRun; // the pipeline has posted messages
};

struct Case
{
    const char *name;
    std::function<Owner()> make;
};

const Case kCases[] = {
    {"microphone capture",
        [] {
            GstElement *source = gst_element_factory_make("audiotestsrc", nullptr);
            g_object_set(source, "is-live", TRUE, nullptr);
            auto capture = std::make_unique<ZUVRtcCapture>(ZUVRtcCapture::Kind::Audio, source, ZUVRtcVideoFormat {});
            auto levels = std::make_shared<int>(0);
            QObject::connect(capture.get(), &ZUVRtcCapture::levelMeasured, [levels] { ++*levels; });
            EXPECT_TRUE(capture->start());
            return Owner {std::move(capture), source, [levels] { return *levels >= 3; }};
        }},
    {"mixed playback",
        [] {
            GstElement *speaker = gst_element_factory_make("fakesink", nullptr);
            auto playback = std::make_unique<ZUVRtcPlayback>(speaker, false);
            auto levels = std::make_shared<int>(0);
            QObject::connect(playback.get(), &ZUVRtcPlayback::levelMeasured, [levels] { ++*levels; });
            EXPECT_TRUE(playback->start());
            return Owner {std::move(playback), speaker, [levels] { return *levels >= 3; }};
        }},
    {"publishing connection",
        [] {
            // Its elements post their state changes while it starts.
            auto peer = std::make_unique<ZUVRtcPeer>();
            EXPECT_TRUE(peer->startPublisher({ZUVRtcVideoFormat {320, 180, 15, 200}, std::nullopt}));
            GstElement *input = peer->audioInput();
            return Owner {std::move(peer), input, [] { return true; }};
        }},
};

TEST(RtcPipelines, EveryElementGoesWithItsOwnerAfterItHasPostedMessages)
{
    gst_init(nullptr, nullptr);
    // Connections gather on loopback only: nothing may leave the machine.
    qputenv("ZUV_RTC_ICE_ADDRESS", "127.0.0.1");
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Owner owner = c.make();
        ASSERT_NE(owner.watched, nullptr);
        const FinalizeWatch watch(owner.watched);
        ASSERT_TRUE(QTest::qWaitFor(owner.hasRun, 10000)) << "the pipeline never ran";
        owner.object.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.finalized(); }, 5000)) << "an element outlived its pipeline";
    }
    qunsetenv("ZUV_RTC_ICE_ADDRESS");
}

} // namespace
