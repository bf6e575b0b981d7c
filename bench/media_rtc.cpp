// The media engine against bare GStreamer, both receiving test publishers (tools/rtc-publisher)
// through the SFU; run inside tools/sfu/local-school-net.sh (scripts/bench does). The bare
// pipelines free each bus message as it is posted, as the engine's do (BareBus.h).
// - BM_FirstFrameEngine / BM_FirstFrameBare: from the join request to the first decoded remote
//   frame of the first publisher; the engine joins its channel (and so subscribes to all four
//   publishers, as a student does), the bare side is a lone webrtcbin subscriber of that one
//   publisher (the same Janus requests a subscriber needs, nothing else), with webrtcbin's jitter
//   buffer as it comes: it holds a stream's first packet for the whole latency, where the engine's
//   starts on the first packets in a row. Target: engine within 1.3x. Each figure is the median of
//   single joins, after one join that is not timed (it loads the GStreamer plugins, which only a
//   process's first join does), and the joins are kJoinGapMs apart: a first picture waits for a
//   key frame, and joins of one publisher's stream less than a second apart were seen to wait for
//   the publisher's regular key frame (up to two seconds) instead of the one the SFU asks for when
//   a subscriber comes, which no student joining a class meets.
// - BM_Decode4Engine / BM_Decode4Bare: the process's CPU time while receiving four 640x360
//   streams for a few seconds; the bare side is four webrtcbin pipelines decoding to RGB and
//   dropping the pictures. Target: engine within 1.5x.
#include "BareBus.h"
#include "BareDecoder.h"
#include "BenchSchoolSim.h"

#include "platform/memory/ZUVFreedMemory.h"
#include "platform/rtc/ZUVGstRtcEngine.h"
#include "platform/rtc/ZUVJanusClient.h"
#include "platform/rtc/ZUVRtcChannelKey.h"
#include "platform/rtc/ZUVRtcGstSupport.h"
#include "platform/rtc/ZUVRtcPeer.h"

#include <QApplication>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <sys/resource.h>

namespace {

constexpr int kPublishers = 4;
constexpr quint64 kFirstPublisherUid = 30001;
constexpr int kDecodeSeconds = 4;
constexpr int kJoinGapMs = 1200;
constexpr int kFirstFrameJoins = 7;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The room of lesson 1001 with four test publishers in it, for the whole run. Each publisher is
// an account of the lesson (bench/data/media-class.json) with a key of its own: the school's
// gateway admits a key only under its own uid.
struct Room
{
    BenchSchoolSim sim;
    QJsonObject grant; // the student's join-room answer
    std::vector<std::unique_ptr<QProcess>> publishers;

    bool start()
    {
        if (qEnvironmentVariableIsEmpty("ZUV_SFU_SECRET_FILE")
            || !sim.start({QStringLiteral("--data"), QStringLiteral(ZUV_BENCH_DATA_DIR "/media-class.json")}))
            return false;
        grant = sim.joinRoom(QStringLiteral("student1"), QStringLiteral("123456"));
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/rtc-publisher/rtc-publisher");
        for (int i = 0; i < kPublishers; ++i) {
            const QString account = QStringLiteral("publisher%1").arg(i + 1);
            const QJsonObject publisherGrant = sim.joinRoom(account, account);
            auto publisher = std::make_unique<QProcess>();
            // The key through the environment: never on a command line.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(
                QStringLiteral("ZUV_CHANNEL_KEY"), publisherGrant.value(QLatin1String("channel_key")).toString());
            publisher->setProcessEnvironment(environment);
            publisher->start(program,
                {QStringLiteral("--channel"), publisherGrant.value(QLatin1String("channel_name")).toString(),
                    QStringLiteral("--uid"), QString::number(kFirstPublisherUid + i)});
            publishers.push_back(std::move(publisher));
        }
        // A join answer comes before the publisher's streams are up; a subscriber that asks for a
        // feed before then gets no offer. Each feed is up once another publisher sees it.
        QByteArray heard;
        return waitUntil(
            [&] {
                for (const auto &publisher : publishers)
                    heard += publisher->readAllStandardOutput();
                for (int i = 0; i < kPublishers; ++i) {
                    if (!heard.contains("remote-joined " + QByteArray::number(kFirstPublisherUid + i) + "\n"))
                        return false;
                }
                return true;
            },
            60000);
    }
    ~Room()
    {
        for (auto &publisher : publishers) {
            publisher->write("quit\n");
            publisher->waitForFinished(3000);
        }
    }
    QString key() const { return grant.value(QLatin1String("channel_key")).toString(); }
    QString channel() const { return grant.value(QLatin1String("channel_name")).toString(); }
};

Room *g_room = nullptr;

