/*
 * Runs one WebRTC connection to the media server as a GStreamer pipeline, either publishing the
 * own audio and video or subscribing to one remote feed. A publisher is parsed from a text
 * description and sends an offer. A subscriber builds a bare webrtcbin, applies the server's
 * offer, answers it, and then links a decoding bin for each remote stream as its pad appears.
 * GStreamer callbacks run on streaming threads and reach the GUI thread through postTo, which
 * skips them once the peer is gone. The peer's signals carry the local description, candidates,
 * connection state, first frame, audio levels and periodic stats.
 */
#include "ZUVRtcPeer.h"

#include "platform/rtc/ZUVRtcGstSupport.h"
#include "platform/rtc/ZUVRtcPlayback.h"

#include <QImage>
#include <QRegularExpression>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

using namespace zuvrtc;

namespace {

// RTP payload types written into the pay elements and their caps: Opus audio, the high VP8 stream
// and, with dual streams, the low VP8 stream.
constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;
constexpr int kVp8LowPayload = 97;
// A subscriber's jitter buffers keep 100 ms against jitter, but would also hold a stream's first
// packet that long before letting anything through. They start instead once this many packets
// have come in a row (a key frame is several), so the first picture shows as soon as it is in.
constexpr guint kJitterBufferLatencyMs = 100;
constexpr guint kJitterBufferFastStartPackets = 3;

// One thread per encoder: with more, libvpx's threads wait for each other's rows by spinning, which
// took one and a half cores for a 640x360 picture and starved everything else on a busy machine.
QString vp8Encoder(const QString &name, int kbps)
{
    // target-bitrate takes bit/s, so a 500 kbit/s format becomes target-bitrate=500000.
    return QStringLiteral("vp8enc name=%1 deadline=1 cpu-used=-8 threads=1 end-usage=cbr target-bitrate=%2 "
                          "keyframe-max-dist=60 lag-in-frames=0 error-resilient=default")
        .arg(name)
        .arg(kbps * 1000);
}

// Builds the publisher's launch text. Raw mono 48 kHz audio enters through the appsrc audioin,
// passes the volume named mute and goes as Opus to sink_0. I420 video enters through videoin,
// passes the valve named videovalve, and a tee feeds the high encoder on sink_1.
QString publisherDescription(const ZUVRtcPeer::PublisherOptions &o)
{
    const ZUVRtcVideoFormat &h = o.high;
    // Each leaky queue drops its oldest data when the stage after it falls behind, so delay stays
    // bounded instead of growing.
    QString d =
        QStringLiteral("webrtcbin name=wb bundle-policy=max-bundle "
                       "appsrc name=audioin is-live=true format=time do-timestamp=true "
                       "  caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved "
                       "  ! queue max-size-time=200000000 leaky=downstream ! audioconvert ! volume name=mute "
                       "  ! opusenc bitrate=32000 frame-size=20 ! rtpopuspay pt=%1 "
                       "  ! application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000 ! wb.sink_0 "
                       "appsrc name=videoin is-live=true format=time do-timestamp=true "
                       "  caps=video/x-raw,format=I420,width=%2,height=%3,framerate=%4/1,pixel-aspect-ratio=1/1 "
                       "  ! queue max-size-buffers=2 leaky=downstream ! valve name=videovalve drop=false ! tee name=vt "
                       "vt. ! queue max-size-buffers=2 leaky=downstream ! %5 ! rtpvp8pay picture-id-mode=15-bit pt=%6 "
                       "  ! application/x-rtp,media=video,encoding-name=VP8,payload=%6,clock-rate=90000 ! wb.sink_1 ")
            .arg(kOpusPayload)
            .arg(h.width)
            .arg(h.height)
            .arg(h.frameRate)
            .arg(vp8Encoder(QStringLiteral("highenc"), h.bitRateKbps))
            .arg(kVp8Payload);
    // With dual streams, a second tee branch scales and rate-limits the same picture to the low
    // format and sends it on sink_2 with its own payload type.
    if (o.low) {
        const ZUVRtcVideoFormat &l = *o.low;
        d += QStringLiteral(
            "vt. ! queue max-size-buffers=2 leaky=downstream ! videoscale ! videorate "
            "  ! video/x-raw,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1 ! %4 "
            "  ! rtpvp8pay picture-id-mode=15-bit pt=%5 "
            "  ! application/x-rtp,media=video,encoding-name=VP8,payload=%5,clock-rate=90000 ! wb.sink_2 ")
                 .arg(l.width)
                 .arg(l.height)
                 .arg(l.frameRate)
                 .arg(vp8Encoder(QStringLiteral("lowenc"), l.bitRateKbps))
                 .arg(kVp8LowPayload);
    }
    return d;
}

// Serialises a description's SDP; the GLib string is freed after being copied into the QString.
QString sdpText(const GstWebRTCSessionDescription *description)
{
    gchar *text = gst_sdp_message_as_text(description->sdp);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Returns the error text carried by a promise's reply, or an empty string when there is none, so
// callers test isEmpty() for success.
QString promiseError(GstPromise *promise)
{
    const GstStructure *reply = gst_promise_get_reply(promise);
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError *error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return text;
}

} // namespace

// Static entry points for GStreamer signals, promises and appsink callbacks. Each receives the
// peer as user data and runs on whatever GStreamer thread fires it, so updates of the peer's
// GUI-side state are posted through postTo.
struct ZUVRtcPeer::Callbacks
{
    // Connected for a publisher only (in startPublisher): creates the offer, which continues in
    // onOfferCreated.
    static void onNegotiationNeeded(GstElement *webrtc, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstPromise *promise = gst_promise_new_with_change_func(&Callbacks::onOfferCreated, peer, nullptr);
        g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    }

