#include "platform/rtc/ZUVRtcPlayback.h"

#include <QCoreApplication>
#include <QTest>

#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One remote participant: pushes 10 ms of a loud square wave into its input every 10 ms from a
// thread of its own, as a subscription's audio thread does, until it is stopped.
class Talker
{
public:
    explicit Talker(GstElement *appsrc)
        : m_appsrc(GST_ELEMENT(gst_object_ref(appsrc)))
        , m_thread([this] { talk(); })
    { }
    ~Talker()
    {
        m_talking = false;
        m_thread.join();
        gst_object_unref(m_appsrc);
    }

private:
    void talk()
    {
        constexpr gsize kBytes = 480 * sizeof(gint16);
        while (m_talking) {
            GstBuffer *buffer = gst_buffer_new_allocate(nullptr, kBytes, nullptr);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            auto *samples = reinterpret_cast<gint16 *>(map.data);
            for (int i = 0; i < 480; ++i)
                samples[i] = (i / 24) % 2 ? 8000 : -8000;
            gst_buffer_unmap(buffer, &map);
            gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    GstElement *m_appsrc;
    std::atomic<bool> m_talking {true};
    std::thread m_thread;
};

// Ends the process with `what` when the test's work does not finish by the deadline: a hung
// GStreamer call cannot be interrupted, and returning would leave the playback to hang again.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds deadline, const std::atomic<const char *> &what)
        : m_thread([this, deadline, &what] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, deadline, [this] { return m_finished; })) {
                std::fprintf(
                    stderr, "Still waiting after %lld s: %s\n", static_cast<long long>(deadline.count()), what.load());
                std::fflush(stderr);
                std::abort();
            }
        })
    { }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Participants join and leave a running playback again and again while they talk, as in a class
// where four publishers come and go: each round the mix carries their sound, every input leaves
// without stopping the playback or reporting a fault, and the mix goes on once all have left.
TEST(RtcPlayback, InputsLeaveWhileTheyTalkWithoutHangingOrFaults)
{
    constexpr int kRounds = 25;
    constexpr int kParticipants = 4;
    std::atomic<const char *> waitingFor {"the playback to start"};
    Watchdog watchdog(std::chrono::seconds(90), waitingFor);

    ZUVRtcPlayback playback(nullptr, true);
    QStringList failures;
    QObject::connect(&playback, &ZUVRtcPlayback::failed, [&](const QString &reason) { failures.append(reason); });
    double lastLevel = -1000;
    int levels = 0;
    QObject::connect(&playback, &ZUVRtcPlayback::levelMeasured, [&](double db) {
        lastLevel = db;
        ++levels;
    });
    ASSERT_TRUE(playback.start());

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<ZUVRtcPlayback::Input>> inputs;
        std::vector<std::unique_ptr<Talker>> talkers;
        waitingFor = "adding the inputs";
        for (int i = 0; i < kParticipants; ++i) {
            inputs.push_back(playback.addInput());
            talkers.push_back(std::make_unique<Talker>(inputs.back()->element()));
        }
        waitingFor = "the participants to be heard in the mix";
        const int levelsBefore = levels;
        ASSERT_TRUE(QTest::qWaitFor([&] { return levels > levelsBefore + 1 && lastLevel > -30; }, 30000))
            << "the mix reads " << lastLevel << " dB";
        // They leave one after another while still talking; the last ones stop talking first.
        waitingFor = "releasing inputs that are still being fed";
        for (int i = 0; i < kParticipants; ++i) {
            if (i >= kParticipants / 2)
                talkers[i].reset();
            inputs[i].reset();
        }
        talkers.clear();
    }
    // With everyone gone the playback still keeps time, ready for the next participant.
    waitingFor = "the empty playback to go on measuring";
    const int levelsAfter = levels;
    EXPECT_TRUE(QTest::qWaitFor([&] { return levels > levelsAfter + 2; }, 30000)) << "the empty mix stopped";
    waitingFor = "the playback to stop";
    QCoreApplication::processEvents(); // faults reported during the last round
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));
    EXPECT_TRUE(playback.containsElementOf("audiomixer"));
    EXPECT_FALSE(playback.containsElementOf("appsrc")) << "every input left the playback";
}

} // namespace
