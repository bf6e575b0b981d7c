/*
 * Builds and runs one capture pipeline per source: the source is linked to a parsed bin that
 * converts video to I420 at the requested size and rate, or audio to 48 kHz mono S16, and ends in
 * appsinks. The appsink callbacks run on GStreamer streaming threads and share m_target,
 * m_previewSinks and m_firstFrameSeen with the setters under m_mutex. Bus messages are handled
 * synchronously and become signals through postTo. A capture is built, then start() sets it
 * playing, and the destructor stops the pipeline before releasing the target.
 */
#include "ZUVRtcCapture.h"

#include "platform/rtc/ZUVRtcGstSupport.h"

#include <QImage>
#include <QMutexLocker>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

using namespace zuvrtc;

namespace {

// The tee feeds two branches through leaky queues, so a slow consumer drops old frames instead of
// stalling capture: media gets I420 and preview gets RGBx. For a 640x360 format at 30 fps the caps
// read width=640,height=360,framerate=30/1, and add-borders pads rather than stretches.
QString videoChain(const ZUVRtcVideoFormat &f)
{
    return QStringLiteral("videoconvert ! videoscale add-borders=true ! videorate ! "
                          "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1 ! "
                          "tee name=t "
                          "t. ! queue leaky=downstream max-size-buffers=2 ! appsink name=media sync=false "
                          "max-buffers=2 drop=true "
                          "t. ! queue leaky=downstream max-size-buffers=1 ! videoconvert ! video/x-raw,format=RGBx ! "
                          "appsink name=preview sync=false max-buffers=1 drop=true")
        .arg(f.width)
        .arg(f.height)
        .arg(f.frameRate);
}

// An empty echoProbe leaves %1 empty, so the converted audio goes straight into the volume element
// named gain that setGainPercent looks up. The level interval is in nanoseconds: 50000000 is 50
// ms, about twenty readings a second.
QString audioChain(const QString &echoProbe)
{
    // The processing estimates the delay to the speaker itself: the playback runs in a pipeline of
    // its own, with its own clock.
    const QString processing = echoProbe.isEmpty()
        ? QString()
        : QStringLiteral("webrtcdsp name=dsp probe=%1 delay-agnostic=true echo-cancel=true noise-suppression=true "
                         "gain-control=true ! ")
              .arg(echoProbe);
    return QStringLiteral("audioconvert ! audioresample ! "
                          "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! %1volume name=gain ! "
                          "level name=meter interval=50000000 post-messages=true ! "
                          "appsink name=media sync=false max-buffers=20 drop=true")
        .arg(processing);
}

} // namespace

struct ZUVRtcCapture::Callbacks
{
    static GstFlowReturn onMediaSample(GstAppSink *appsink, gpointer self);
    static GstFlowReturn onPreviewSample(GstAppSink *appsink, gpointer self);
    static void onBusMessage(GstMessage *message, gpointer self);
};

namespace {

// A missing sink is skipped, so the audio bin, having no preview appsink, gets only its media
// callback. The zeroed struct leaves the other callbacks unset, and the reference from
// gst_bin_get_by_name is dropped because the bin keeps the sink.
void connectSample(GstElement *bin, const char *name, GstFlowReturn (*callback)(GstAppSink *, gpointer), gpointer self)
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), name);
    if (!sink)
        return;
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = callback;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
    gst_object_unref(sink);
}

} // namespace

ZUVRtcCapture::ZUVRtcCapture(
    Kind kind, GstElement *source, const ZUVRtcVideoFormat &format, const QString &echoProbe, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{
    ensureGstInitialised();
    // Our own reference keeps the source alive through the early returns, each of which releases
    // it.
    gst_object_ref_sink(source);
    const QByteArray chain = (kind == Kind::Video ? videoChain(format) : audioChain(echoProbe)).toUtf8();
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(chain.constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        gst_object_unref(source);
        return;
    }
    m_pipeline = gst_pipeline_new(nullptr);
    // The pipeline takes the bin's floating reference and a reference of its own to the source,
    // so ours goes: held, the source would outlive every capture that used it.
    gst_bin_add_many(GST_BIN(m_pipeline), source, bin, nullptr);
    gst_object_unref(source);
    if (!gst_element_link(source, bin)) {
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        return;
    }
    connectSample(bin, "media", &Callbacks::onMediaSample, this);
    connectSample(bin, "preview", &Callbacks::onPreviewSample, this);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &observeAndDrop<&Callbacks::onBusMessage>, this, nullptr);
    gst_object_unref(bus);
}

