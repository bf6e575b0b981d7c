#include "ZUVRtcPlayback.h"

#include "platform/rtc/ZUVRtcGstSupport.h"

#include <QAtomicInt>
#include <QMutex>

#include <utility>
#include <vector>

using namespace zuvrtc;

const char *const ZUVRtcPlayback::kInputCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

namespace {

// Echo probes are found by name across the process: one name per playback.
QString nextProbeName()
{
    static QAtomicInt counter;
    return QStringLiteral("zuvechoprobe%1").arg(counter.fetchAndAddRelaxed(1));
}

// Waits this long for a late participant's audio before mixing without it.
constexpr guint64 kMixLatencyNs = 60 * GST_MSECOND;

} // namespace

// Mixer pads released while the mixer's thread may still be mixing them: a mix that began before
// the release goes on using the pad it picked, so each pad is kept until two more mixes left.
class ZUVRtcPlayback::ReleasedPads
{
public:
    ReleasedPads() = default;
    ReleasedPads(const ReleasedPads &) = delete;
    ReleasedPads &operator=(const ReleasedPads &) = delete;
    ~ReleasedPads()
    {
        for (const auto &[pad, mixes] : m_pads)
            gst_object_unref(pad);
    }

    // Takes `pad`'s reference.
    void keep(GstPad *pad)
    {
        QMutexLocker locker(&m_mutex);
        m_pads.emplace_back(pad, 0);
    }

    // From the mixer's thread, for each mix it sends on.
    void mixed()
    {
        std::vector<GstPad *> done;
        {
            QMutexLocker locker(&m_mutex);
            for (auto it = m_pads.begin(); it != m_pads.end();) {
                if (++it->second < 2) {
                    ++it;
                    continue;
                }
                done.push_back(it->first);
                it = m_pads.erase(it);
            }
        }
        for (GstPad *pad : done)
            gst_object_unref(pad);
    }

private:
    QMutex m_mutex;
    std::vector<std::pair<GstPad *, int>> m_pads;
};

struct ZUVRtcPlayback::Callbacks
{
    static GstPadProbeReturn onMix(GstPad *, GstPadProbeInfo *, gpointer releasedPads)
    {
        static_cast<ReleasedPads *>(releasedPads)->mixed();
        return GST_PAD_PROBE_OK;
    }

    static void onBusMessage(GstMessage *message, gpointer self)
    {
        auto *playback = static_cast<ZUVRtcPlayback *>(self);
        if (const auto db = levelRmsDb(message)) {
            const double level = *db;
            postTo(playback, [playback, level] { emit playback->levelMeasured(level); });
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const QString text = busMessageText(message);
            postTo(playback, [playback, text] { emit playback->failed(text); });
        }
    }
};

ZUVRtcPlayback::Input::Input(ZUVRtcPlayback *playback, GstElement *appsrc)
    : m_playback(playback)
    , m_appsrc(appsrc)
{ }

ZUVRtcPlayback::Input::~Input()
{
    if (m_playback)
        m_playback->releaseInput(m_appsrc);
    gst_object_unref(m_appsrc);
}

ZUVRtcPlayback::ZUVRtcPlayback(GstElement *speaker, bool echoProbe, QObject *parent)
    : QObject(parent)
    , m_releasedPads(std::make_unique<ReleasedPads>())
{
    ensureGstInitialised();
    m_pipeline = gst_pipeline_new(nullptr);
    m_mixer = gst_element_factory_make("audiomixer", "mix");
    g_object_set(m_mixer, "latency", kMixLatencyNs, "start-time-selection", 1 /* first */, nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(m_mixer), "ignore-inactive-pads"))
        g_object_set(m_mixer, "ignore-inactive-pads", TRUE, nullptr);
    gst_bin_add(GST_BIN(m_pipeline), m_mixer);
    GstPad *mix = gst_element_get_static_pad(m_mixer, "src");
    gst_pad_add_probe(mix, GST_PAD_PROBE_TYPE_BUFFER, &Callbacks::onMix, m_releasedPads.get(), nullptr);
    gst_object_unref(mix);
    // Silence that never leaves: when the last participant's input goes while the mixer waits
    // for data, the mixer would otherwise take the empty mix for the end of the stream and stop
    // for good; it also keeps time before anyone is heard.
    const QString silence = QStringLiteral("audiotestsrc wave=silence is-live=true samplesperbuffer=480 ! %1")
                                .arg(QLatin1String(kInputCaps));
    GstElement *floor = gst_parse_bin_from_description(silence.toUtf8().constData(), TRUE, nullptr);
    gst_bin_add(GST_BIN(m_pipeline), floor);
    gst_element_link(floor, m_mixer);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &observeAndDrop<&Callbacks::onBusMessage>, this, nullptr);
    gst_object_unref(bus);
    buildOutput(speaker, echoProbe);
}