    static void onOfferCreated(GstPromise *promise, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstWebRTCSessionDescription *offer = nullptr;
        // A missing reply or offer field leaves offer null, which reports a failure instead of
        // setting a description.
        if (const GstStructure *reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        gst_promise_unref(promise);
        if (!offer) {
            postTo(peer, [peer] { emit peer->failed(QStringLiteral("could not create an offer")); });
            return;
        }
        setLocalDescription(peer, offer, QStringLiteral("offer"));
        gst_webrtc_session_description_free(offer);
    }

    // The description goes out once webrtcbin holds it, so that the far end's answer never
    // arrives ahead of it; candidates found meanwhile wait for it (see localCandidate).
    static void setLocalDescription(ZUVRtcPeer *peer, GstWebRTCSessionDescription *description, const QString &type)
    {
        const QString sdp = sdpText(description);
        // The peer, type and SDP are boxed on the heap because the promise callback is a
        // capture-less lambda taking a single pointer; the callback takes ownership of the box and
        // deletes it.
        auto *context = new std::pair<ZUVRtcPeer *, QStringList> {peer, {type, sdp}};
        GstPromise *promise = gst_promise_new_with_change_func(
            [](GstPromise *promise, gpointer data) {
                std::unique_ptr<std::pair<ZUVRtcPeer *, QStringList>> context(
                    static_cast<std::pair<ZUVRtcPeer *, QStringList> *>(data));
                gst_promise_unref(promise);
                ZUVRtcPeer *peer = context->first;
                const QString type = context->second.at(0);
                const QString sdp = context->second.at(1);
                postTo(peer, [peer, type, sdp] { peer->sendLocalDescription(type, sdp); });
            },
            context, nullptr);
        g_signal_emit_by_name(peer->m_webrtc, "set-local-description", description, promise);
    }

    // Serves both roles: for a publisher it follows the server's answer, for a subscriber the
    // server's offer. On success the GUI thread marks the remote description as set and adds the
    // queued remote candidates. A subscriber then creates its answer right here on the GStreamer
    // thread.
    static void onRemoteDescriptionSet(GstPromise *promise, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        const QString error = promiseError(promise);
        gst_promise_unref(promise);
        if (!error.isEmpty()) {
            postTo(peer, [peer, error] { emit peer->failed(QStringLiteral("remote description: ") + error); });
            return;
        }
        postTo(peer, [peer] {
            peer->m_remoteDescriptionSet = true;
            peer->flushPendingCandidates();
        });
        if (peer->m_publisher)
            return;
        GstPromise *answer = gst_promise_new_with_change_func(&Callbacks::onAnswerCreated, peer, nullptr);
        g_signal_emit_by_name(peer->m_webrtc, "create-answer", nullptr, answer);
    }

    static void onAnswerCreated(GstPromise *promise, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstWebRTCSessionDescription *answer = nullptr;
        if (const GstStructure *reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(promise);
        if (!answer) {
            postTo(peer, [peer] { emit peer->failed(QStringLiteral("could not create an answer")); });
            return;
        }
        setLocalDescription(peer, answer, QStringLiteral("answer"));
        gst_webrtc_session_description_free(answer);
    }

    // Candidates pass through the GUI thread, where sendLocalCandidate holds them until the
    // description is out.
    static void onIceCandidate(GstElement *, guint mLineIndex, gchar *candidate, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        const QString text = QString::fromUtf8(candidate);
        if (!restrictedIceAddress().isEmpty() && !isLoopbackCandidate(text))
            return; // a second line of defence: never offer an address outside 127/8
        postTo(peer, [peer, mLineIndex, text] { peer->sendLocalCandidate(int(mLineIndex), text); });
    }

    static void onGatheringState(GObject *webrtc, GParamSpec *, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstWebRTCICEGatheringState state;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            postTo(peer, [peer] { peer->sendLocalCandidate(0, QString()); });
    }

    // Only the failed state is reported; every other connection state is ignored here.
    static void onConnectionState(GObject *webrtc, GParamSpec *, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstWebRTCPeerConnectionState state;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
            postTo(peer, [peer] { emit peer->failed(QStringLiteral("the media connection failed")); });
    }

    // Each ICE state change is reported by its enum nickname, e.g. "checking" or "connected", or
    // by its number when the enum has no such value.
    static void onIceState(GObject *webrtc, GParamSpec *, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstWebRTCICEConnectionState state;
        g_object_get(webrtc, "ice-connection-state", &state, nullptr);
        GEnumClass *states = static_cast<GEnumClass *>(g_type_class_ref(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE));
        const GEnumValue *value = g_enum_get_value(states, state);
        const QString name = value ? QString::fromUtf8(value->value_nick) : QString::number(state);
        g_type_class_unref(states);
        postTo(peer, [peer, name] { emit peer->iceStateChanged(name); });
    }

    // Connected for a subscriber only: each jitter buffer webrtcbin creates, at any depth, gets
    // the fast-start packet count.
    static void onElementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
    {
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0)
            g_object_set(element, "faststart-min-packets", kJitterBufferFastStartPackets, nullptr);
    }

    // Only source pads carry received streams; each one is linked to a decoding bin.
    static void onPadAdded(GstElement *, GstPad *pad, gpointer self)
    {
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
            static_cast<ZUVRtcPeer *>(self)->linkRemoteStream(pad);
    }

    // Runs on the appsink's streaming thread. The exchange returns false only for the first frame,
    // so the first size is posted exactly once however many frames race in.
    static GstFlowReturn onVideoSample(GstAppSink *appsink, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        const QImage image = pullRgbImage(appsink);
        // An unreadable sample is skipped without stopping the stream.
        if (image.isNull())
            return GST_FLOW_OK;
        if (peer->m_subscriber.frames)
            peer->m_subscriber.frames->deliver(image);
        if (!peer->m_firstFrameSeen.exchange(true)) {
            const QSize size = image.size();
            postTo(peer, [peer, size] { emit peer->firstRemoteVideoFrame(size); });
        }
        return GST_FLOW_OK;
    }

    // Decoded audio into the mixed playback.
    static GstFlowReturn onAudioSample(GstAppSink *appsink, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        // No sample is treated as the end of the stream.
        if (!sample)
            return GST_FLOW_EOS;
        // pushUnstamped makes its own buffer header, so the sample can be released right after;
        // the playback input stamps its own time.
        if (GstElement *input = peer->m_subscriber.playbackInput)
            pushUnstamped(input, sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // Runs in the bus sync handler on the posting thread. Level messages become remote level
    // reports and errors become failed(). Warnings and every other message are dropped unreported
    // by observeAndDrop after this returns.
    static void onBusMessage(GstMessage *message, gpointer self)
    {
        auto *peer = static_cast<ZUVRtcPeer *>(self);
        if (const auto db = levelRmsDb(message)) {
            const double level = *db;
            postTo(peer, [peer, level] { emit peer->remoteLevelMeasured(level); });
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const QString text = busMessageText(message);
            postTo(peer, [peer, text] { emit peer->failed(text); });
        }
    }

    static void onStats(GstPromise *promise, gpointer self);
};

ZUVRtcPeer::ZUVRtcPeer(QObject *parent)
    : QObject(parent)
{
    // GStreamer must be initialised before start* parses or makes any element.
    ensureGstInitialised();
}

// The playback input reference taken in startSubscriber is released whether or not a pipeline was
// built. With a pipeline, the handlers holding this are removed before the last element references
// are dropped.
ZUVRtcPeer::~ZUVRtcPeer()
{
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
    if (m_subscriber.playbackInput)
        gst_object_unref(m_subscriber.playbackInput);
    if (!m_pipeline)
        return;
    g_signal_handlers_disconnect_by_data(m_webrtc, this);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (m_audioInput)
        gst_object_unref(m_audioInput);
    if (m_videoInput)
        gst_object_unref(m_videoInput);
    gst_object_unref(m_webrtc);
    gst_object_unref(m_pipeline);
}

// Takes over the pipeline's reference and one to webrtcbin, found by its name wb. It restricts ICE
// before anything gathers, then wires the state signals and a bus sync handler that observes and
// drops every message. Returns false when the ICE restriction cannot be applied; m_pipeline is
// already set at that point, so the destructor releases the pipeline either way.
bool ZUVRtcPeer::setUpPipeline(GstElement *pipeline)
{
    m_pipeline = pipeline;
    m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "wb");
    if (!prepareWebRtcBin(m_pipeline, m_webrtc))
        return false;
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(&Callbacks::onIceCandidate), this);
    g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(&Callbacks::onGatheringState), this);
    g_signal_connect(m_webrtc, "notify::connection-state", G_CALLBACK(&Callbacks::onConnectionState), this);
    g_signal_connect(m_webrtc, "notify::ice-connection-state", G_CALLBACK(&Callbacks::onIceState), this);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &observeAndDrop<&Callbacks::onBusMessage>, this, nullptr);
    gst_object_unref(bus);
    return true;
}

