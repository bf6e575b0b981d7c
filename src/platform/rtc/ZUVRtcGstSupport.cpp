#include "ZUVRtcGstSupport.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>

namespace zuvrtc {

namespace {

void releaseMappedFrame(void *frame)
{
    auto *mapped = static_cast<GstVideoFrame *>(frame);
    gst_video_frame_unmap(mapped);
    delete mapped;
}

} // namespace

void ensureGstInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // The first DTLS element of a process makes its key and certificate (a few hundred ms);
        // do that now rather than inside the first join.
        if (GstElement *dtls = gst_element_factory_make("dtlsdec", nullptr))
            gst_object_unref(dtls);
    });
}

QString restrictedIceAddress()
{
    return qEnvironmentVariable("ZUV_RTC_ICE_ADDRESS").trimmed();
}

bool isLoopbackCandidate(const QString &candidate)
{
    // "candidate:1 1 UDP 2015363327 127.0.0.2 39122 typ host": the fifth field is the address.
    const QStringList fields = candidate.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return fields.size() > 4 && fields.at(4).startsWith(QLatin1String("127."));
}

namespace {

void switchOffUpnp(GstBin *, GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const gchar *name = GST_OBJECT_NAME(factory);
    if (g_strcmp0(name, "nicesrc") != 0 && g_strcmp0(name, "nicesink") != 0)
        return;
    GObject *agent = nullptr;
    g_object_get(element, "agent", &agent, nullptr);
    if (agent) {
        // libnice maps ports through UPnP-IGD by default: SSDP multicast out of every address.
        g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }
}

} // namespace

bool prepareWebRtcBin(GstElement *pipeline, GstElement *webrtcbin)
{
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(switchOffUpnp), nullptr);
    const QString address = restrictedIceAddress();
    if (address.isEmpty())
        return true;
    GObject *ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    gboolean added = FALSE;
    // Once an address is added, the agent gathers host candidates on the added addresses only.
    if (ice && g_signal_lookup("add-local-ip-address", G_OBJECT_TYPE(ice)))
        g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
    if (ice)
        g_object_unref(ice);
    return added;
}

std::optional<double> statsNumber(const GstStructure *structure, const char *field)
{
    const GValue *value = gst_structure_get_value(structure, field);
    if (!value)
        return std::nullopt;
    GValue asDouble = G_VALUE_INIT;
    g_value_init(&asDouble, G_TYPE_DOUBLE);
    std::optional<double> result;
    if (g_value_transform(value, &asDouble))
        result = g_value_get_double(&asDouble);
    g_value_unset(&asDouble);
    return result;
}

std::optional<double> levelRmsDb(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT)
        return std::nullopt;
    const GstStructure *s = gst_message_get_structure(message);
    const GValue *rms = s && gst_structure_has_name(s, "level") ? gst_structure_get_value(s, "rms") : nullptr;
    std::optional<double> result;
    // `level` still reports in a (deprecated) GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (rms && G_VALUE_HOLDS_BOXED(rms)) {
        auto *channels = static_cast<GValueArray *>(g_value_get_boxed(rms));
        if (channels && channels->n_values > 0)
            result = g_value_get_double(g_value_array_get_nth(channels, 0));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return result;
}

QImage pullRgbImage(GstAppSink *appsink)
{
    GstSample *sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return {};
    GstVideoInfo info;
    auto frame = std::make_unique<GstVideoFrame>();
    QImage image;
    // The image reads the decoder's buffer where it lies (the mapping holds a reference to it) and
    // hands it back to its pool when the last copy of the image goes: no picture-sized block is
    // allocated, copied and freed for each frame.
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        && gst_video_frame_map(frame.get(), &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        GstVideoFrame *mapped = frame.release();
        image = QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0)), info.width, info.height,
            GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0), QImage::Format_RGBX8888, &releaseMappedFrame, mapped);
    }
    gst_sample_unref(sample);
    return image;
}

QString busMessageText(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
        error ? QString::fromUtf8(error->message) : QString());
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

void pushUnstamped(GstElement *appsrc, GstSample *sample)
{
    GstBuffer *buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
    GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

bool binContains(GstElement *bin, const char *factory)
{
    if (!bin)
        return false;
    bool found = false;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory *f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        found = f && g_strcmp0(GST_OBJECT_NAME(f), factory) == 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

} // namespace zuvrtc
