#pragma once

// GStreamer helpers shared by the engine's .cpp files (never included by a header).

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QImage>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <optional>

namespace zuvrtc {

// Initialises GStreamer once per process.
void ensureGstInitialised();

// Runs `fn` on the GUI thread unless `receiver` is gone by then.
template<typename Receiver, typename Fn>
void postTo(Receiver *receiver, Fn &&fn)
{
    QPointer<Receiver> guard(receiver);
    QMetaObject::invokeMethod(
        receiver,
        [guard, fn = std::forward<Fn>(fn)]() mutable {
            if (guard)
                fn();
        },
        Qt::QueuedConnection);
}

// The address ICE is restricted to (ZUV_RTC_ICE_ADDRESS), empty for none.
QString restrictedIceAddress();
// Whether a candidate line's address lies in 127.0.0.0/8.
bool isLoopbackCandidate(const QString &candidate);

// Prepares a webrtcbin before it gathers: ICE only on the restricted address (when set), UPnP
// discovery off on every agent the pipeline creates. False when the restriction cannot be applied.
bool prepareWebRtcBin(GstElement *pipeline, GstElement *webrtcbin);

// A number from a stats structure (any numeric type); no value when absent.
std::optional<double> statsNumber(const GstStructure *structure, const char *field);

// The first channel's RMS level in dBFS of a `level` element's message; no value for other messages.
std::optional<double> levelRmsDb(GstMessage *message);

// The next frame of an appsink that delivers RGBx video (null at the end of the stream or when it
// cannot be read). The image shares the frame's buffer, read-only, for as long as it lives.
QImage pullRgbImage(GstAppSink *appsink);

// Pushes the sample's buffer into `appsrc` as a new buffer header on the same memory, without
// timestamps: the appsrc stamps its own time on arrival.
void pushUnstamped(GstElement *appsrc, GstSample *sample);

// Whether `bin` holds, at any depth, an element made by the factory named `factory`.
bool binContains(GstElement *bin, const char *factory);

// The error message of a bus error or warning.
QString busMessageText(GstMessage *message);

// A bus sync handler that shows each message to `Observe` (on the posting thread) and then drops
// it. A sync handler that answers GST_BUS_DROP owns the message and must free it: a message left
// unfreed holds its source element, so a pipeline's elements, their threads and sockets would
// outlive it, and every level report would stay in memory.
template<void (*Observe)(GstMessage *, gpointer)>
GstBusSyncReply observeAndDrop(GstBus *, GstMessage *message, gpointer data)
{
    Observe(message, data);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Owns one reference.
struct GstObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};

} // namespace zuvrtc
