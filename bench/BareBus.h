#pragma once

// The bare baselines' pipeline buses. Nobody pops them, and a message left on a bus stays in
// memory, with the element that posted it, until the pipeline stops; the engine frees each of its
// messages as it comes, and a baseline that did not would not be doing the same work.

#include "platform/rtc/ZUVRtcGstSupport.h"

#include <gst/gst.h>

#include <cstdio>

// Frees every message `pipeline` posts as it is posted, printing errors. A sync handler that
// drops a message owns it.
inline void freeBusMessages(GstElement *pipeline)
{
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                std::fprintf(stderr, "bare pipeline: %s\n", qPrintable(zuvrtc::busMessageText(message)));
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_object_unref(bus);
}
