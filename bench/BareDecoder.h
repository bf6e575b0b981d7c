#pragma once

// The bare baselines' receiving end of a webrtcbin stream: the remote pad's media decoded, the
// pictures converted to RGB (as the engine converts them for showing) and dropped, counted into
// `frames`; the sound played on a sink that keeps time.

#include <QtGlobal>

#include <gst/gst.h>

#include <atomic>

inline void linkBareDecoder(GstElement *pipeline, GstPad *pad, std::atomic<qint64> *frames)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const bool video = g_strcmp0(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"), "video") == 0;
    gst_caps_unref(caps);
    const char *description = video ? "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=RGBx "
                                      "! fakesink name=out sync=false"
                                    : "queue ! rtpopusdepay ! opusdec ! audioconvert ! fakesink sync=true";
    GstElement *bin = gst_parse_bin_from_description(description, TRUE, nullptr);
    if (!bin)
        return;
    gst_bin_add(GST_BIN(pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad *sink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    if (GstElement *out = gst_bin_get_by_name(GST_BIN(bin), "out")) {
        GstPad *in = gst_element_get_static_pad(out, "sink");
        gst_pad_add_probe(
            in, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer counter) {
                ++*static_cast<std::atomic<qint64> *>(counter);
                return GST_PAD_PROBE_OK;
            },
            frames, nullptr);
        gst_object_unref(in);
        gst_object_unref(out);
    }
}