// A bare webrtcbin subscriber of one feed's audio and full video: decoded, converted to RGB, dropped.
class BareSubscriber
{
public:
    BareSubscriber(ZUVJanusClient &janus, quint64 feed)
        : m_janus(janus)
    {
        janus.attachVideoRoom([this, feed](qint64 handle) {
            m_handle = handle;
            const auto key = ZUVRtcChannelKey::parse(g_room->key());
            const QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
                {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                {QStringLiteral("room"), g_room->channel().toLongLong()}, {QStringLiteral("token"), key->roomToken},
                {QStringLiteral("streams"),
                    QJsonArray {QJsonObject {{QStringLiteral("feed"), qint64(feed)}, {QStringLiteral("mid"), "audio0"}},
                        QJsonObject {{QStringLiteral("feed"), qint64(feed)}, {QStringLiteral("mid"), "video1"}}}}};
            m_janus.message(handle, join, {}, [this](const QJsonObject &answer) {
                start(answer.value(QStringLiteral("jsep")).toObject().value(QStringLiteral("sdp")).toString());
            });
        });
        QObject::connect(&janus, &ZUVJanusClient::remoteCandidate, &janus,
            [this](qint64 handle, int mLine, const QString &candidate) {
                if (handle == m_handle && m_webrtc && !candidate.isEmpty())
                    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mLine), candidate.toUtf8().constData());
            });
    }
    ~BareSubscriber()
    {
        if (!m_pipeline)
            return;
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_webrtc);
        gst_object_unref(m_pipeline);
    }
    bool hasFrame() const { return m_frames.load() > 0; }

private:
    void start(const QString &offer)
    {
        m_pipeline = gst_pipeline_new(nullptr);
        freeBusMessages(m_pipeline);
        m_webrtc = gst_element_factory_make("webrtcbin", "wb");
        g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100, nullptr);
        gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
        gst_object_ref(m_webrtc);
        zuvrtc::prepareWebRtcBin(m_pipeline, m_webrtc);
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&BareSubscriber::onPad), this);
        g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(&BareSubscriber::onCandidate), this);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        GstSDPMessage *sdp = nullptr;
        gst_sdp_message_new_from_text(offer.toUtf8().constData(), &sdp);
        GstWebRTCSessionDescription *description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        g_signal_emit_by_name(m_webrtc, "set-remote-description", description, nullptr);
        gst_webrtc_session_description_free(description);
        GstPromise *promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
        gst_promise_wait(promise);
        GstWebRTCSessionDescription *answer = nullptr;
        gst_structure_get(
            gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(promise);
        GstPromise *local = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-local-description", answer, local);
        gst_promise_wait(local);
        gst_promise_unref(local);
        gchar *text = gst_sdp_message_as_text(answer->sdp);
        m_janus.message(m_handle, {{QStringLiteral("request"), QStringLiteral("start")}},
            {{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), QString::fromUtf8(text)}}, {});
        g_free(text);
        gst_webrtc_session_description_free(answer);
        for (const auto &[mLine, candidate] : std::exchange(m_early, {}))
            m_janus.trickle(m_handle, mLine, candidate);
        m_answered = true;
    }

    static void onCandidate(GstElement *, guint mLine, gchar *candidate, gpointer self)
    {
        auto *subscriber = static_cast<BareSubscriber *>(self);
        const QString text = QString::fromUtf8(candidate);
        QMetaObject::invokeMethod(qApp, [subscriber, mLine, text] {
            if (subscriber->m_answered)
                subscriber->m_janus.trickle(subscriber->m_handle, int(mLine), text);
            else
                subscriber->m_early.append({int(mLine), text});
        });
    }

    static void onPad(GstElement *, GstPad *pad, gpointer self)
    {
        auto *subscriber = static_cast<BareSubscriber *>(self);
        linkBareDecoder(subscriber->m_pipeline, pad, &subscriber->m_frames);
    }

    ZUVJanusClient &m_janus;
    qint64 m_handle = 0;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    bool m_answered = false;
    QList<QPair<int, QString>> m_early;
    std::atomic<qint64> m_frames {0};
};

struct BareSession
{
    std::unique_ptr<ZUVJanusClient> janus;
    std::vector<std::unique_ptr<BareSubscriber>> subscribers;