// m_publisher is set first so that callbacks branching on it, after the remote description or in
// stats, see the publisher role.
bool ZUVRtcPeer::startPublisher(const PublisherOptions &options)
{
    m_publisher = true;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(publisherDescription(options).toUtf8().constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    if (!setUpPipeline(pipeline))
        return false;
    // Each gst_bin_get_by_name returns a new reference; the destructor releases both.
    m_audioInput = gst_bin_get_by_name(GST_BIN(m_pipeline), "audioin");
    m_videoInput = gst_bin_get_by_name(GST_BIN(m_pipeline), "videoin");
    // We only send; the server answers receive-only.
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
    for (guint i = 0; transceivers && i < transceivers->len; ++i)
        g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver *, i), "direction",
            GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    if (transceivers)
        g_array_unref(transceivers);
    // The pipeline then goes to PLAYING; true means only that this state change did not fail
    // outright.
    g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(&Callbacks::onNegotiationNeeded), this);
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// Stores the options and takes a reference on the playback input. It builds a pipeline holding
// only webrtcbin, with max bundle and a 100 ms jitter latency, starts it, and then applies the
// server's offer. The answer and each remote stream follow from the callbacks.
bool ZUVRtcPeer::startSubscriber(const QString &offerSdp, const SubscriberOptions &options)
{
    m_subscriber = options;
    if (m_subscriber.playbackInput)
        gst_object_ref(m_subscriber.playbackInput);
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *webrtc = gst_element_factory_make("webrtcbin", "wb");
    if (!webrtc) {
        gst_object_unref(pipeline);
        return false;
    }
    g_object_set(
        webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterBufferLatencyMs, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    if (!setUpPipeline(pipeline))
        return false;
    // Connected before the offer is applied, so every jitter buffer created for the incoming
    // streams gets the fast-start setting.
    g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(&Callbacks::onElementAdded), nullptr);
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&Callbacks::onPadAdded), this);
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;

    GstSDPMessage *message = nullptr;
    // gst_webrtc_session_description_new takes ownership of the parsed message, so freeing the
    // description below frees it too.
    gst_sdp_message_new_from_text(offerSdp.toUtf8().constData(), &message);
    GstWebRTCSessionDescription *offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise *promise = gst_promise_new_with_change_func(&Callbacks::onRemoteDescriptionSet, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "set-remote-description", offer, promise);
    gst_webrtc_session_description_free(offer);
    return true;
}