ZUVRtcPlayback::~ZUVRtcPlayback()
{
    gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
}

void ZUVRtcPlayback::buildOutput(GstElement *speaker, bool echoProbe)
{
    if (speaker)
        gst_object_ref_sink(speaker);
    else
        speaker = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesink", nullptr)));
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(speaker), "sync"))
        g_object_set(speaker, "sync", TRUE, nullptr); // the null speaker keeps time too
    m_probeName = echoProbe ? nextProbeName() : QString();
    QString description = QStringLiteral("capsfilter name=outfirst caps=%1 ! level name=mixmeter "
                                         "interval=50000000 post-messages=true ! ")
                              .arg(QLatin1String(kInputCaps));
    if (echoProbe)
        description += QStringLiteral("webrtcechoprobe name=%1 ! ").arg(m_probeName);
    description += QStringLiteral("audioconvert ! audioresample name=outlast");
    m_output = gst_parse_bin_from_description(description.toUtf8().constData(), FALSE, nullptr);
    // The bin takes a reference of its own, so ours goes once linked: held, every speaker would
    // outlive its playback.
    gst_bin_add(GST_BIN(m_output), speaker);
    GstElement *first = gst_bin_get_by_name(GST_BIN(m_output), "outfirst");
    GstElement *last = gst_bin_get_by_name(GST_BIN(m_output), "outlast");
    gst_element_link(last, speaker);
    gst_object_unref(speaker);
    GstPad *target = gst_element_get_static_pad(first, "sink");
    gst_element_add_pad(m_output, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);
    gst_object_unref(first);
    gst_object_unref(last);
    gst_bin_add(GST_BIN(m_pipeline), m_output);
    gst_element_link(m_mixer, m_output);
}

void ZUVRtcPlayback::setOutput(GstElement *speaker, bool echoProbe)
{
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_pipeline, &state, nullptr, 0);
    const GstState pending = GST_STATE_PENDING(m_pipeline);
    const bool running = state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_element_unlink(m_mixer, m_output);
    gst_bin_remove(GST_BIN(m_pipeline), m_output);
    buildOutput(speaker, echoProbe);
    if (running)
        start();
}

bool ZUVRtcPlayback::start()
{
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

std::unique_ptr<ZUVRtcPlayback::Input> ZUVRtcPlayback::addInput()
{
    GstElement *appsrc = gst_element_factory_make("appsrc", nullptr);
    GstCaps *caps = gst_caps_from_string(kInputCaps);
    g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps, "max-bytes",
        guint64(48000 * 2 / 5), "block", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_object_ref_sink(appsrc); // the Input's reference
    gst_bin_add(GST_BIN(m_pipeline), appsrc);
    GstPad *mixerPad = gst_element_request_pad_simple(m_mixer, "sink_%u");
    GstPad *source = gst_element_get_static_pad(appsrc, "src");
    gst_pad_link(source, mixerPad);
    gst_object_unref(source);
    gst_object_unref(mixerPad);
    gst_element_sync_state_with_parent(appsrc);
    return std::unique_ptr<Input>(new Input(this, appsrc));
}

void ZUVRtcPlayback::releaseInput(GstElement *appsrc)
{
    // The input's branch is taken apart while the rest of the mix plays on. From here on the
    // pipeline's state changes leave the appsrc alone, and whatever its thread still pushes is
    // dropped at its own pad: it never enters the mixer again, so it cannot meet the mixer pad
    // half released, nor fail on the missing link.
    gst_element_set_locked_state(appsrc, TRUE);
    GstPad *source = gst_element_get_static_pad(appsrc, "src");
    gst_pad_add_probe(
        source, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    // Releasing the mixer's pad flushes it, which wakes the appsrc's thread if it waits there for
    // room; only then can stopping the appsrc join that thread without waiting on the mixer.
    if (GstPad *mixerPad = gst_pad_get_peer(source)) {
        gst_pad_unlink(source, mixerPad);
        gst_element_release_request_pad(m_mixer, mixerPad);
        m_releasedPads->keep(mixerPad);
    }
    gst_object_unref(source);
    gst_element_set_state(appsrc, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pipeline), appsrc);
}

bool ZUVRtcPlayback::containsElementOf(const char *factory) const
{
    return binContains(m_pipeline, factory);
}