    bool open(int feeds)
    {
        janus = std::make_unique<ZUVJanusClient>(
            ZUVGstRtcEngine::serverUrl(), ZUVRtcChannelKey::parse(g_room->key())->apiToken);
        bool ready = false;
        QObject::connect(janus.get(), &ZUVJanusClient::ready, [&] { ready = true; });
        janus->open();
        if (!waitUntil([&] { return ready; }))
            return false;
        for (int i = 0; i < feeds; ++i)
            subscribers.push_back(std::make_unique<BareSubscriber>(*janus, kFirstPublisherUid + i));
        return true;
    }
    bool allDecoding() const
    {
        return std::all_of(subscribers.cbegin(), subscribers.cend(), [](const auto &s) { return s->hasFrame(); });
    }
    ~BareSession()
    {
        subscribers.clear();
        if (janus)
            janus->close();
    }
};

// The engine as a class's student who only watches (no camera or microphone to send).
struct EngineSession : ZUVRtcEngineDelegate
{
    std::unique_ptr<ZUVGstRtcEngine> engine;
    QSet<quint64> decoding;

    void onFirstRemoteVideoDecoded(quint64 uid, const QSize &, int) override { decoding.insert(uid); }

    bool join()
    {
        engine = std::make_unique<ZUVGstRtcEngine>(QStringLiteral("bench"));
        engine->setDelegate(this);
        engine->enableVideo();
        engine->setChannelProfile(1);
        engine->setClientRole(2);
        engine->setRemoteDefaultVideoStreamType(ZUVRtcVideoStreamType::High);
        engine->enableAudioVolumeIndication(200, 3);
        return engine->joinChannel(g_room->key(), g_room->channel(), {}, 0, {}) == ZUVRtcOk;
    }
    ~EngineSession()
    {
        if (engine)
            engine->leaveChannel({});
        engine.reset();
        QCoreApplication::processEvents();
    }
};

// Milliseconds from the start of a join to the first decoded frame, or a negative number when
// none came.
template<typename Session, typename Join, typename Decoding>
double timeFirstFrame(Join join, Decoding decoding)
{
    waitUntil([] { return false; }, kJoinGapMs); // see the top of the file
    QElapsedTimer clock;
    clock.start();
    Session session;
    if (!join(session) || !waitUntil([&] { return decoding(session); }))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

template<typename Session, typename Join, typename Decoding>
void measureFirstFrame(benchmark::State &state, Join join, Decoding decoding)
{
    static bool warm = false;
    if (!std::exchange(warm, true) && timeFirstFrame<Session>(join, decoding) < 0) {
        state.SkipWithError("no remote frame");
        return;
    }
    for (auto _ : state) {
        const double ms = timeFirstFrame<Session>(join, decoding);
        if (ms < 0) {
            state.SkipWithError("no remote frame");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_FirstFrameEngine(benchmark::State &state)
{
    // The engine's side runs with the client's malloc setting (each benchmark has a process of its own).
    ZUVFreedMemory::keepLargeBlocksOffTheHeap();
    measureFirstFrame<EngineSession>(
        state, [](EngineSession &s) { return s.join(); },
        [](EngineSession &s) { return s.decoding.contains(kFirstPublisherUid); });
}

void BM_FirstFrameBare(benchmark::State &state)
{
    measureFirstFrame<BareSession>(
        state, [](BareSession &s) { return s.open(1); }, [](BareSession &s) { return s.allDecoding(); });
}

template<typename Session, typename Start, typename Decoding>
void measureDecoding(benchmark::State &state, Start start, Decoding decoding)
{
    for (auto _ : state) {
        Session session;
        if (!start(session) || !waitUntil([&] { return decoding(session); }, 20000)) {
            state.SkipWithError("not all four streams decoded");
            return;
        }
        const double before = cpuSeconds();
        waitUntil([] { return false; }, kDecodeSeconds * 1000);
        state.SetIterationTime(cpuSeconds() - before);
    }
}

void BM_Decode4Engine(benchmark::State &state)
{
    ZUVFreedMemory::keepLargeBlocksOffTheHeap();
    measureDecoding<EngineSession>(
        state, [](EngineSession &s) { return s.join(); },
        [](EngineSession &s) { return s.decoding.size() == kPublishers; });
}

void BM_Decode4Bare(benchmark::State &state)
{
    measureDecoding<BareSession>(
        state, [](BareSession &s) { return s.open(kPublishers); }, [](BareSession &s) { return s.allDecoding(); });
}

} // namespace

// The median of single joins: scripts/bench reads the median where a program reports one.
BENCHMARK(BM_FirstFrameEngine)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kFirstFrameJoins)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameBare)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kFirstFrameJoins)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode4Engine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode4Bare)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("ZUV_RTC_TEST_DEVICES", "1"); // the null speaker: nothing to play on
    QApplication app(argc, argv);
    zuvrtc::ensureGstInitialised();
    Room room;
    if (!room.start()) {
        std::fputs("media benchmarks skipped: run inside tools/sfu/local-school-net.sh\n", stderr);
        return 0;
    }
    g_room = &room;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