// Publisher side: applies the server's answer. onRemoteDescriptionSet then releases the queued
// candidates and, because m_publisher is set, creates nothing further. The call is ignored before
// a pipeline exists.
void ZUVRtcPeer::setRemoteAnswer(const QString &sdp)
{
    if (!m_webrtc)
        return;
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
    GstWebRTCSessionDescription *answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise *promise = gst_promise_new_with_change_func(&Callbacks::onRemoteDescriptionSet, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "set-remote-description", answer, promise);
    gst_webrtc_session_description_free(answer);
}

// Empty candidates are dropped, and with a restricted ICE address only loopback candidates are
// accepted. Until the remote description is applied, candidates are queued, and
// flushPendingCandidates adds them in arrival order afterwards.
void ZUVRtcPeer::addRemoteCandidate(int mLineIndex, const QString &candidate)
{
    if (candidate.isEmpty() || !m_webrtc)
        return;
    if (!restrictedIceAddress().isEmpty() && !isLoopbackCandidate(candidate))
        return;
    if (!m_remoteDescriptionSet) {
        m_pendingCandidates.append({mLineIndex, candidate});
        return;
    }
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mLineIndex), candidate.toUtf8().constData());
}

// Marks the description as sent and emits it, then releases the candidates gathered meanwhile, in
// their order, so the far end always sees the description first.
void ZUVRtcPeer::sendLocalDescription(const QString &type, const QString &sdp)
{
    m_localDescriptionSent = true;
    emit localDescription(type, sdp);
    for (const auto &[mLineIndex, candidate] : std::exchange(m_pendingLocalCandidates, {}))
        emit localCandidate(mLineIndex, candidate);
}