ZUVRtcCapture::~ZUVRtcCapture()
{
    // Order matters: stopping the pipeline ends the streaming threads that call back with this
    // pointer, the bus handler goes before the pipeline's last reference, and only then is the
    // target's reference released.
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
    }
    setMediaTarget(nullptr);
}

bool ZUVRtcCapture::start()
{
    if (!m_pipeline)
        return false;
    // False when construction failed; any result but failure, including an asynchronous change,
    // counts as started.
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void ZUVRtcCapture::setMediaTarget(GstElement *appsrc)
{
    // The new reference is taken before the lock and the old one released after it, so no unref
    // runs under the mutex the streaming thread also takes.
    if (appsrc)
        gst_object_ref(appsrc);
    GstElement *old = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        old = std::exchange(m_target, appsrc);
    }
    if (old)
        gst_object_unref(old);
}

void ZUVRtcCapture::addPreviewSink(const std::shared_ptr<ZUVRtcFrameSink> &sink)
{
    QMutexLocker locker(&m_mutex);
    // Duplicates, compared as the same shared pointer, are ignored.
    if (!m_previewSinks.contains(sink))
        m_previewSinks.append(sink);
}

void ZUVRtcCapture::removePreviewSink(const std::shared_ptr<ZUVRtcFrameSink> &sink)
{
    QMutexLocker locker(&m_mutex);
    m_previewSinks.removeAll(sink);
}

void ZUVRtcCapture::setGainPercent(int percent)
{
    if (!m_pipeline)
        return;
    if (GstElement *gain = gst_bin_get_by_name(GST_BIN(m_pipeline), "gain")) {
        // Clamped to 0..400 percent: 150 sets volume 1.5 and 500 sets 4.0; a video capture has no
        // gain element and ignores the call.
        g_object_set(gain, "volume", std::clamp(percent, 0, 400) / 100.0, nullptr);
        gst_object_unref(gain);
    }
}

bool ZUVRtcCapture::containsElementOf(const char *factory) const
{
    return binContains(m_pipeline, factory);
}

GstFlowReturn ZUVRtcCapture::Callbacks::onMediaSample(GstAppSink *appsink, gpointer self)
{
    auto *capture = static_cast<ZUVRtcCapture *>(self);
    GstSample *sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_EOS;
    GstElement *target = nullptr;
    {
        QMutexLocker locker(&capture->m_mutex);
        // The target is referenced under the lock and pushed outside it, so setMediaTarget can
        // swap targets meanwhile without the one being pushed going away.
        if (capture->m_target)
            target = GST_ELEMENT(gst_object_ref(capture->m_target));
    }
    if (target) {
        pushUnstamped(target, sample);
        gst_object_unref(target);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn ZUVRtcCapture::Callbacks::onPreviewSample(GstAppSink *appsink, gpointer self)
{
    auto *capture = static_cast<ZUVRtcCapture *>(self);
    const QImage image = pullRgbImage(appsink);
    if (image.isNull())
        return GST_FLOW_OK;
    QList<std::shared_ptr<ZUVRtcFrameSink>> sinks;
    bool first = false;
    {
        QMutexLocker locker(&capture->m_mutex);
        // The list is copied so delivery runs without the lock; a sink removed meanwhile still
        // gets this frame, held by the copy. Only the first image flips m_firstFrameSeen, so
        // firstFrame is emitted once.
        sinks = capture->m_previewSinks;
        first = !std::exchange(capture->m_firstFrameSeen, true);
    }
    for (const auto &sink : sinks)
        sink->deliver(image);
    if (first) {
        const QSize size = image.size();
        postTo(capture, [capture, size] { emit capture->firstFrame(size); });
    }
    return GST_FLOW_OK;
}

void ZUVRtcCapture::Callbacks::onBusMessage(GstMessage *message, gpointer self)
{
    auto *capture = static_cast<ZUVRtcCapture *>(self);
    // Runs on the posting thread, so signals go through postTo; messages other than level readings
    // and errors are ignored.
    if (const auto db = levelRmsDb(message)) {
        const double level = *db;
        postTo(capture, [capture, level] { emit capture->levelMeasured(level); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        const QString text = busMessageText(message);
        postTo(capture, [capture, text] { emit capture->failed(text); });
    }
}