// This also applies to the empty end-of-candidates mark posted by onGatheringState, which is held
// back the same way.
void ZUVRtcPeer::sendLocalCandidate(int mLineIndex, const QString &candidate)
{
    if (m_localDescriptionSent)
        emit localCandidate(mLineIndex, candidate);
    else
        m_pendingLocalCandidates.append({mLineIndex, candidate});
}

// std::exchange moves the queue out and leaves the member empty, so each queued candidate is added
// once.
void ZUVRtcPeer::flushPendingCandidates()
{
    for (const auto &[mLineIndex, candidate] : std::exchange(m_pendingCandidates, {}))
        g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mLineIndex), candidate.toUtf8().constData());
}

// Reads the stream's media and encoding from the pad's caps, queried if none are set yet, and
// picks a bin. VP8 video decodes to RGBx frames for the frame sink. Opus audio is decoded,
// converted to the playback's input caps, measured by level every 50 ms, scaled by the playback
// volume and handed to the playout appsink. Any other stream goes into a fakesink, so its pad is
// still consumed.
void ZUVRtcPeer::linkRemoteStream(GstPad *pad)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
    const QString encoding = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    gst_caps_unref(caps);

    QString description = QStringLiteral("fakesink sync=false");
    const bool video = media == QLatin1String("video") && encoding == QLatin1String("VP8");
    const bool audio = media == QLatin1String("audio") && encoding == QLatin1String("OPUS");
    // For audio the volume is a factor: a playback volume of 150 % writes volume=1.5 into the
    // description.
    if (video)
        description = QStringLiteral("queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=RGBx "
                                     "! appsink name=frames sync=false max-buffers=1 drop=true");
    else if (audio)
        description = QStringLiteral("queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! %1 "
                                     "! level interval=50000000 post-messages=true ! volume name=playback volume=%2 "
                                     "! appsink name=playout sync=false max-buffers=20 drop=true")
                          .arg(QLatin1String(ZUVRtcPlayback::kInputCaps))
                          .arg(m_subscriber.playbackVolumePercent / 100.0);
    GError *error = nullptr;
    // TRUE gives the bin ghost pads for its unlinked pads, which provides the sink pad linked
    // below.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        g_clear_error(&error);
        return;
    }
    gst_bin_add(GST_BIN(m_pipeline), bin);
    if (GstElement *frames = gst_bin_get_by_name(GST_BIN(bin), "frames")) {
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = &Callbacks::onVideoSample;
        // Frames arrive through this callback; the appsink keeps only the newest (max-buffers=1,
        // drop=true), so a slow consumer skips frames.
        gst_app_sink_set_callbacks(GST_APP_SINK(frames), &callbacks, this, nullptr);
        gst_object_unref(frames);
    }
    if (GstElement *playout = gst_bin_get_by_name(GST_BIN(bin), "playout")) {
        // Without a playback the appsink itself keeps time, as a silent speaker would.
        if (!m_subscriber.playbackInput)
            g_object_set(playout, "sync", TRUE, nullptr);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = &Callbacks::onAudioSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(playout), &callbacks, this, nullptr);
        gst_object_unref(playout);
    }
    // The new bin is brought to the pipeline's running state before the pad is linked, so data
    // flows as soon as the link exists.
    gst_element_sync_state_with_parent(bin);
    GstPad *sink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

namespace {

// Sets a property on the element with that name, searched for in the pipeline bin; a missing
// pipeline or name is ignored.
void setOnElement(GstElement *pipeline, const char *name, const char *property, const GValue *value)
{
    if (!pipeline)
        return;
    if (GstElement *element = gst_bin_get_by_name(GST_BIN(pipeline), name)) {
        g_object_set_property(G_OBJECT(element), property, value);
        gst_object_unref(element);
    }
}

// Wraps the value in a GValue of the matching type: bool as boolean, double as double, and
// anything else as int.
template<typename T>
void setOn(GstElement *pipeline, const char *name, const char *property, T value)
{
    GValue v = G_VALUE_INIT;
    if constexpr (std::is_same_v<T, bool>) {
        g_value_init(&v, G_TYPE_BOOLEAN);
        g_value_set_boolean(&v, value);
    } else if constexpr (std::is_same_v<T, double>) {
        g_value_init(&v, G_TYPE_DOUBLE);
        g_value_set_double(&v, value);
    } else {
        g_value_init(&v, G_TYPE_INT);
        g_value_set_int(&v, value);
    }
    setOnElement(pipeline, name, property, &v);
    g_value_unset(&v);
}

} // namespace

void ZUVRtcPeer::setAudioMuted(bool muted)
{
    // Mutes the volume element on the audio path, so the encoder goes on sending silence.
    setOn(m_pipeline, "mute", "mute", muted);
}

void ZUVRtcPeer::setVideoMuted(bool muted)
{
    // The valve sits before the tee, so dropping there starves both the high and the low encoder.
    setOn(m_pipeline, "videovalve", "drop", muted);
}

void ZUVRtcPeer::setVideoBitRate(int kbps)
{
    // Changes only the high encoder's bit rate; e.g. 800 kbit/s sets target-bitrate to 800000.
    setOn(m_pipeline, "highenc", "target-bitrate", kbps * 1000);
}

void ZUVRtcPeer::setPlaybackVolumePercent(int percent)
{
    // The clamped percentage is kept so that audio bins linked later pick it up too; e.g. 500
    // becomes 400, applied as volume 4.0.
    m_subscriber.playbackVolumePercent = std::clamp(percent, 0, 400);
    if (!m_pipeline)
        return;
    // The volume element sits inside the audio stream's bin: search the whole pipeline.
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(m_pipeline));
    GValue item = G_VALUE_INIT;
    // Walks every element at any depth and sets the volume on each one named playback, one per
    // linked audio stream.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement *element = GST_ELEMENT(g_value_get_object(&item));
        if (g_strcmp0(GST_OBJECT_NAME(element), "playback") == 0)
            g_object_set(element, "volume", m_subscriber.playbackVolumePercent / 100.0, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Asks webrtcbin for all its statistics; the reply arrives in onStats on a GStreamer thread.
void ZUVRtcPeer::requestStats()
{
    if (!m_webrtc)
        return;
    GstPromise *promise = gst_promise_new_with_change_func(&Callbacks::onStats, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promise);
}

namespace {

// Sums taken over every RTP stream in one stats reply; round trip and jitter keep the worst
// stream's value, in milliseconds.
struct StatsTotals
{
    bool publisher = false;
    qint64 packets = 0; // sent (publisher) or received (subscriber)
    qint64 lost = 0;
    std::optional<double> roundTripMs;
    std::optional<double> jitterMs;
};

// Called once for each field of the stats reply, and each field that holds a structure is one
// stats record. A publisher takes sent packets from outbound-rtp, and the far end's loss, round
// trip and jitter from remote-inbound-rtp. A subscriber takes received and lost packets and jitter
// from inbound-rtp.
gboolean addStats(GQuark, const GValue *value, gpointer data)
{
    if (!GST_VALUE_HOLDS_STRUCTURE(value))
        return TRUE;
    auto *totals = static_cast<StatsTotals *>(data);
    const GstStructure *s = gst_value_get_structure(value);
    const QByteArray name = gst_structure_get_name(s);
    // The stats give times in seconds: a jitter of 0.025 s becomes 25 ms, and the largest value
    // over all streams is kept.
    auto worst = [](std::optional<double> &into, std::optional<double> seconds) {
        if (seconds)
            into = std::max(into.value_or(0), *seconds * 1000.0);
    };
    if (totals->publisher && name == "outbound-rtp") {
        totals->packets += qint64(statsNumber(s, "packets-sent").value_or(0));
    } else if (totals->publisher && name == "remote-inbound-rtp") {
        totals->lost += qint64(statsNumber(s, "packets-lost").value_or(0));
        worst(totals->roundTripMs, statsNumber(s, "round-trip-time"));
        worst(totals->jitterMs, statsNumber(s, "jitter"));
    } else if (!totals->publisher && name == "inbound-rtp") {
        totals->packets += qint64(statsNumber(s, "packets-received").value_or(0));
        totals->lost += qint64(statsNumber(s, "packets-lost").value_or(0));
        worst(totals->jitterMs, statsNumber(s, "jitter"));
    }
    return TRUE;
}

} // namespace

// The GUI side subtracts the previous reply's totals, kept in m_lastPackets and m_lastLost, to get
// this interval's counts; m_lastPackets below zero marks that there is no earlier reply.
void ZUVRtcPeer::Callbacks::onStats(GstPromise *promise, gpointer self)
{
    auto *peer = static_cast<ZUVRtcPeer *>(self);
    StatsTotals totals;
    totals.publisher = peer->m_publisher;
    if (const GstStructure *reply = gst_promise_get_reply(promise))
        gst_structure_foreach(reply, &addStats, &totals);
    gst_promise_unref(promise);
    postTo(peer, [peer, totals] {
        // Example: totals of 1500 packets after 1200 and of 10 lost after 4 give 300 packets and 6
        // lost; a subscriber then expects 306 and a publisher 300.
        const qint64 packets = totals.packets - std::max<qint64>(peer->m_lastPackets, 0);
        const qint64 lost = std::max<qint64>(totals.lost - peer->m_lastLost, 0);
        const bool first = peer->m_lastPackets < 0;
        peer->m_lastPackets = totals.packets;
        peer->m_lastLost = totals.lost;
        ZUVRtcLinkStats stats;
        // A first reply with no packets leaves expected at 0, which qualityForLink grades as
        // unknown.
        if (!first || packets > 0) {
            // Sent packets already count the lost ones; received ones do not.
            stats.packetsExpected = peer->m_publisher ? packets : packets + lost;
            stats.packetsLost = lost;
        }
        // A later interval with no new packets, after some had flowed, is reported as one expected
        // and one lost, which grades as down.
        if (!first && packets == 0 && totals.packets > 0) {
            stats.packetsExpected = 1; // media stopped arriving: the link is down
            stats.packetsLost = 1;
        }
        stats.roundTripMs = totals.roundTripMs;
        stats.jitterMs = totals.jitterMs;
        emit peer->statsMeasured(stats);
    });
}

// Lists each m= line's media type with the mid from the a=mid line that follows it; e.g. "m=video
// 9 UDP/TLS/RTP/SAVPF 96" then "a=mid:1" gives (video, 1). An a=mid line before any m= line is
// skipped.
QList<QPair<QString, QString>> ZUVRtcPeer::mediaSections(const QString &sdp)
{
    QList<QPair<QString, QString>> sections;
    const QStringList lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            sections.append({line.mid(2).section(QLatin1Char(' '), 0, 0), QString()});
        } else if (line.startsWith(QLatin1String("a=mid:")) && !sections.isEmpty()) {
            sections.last().second = line.mid(6).trimmed();
        }
    }
    return sections;
}
