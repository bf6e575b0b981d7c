/*
 * A soak-test student that joins a Janus video room through bare GStreamer webrtcbin pipelines
 * instead of the engine, yet keeps the engine's encoder settings. BareStudent::enter opens a Janus
 * session with the API token from the channel key and attaches a video-room handle. It joins as a
 * publisher, then sends a live test tone and two VP8 streams of a moving test picture, one full
 * size and one small. Whenever a join answer or plugin event lists the teacher's uid among the
 * publishers, a second handle subscribes to the teacher's audio and video and counts decoded
 * frames. BarePeer holds what both pipelines share, ICE candidates queued in each direction until
 * descriptions are exchanged, and only the first failure reason is kept.
 */
#include "BareStudent.h"

#include "BareBus.h"
#include "BareDecoder.h"

#include "platform/rtc/ZUVGstRtcEngine.h"
#include "platform/rtc/ZUVJanusClient.h"
#include "platform/rtc/ZUVRtcChannelKey.h"
#include "platform/rtc/ZUVRtcGstSupport.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QCoreApplication>
#include <QJsonArray>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

namespace soak {

namespace {

// Each payload number is used both as a pay element's pt and in the caps after it, so the two must
// stay equal; 96 and 97 keep the full and low VP8 streams apart.
constexpr int kOpusPayload = 111;
constexpr int kVp8Payload = 96;
constexpr int kVp8LowPayload = 97;
// Set as the subscriber webrtcbin's latency property, in milliseconds, which sizes its jitter
// buffers.
constexpr guint kJitterBufferLatencyMs = 100;

// The engine's encoder settings (ZUVRtcPeer), so that both sides encode alike.
QString vp8Encoder(int kbps)
{
    // target-bitrate is in bits per second, hence the factor: 500 kbps becomes
    // target-bitrate=500000.
    return QStringLiteral("vp8enc deadline=1 cpu-used=-8 threads=1 end-usage=cbr target-bitrate=%1 "
                          "keyframe-max-dist=60 lag-in-frames=0 error-resilient=default")
        .arg(kbps * 1000);
}

// One audio branch feeds sink_0; a tee splits the picture into a full-size stream at the default
// profile on sink_1 and a scaled low stream on sink_2. Two-buffer leaky queues drop old frames
// instead of stalling the tee when an encoder falls behind. QString::arg fills the lowest-numbered
// marker still left, so the arg calls must follow the order %1 to %11.
QString publisherDescription()
{
    const ZUVRtcVideoFormat high = *videoFormatForProfile(kZUVRtcDefaultVideoProfile);
    const ZUVRtcVideoFormat low = defaultLowStreamFormat();
    return QStringLiteral(
        "webrtcbin name=wb bundle-policy=max-bundle "
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! audioconvert ! audioresample "
        "  ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! opusenc bitrate=32000 frame-size=20 ! rtpopuspay pt=%1 "
        "  ! application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,clock-rate=48000 ! wb.sink_0 "
        "videotestsrc is-live=true pattern=ball motion=sweep background-color=0xff203040 "
        "  ! videoconvert ! videoscale ! videorate "
        "  ! video/x-raw,format=I420,width=%2,height=%3,framerate=%4/1,pixel-aspect-ratio=1/1 ! tee name=vt "
        "vt. ! queue max-size-buffers=2 leaky=downstream ! %5 ! rtpvp8pay picture-id-mode=15-bit pt=%6 "
        "  ! application/x-rtp,media=video,encoding-name=VP8,payload=%6,clock-rate=90000 ! wb.sink_1 "
        "vt. ! queue max-size-buffers=2 leaky=downstream ! videoscale ! videorate "
        "  ! video/x-raw,width=%7,height=%8,framerate=%9/1,pixel-aspect-ratio=1/1 ! %10 "
        "  ! rtpvp8pay picture-id-mode=15-bit pt=%11 "
        "  ! application/x-rtp,media=video,encoding-name=VP8,payload=%11,clock-rate=90000 ! wb.sink_2")
        .arg(kOpusPayload)
        .arg(high.width)
        .arg(high.height)
        .arg(high.frameRate)
        .arg(vp8Encoder(high.bitRateKbps))
        .arg(kVp8Payload)
        .arg(low.width)
        .arg(low.height)
        .arg(low.frameRate)
        .arg(vp8Encoder(low.bitRateKbps))
        .arg(kVp8LowPayload);
}

// The text from gst_sdp_message_as_text is newly allocated; it is copied into the QString before
// g_free releases it.
QString sdpText(const GstWebRTCSessionDescription *description)
{
    gchar *text = gst_sdp_message_as_text(description->sdp);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Null when the SDP parser rejects the text; otherwise the new description takes over the parsed
// message, and the caller frees it with gst_webrtc_session_description_free.
GstWebRTCSessionDescription *parseDescription(GstWebRTCSDPType type, const QString &sdp)
{
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK)
        return nullptr;
    return gst_webrtc_session_description_new(type, message);
}

// Emits a webrtcbin action that answers through a promise and waits for the answer: the
// description named `field` of the reply, or null.
GstWebRTCSessionDescription *createDescription(GstElement *webrtc, const char *action, const char *field)
{
    // gst_promise_wait blocks the calling thread until webrtcbin replies, so the offer or answer
    // is ready on return.
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, action, nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription *description = nullptr;
    // gst_structure_get hands back its own copy of the boxed description, so it outlives the
    // promise and the caller must free it; a reply without the field leaves it null.
    if (const GstStructure *reply = gst_promise_get_reply(promise))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

// Blocks until webrtcbin has handled the description, so candidates added after this call meet a
// description already set.
void setDescription(GstElement *webrtc, const char *action, GstWebRTCSessionDescription *description)
{
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, action, description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
}

} // namespace

// One bare webrtcbin pipeline on one handle of the Janus session. Its ICE candidates go out once
// its description has, the server's go in once the server's description is set, and going away it
// takes its pipeline down to nothing and detaches its handle.
class BarePeer : public QObject
{
public:
    BarePeer(ZUVJanusClient &janus, qint64 handle)
        : m_janus(janus)
        , m_handle(handle)
    {
        // Candidates for other handles and the empty one are ignored; when an ICE address
        // restriction is set, only loopback candidates pass. Until the remote description is set,
        // candidates wait in m_remoteCandidates, and setRemoteDescription replays them in arrival
        // order.
        connect(&janus, &ZUVJanusClient::remoteCandidate, this, [this](qint64 h, int mLine, const QString &candidate) {
            if (h != m_handle || candidate.isEmpty()
                || (!zuvrtc::restrictedIceAddress().isEmpty() && !zuvrtc::isLoopbackCandidate(candidate)))
                return;
            if (m_remoteSet)
                addCandidate(mLine, candidate);
            else
                m_remoteCandidates.append({mLine, candidate});
        });
    }

    ~BarePeer() override
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins the streaming threads
            // Disconnecting every handler whose data is this peer, after the state change has
            // joined the threads, stops onCandidate and the subclasses' handlers from reaching a
            // destroyed object.
            if (m_webrtc) {
                g_signal_handlers_disconnect_by_data(m_webrtc, this);
                gst_object_unref(m_webrtc);
            }
            gst_object_unref(m_pipeline);
        }
        // The handle is detached last, after the pipeline has stopped sending on it.
        m_janus.detach(m_handle);
    }

protected:
    // Takes `pipeline` (a new one, floating), which holds a webrtcbin named "wb"; false when ICE
    // cannot be kept to the address allowed.
    bool setUp(GstElement *pipeline)
    {
        // gst_object_ref_sink takes over the floating reference, so the peer owns the pipeline
        // even when setUp fails, and the destructor releases it; gst_bin_get_by_name returns a
        // further reference to webrtcbin, also released there.
        m_pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
        m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "wb");
        freeBusMessages(m_pipeline);
        if (!m_webrtc || !zuvrtc::prepareWebRtcBin(m_pipeline, m_webrtc))
            return false;
        g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(&BarePeer::onCandidate), this);
        return true;
    }

    // Sends `body` with our description, then the candidates found meanwhile.
    void sendDescription(const QJsonObject &body, GstWebRTCSessionDescription *description, const QString &type,
        ZUVJanusClient::Reply reply)
    {
        m_janus.message(m_handle, body, {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdpText(description)}},
            std::move(reply));
        // Set before the queue is flushed, so candidates that arrive later go straight to the
        // server rather than into a queue nobody reads again.
        m_described = true;
        // std::exchange empties the queue while handing its contents to the loop, so each
        // candidate is sent once, in the order found.
        for (const auto &[mLine, candidate] : std::exchange(m_localCandidates, {}))
            m_janus.trickle(m_handle, mLine, candidate);
    }

    void setRemoteDescription(GstWebRTCSessionDescription *description)
    {
        setDescription(m_webrtc, "set-remote-description", description);
        // As in sendDescription, the flag comes before the replay, so the remote candidates that
        // follow are added directly.
        m_remoteSet = true;
        for (const auto &[mLine, candidate] : std::exchange(m_remoteCandidates, {}))
            addCandidate(mLine, candidate);
    }

    ZUVJanusClient &m_janus;
    const qint64 m_handle;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;

private:
    void addCandidate(int mLine, const QString &candidate)
    {
        g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mLine), candidate.toUtf8().constData());
    }

    // The address filter runs where the signal is emitted; the flag check and queueing run in the
    // callable handed to zuvrtc::postTo for the peer, so m_described and m_localCandidates are
    // read and changed only there.
    static void onCandidate(GstElement *, guint mLine, gchar *candidate, gpointer self)
    {
        auto *peer = static_cast<BarePeer *>(self);
        const QString text = QString::fromUtf8(candidate);
        if (!zuvrtc::restrictedIceAddress().isEmpty() && !zuvrtc::isLoopbackCandidate(text))
            return;
        zuvrtc::postTo(peer, [peer, mLine, text] {
            if (peer->m_described)
                peer->m_janus.trickle(peer->m_handle, int(mLine), text);
            else
                peer->m_localCandidates.append({int(mLine), text});
        });
    }

    bool m_described = false;
    bool m_remoteSet = false;
    QList<QPair<int, QString>> m_localCandidates;
    QList<QPair<int, QString>> m_remoteCandidates;
};

// Our camera and microphone into the room: offered once webrtcbin asks for negotiation, sent
// with "publish", the server's answer set.
class BarePublisher : public BarePeer
{
public:
    using BarePeer::BarePeer;

    // The failure callback is stored because offer and answer problems surface after start has
    // returned, from publish and its reply.
    bool start(std::function<void(const QString &failure)> failed)
    {
        m_failed = std::move(failed);
        GError *error = nullptr;
        // The parse error text is discarded; a null pipeline or a failed setUp makes start return
        // false.
        GstElement *pipeline = gst_parse_launch(publisherDescription().toUtf8().constData(), &error);
        g_clear_error(&error);
        if (!pipeline || !setUp(pipeline))
            return false;
        // Every transceiver that the sink pads created is made send-only, so the offer carries no
        // request to receive media back.
        GArray *transceivers = nullptr;
        g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
        for (guint i = 0; transceivers && i < transceivers->len; ++i)
            g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver *, i), "direction",
                GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        if (transceivers)
            g_array_unref(transceivers);
        // Connected before PLAYING, so the first negotiation-needed signal, which leads to the
        // offer, is not missed.
        g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(&BarePublisher::onNegotiationNeeded), this);
        return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

private:
    static void onNegotiationNeeded(GstElement *, gpointer self)
    {
        auto *publisher = static_cast<BarePublisher *>(self);
        zuvrtc::postTo(publisher, [publisher] { publisher->publish(); });
    }

    void publish()
    {
        // std::exchange sets the flag and returns its old value, so a second negotiation-needed
        // signal does not make a second offer.
        if (std::exchange(m_offered, true))
            return;
        GstWebRTCSessionDescription *offer = createDescription(m_webrtc, "create-offer", "offer");
        if (!offer) {
            m_failed(QStringLiteral("the bare publisher made no offer"));
            return;
        }
        setDescription(m_webrtc, "set-local-description", offer);
        sendDescription({{QStringLiteral("request"), QStringLiteral("publish")}}, offer, QStringLiteral("offer"),
            [this](const QJsonObject &answer) {
                const QString sdp =
                    answer.value(QStringLiteral("jsep")).toObject().value(QStringLiteral("sdp")).toString();
                GstWebRTCSessionDescription *description =
                    sdp.isEmpty() ? nullptr : parseDescription(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
                if (!description) {
                    m_failed(QStringLiteral("publishing was refused: %1")
                                 .arg(answer.value(QStringLiteral("error")).toString()));
                    return;
                }
                setRemoteDescription(description);
                gst_webrtc_session_description_free(description);
            });
        // The offer is freed once sent; the reply callback does not use it.
        gst_webrtc_session_description_free(offer);
    }

    std::function<void(const QString &)> m_failed;
    bool m_offered = false;
};

// The teacher's audio and video from the server's offer, decoded (BareDecoder.h).
class BareTeacherView : public BarePeer
{
public:
    using BarePeer::BarePeer;

    // The pipeline starts with webrtcbin alone; the server's offer makes it add receiving pads,
    // and onPad links a decoder to each.
    bool start(const QString &offerSdp)
    {
        GstElement *pipeline = gst_pipeline_new(nullptr);
        GstElement *webrtc = gst_element_factory_make("webrtcbin", "wb");
        // setUp has not taken the pipeline yet, so it is released here.
        if (!webrtc) {
            gst_object_unref(pipeline);
            return false;
        }
        g_object_set(
            webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kJitterBufferLatencyMs, nullptr);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        // gst_bin_add has made the pipeline webrtcbin's owner, and setUp now takes the pipeline
        // itself.
        if (!setUp(pipeline))
            return false;
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&BareTeacherView::onPad), this);
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        GstWebRTCSessionDescription *offer = parseDescription(GST_WEBRTC_SDP_TYPE_OFFER, offerSdp);
        if (!offer)
            return false;
        setRemoteDescription(offer);
        gst_webrtc_session_description_free(offer);
        GstWebRTCSessionDescription *answer = createDescription(m_webrtc, "create-answer", "answer");
        if (!answer)
            return false;
        setDescription(m_webrtc, "set-local-description", answer);
        // The answer goes with a "start" request and an empty reply callback, as nothing waits on
        // the reply.
        sendDescription({{QStringLiteral("request"), QStringLiteral("start")}}, answer, QStringLiteral("answer"), {});
        gst_webrtc_session_description_free(answer);
        return true;
    }

    // Atomic because linkBareDecoder gets the counter's address and may add to it from GStreamer's
    // streaming threads while this method reads it.
    qint64 frames() const { return m_frames.load(); }

private:
    // Only source pads carry received media; each one is linked to its own decoder that counts
    // into the same m_frames.
    static void onPad(GstElement *, GstPad *pad, gpointer self)
    {
        auto *view = static_cast<BareTeacherView *>(self);
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
            linkBareDecoder(view->m_pipeline, pad, &view->m_frames);
    }

    std::atomic<qint64> m_frames {0};
};

// A channel key that does not parse leaves both tokens empty, and enter then records a failure
// instead of opening a session.
BareStudent::BareStudent(Grant grant, quint64 teacherUid)
    : m_grant(std::move(grant))
    , m_teacherUid(teacherUid)
{
    zuvrtc::ensureGstInitialised();
    if (const auto key = ZUVRtcChannelKey::parse(m_grant.channelKey)) {
        m_apiToken = key->apiToken;
        m_roomToken = key->roomToken;
    }
}

// The peers go first, while the Janus client still exists, because their destructors detach their
// handles through it.
BareStudent::~BareStudent()
{
    m_teacher.reset();
    m_publisher.reset();
    close();
}

void BareStudent::enter()
{
    if (m_apiToken.isEmpty()) {
        fail(QStringLiteral("the channel key is not valid"));
        return;
    }
    // Each connection uses the client as its context, so the lambdas are dropped together with the
    // client when close deletes it.
    m_janus = std::make_unique<ZUVJanusClient>(ZUVGstRtcEngine::serverUrl(), m_apiToken);
    QObject::connect(m_janus.get(), &ZUVJanusClient::ready, m_janus.get(), [this] { onSessionReady(); });
    QObject::connect(m_janus.get(), &ZUVJanusClient::failed, m_janus.get(),
        [this](const QString &reason) { fail(QStringLiteral("the media server session failed: ") + reason); });
    // Every plugin event, whatever its handle, is searched for the teacher among the room's
    // publishers.
    QObject::connect(m_janus.get(), &ZUVJanusClient::pluginEvent, m_janus.get(),
        [this](qint64, const QJsonObject &data) { lookForTeacher(data); });
    m_janus->open();
}

void BareStudent::onSessionReady()
{
    // A handle of 0 is taken as the server refusing the plugin.
    m_janus->attachVideoRoom([this](qint64 handle) {
        if (handle == 0) {
            fail(QStringLiteral("the media server refused the room plugin"));
            return;
        }
        m_publisher = std::make_unique<BarePublisher>(*m_janus, handle);
        // The student publishes under its own uid; a channel text that is not a number gives room
        // 0.
        const QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
            {QStringLiteral("ptype"), QStringLiteral("publisher")},
            {QStringLiteral("room"), m_grant.channel.toLongLong()}, {QStringLiteral("token"), m_roomToken},
            {QStringLiteral("id"), qint64(m_grant.uid)}};
        m_janus->message(handle, join, {}, [this](const QJsonObject &answer) {
            if (ZUVJanusClient::isError(answer)) {
                fail(QStringLiteral("the join was refused: ") + answer.value(QStringLiteral("error")).toString());
                return;
            }
            // Kept for the subscriber join, which sends it back to the server as private_id.
            m_privateId = answer.value(QStringLiteral("private_id")).toInteger();
            if (!m_publisher->start([this](const QString &reason) { fail(reason); }))
                fail(QStringLiteral("the bare publisher did not start"));
            // The join answer itself can list publishers already in the room, so the teacher is
            // looked for there as well as in later events.
            lookForTeacher(answer);
        });
    });
}

void BareStudent::lookForTeacher(const QJsonObject &roomAnswer)
{
    // m_subscribing is set before the second handle arrives, so events that keep listing the
    // teacher start no second subscription.
    if (m_teacher || m_subscribing)
        return;
    for (const QJsonValue &p : roomAnswer.value(QStringLiteral("publishers")).toArray()) {
        const QJsonObject publisher = p.toObject();
        if (quint64(publisher.value(QStringLiteral("id")).toInteger()) != m_teacherUid)
            continue;
        // The streams the engine takes: the audio, and the low video where there is one.
        QString audio, video, low;
        // Takes the first audio, the last video described as low, and otherwise the first video.
        // Streams audio 0, video 1 and video 2 described low give audio 0 and low 2, and the
        // request asks for mids 0 and 2.
        for (const QJsonValue &s : publisher.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject stream = s.toObject();
            const QString type = stream.value(QStringLiteral("type")).toString();
            const QString mid = stream.value(QStringLiteral("mid")).toString();
            if (type == QLatin1String("audio") && audio.isEmpty())
                audio = mid;
            else if (type == QLatin1String("video") && stream.value(QStringLiteral("description")) == "low")
                low = mid;
            else if (type == QLatin1String("video") && video.isEmpty())
                video = mid;
        }
        QJsonArray streams;
        // Missing kinds are skipped: a teacher with video only gives a request for the video
        // stream alone.
        for (const QString &mid : {audio, low.isEmpty() ? video : low}) {
            if (!mid.isEmpty())
                streams.append(
                    QJsonObject {{QStringLiteral("feed"), qint64(m_teacherUid)}, {QStringLiteral("mid"), mid}});
        }
        m_subscribing = true;
        m_janus->attachVideoRoom([this, streams](qint64 handle) {
            if (handle == 0) {
                fail(QStringLiteral("the media server refused a second room plugin handle"));
                return;
            }
            const QJsonObject join {{QStringLiteral("request"), QStringLiteral("join")},
                {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                {QStringLiteral("room"), m_grant.channel.toLongLong()}, {QStringLiteral("token"), m_roomToken},
                {QStringLiteral("private_id"), m_privateId}, {QStringLiteral("streams"), streams}};
            m_janus->message(handle, join, {}, [this, handle](const QJsonObject &answer) {
                // The view is made before the answer is checked, so after a refusal m_teacher is
                // set and lookForTeacher stops trying, while the view's destructor still detaches
                // the handle.
                m_teacher = std::make_unique<BareTeacherView>(*m_janus, handle);
                const QString sdp =
                    answer.value(QStringLiteral("jsep")).toObject().value(QStringLiteral("sdp")).toString();
                if (ZUVJanusClient::isError(answer) || sdp.isEmpty())
                    fail(QStringLiteral("the subscription to the teacher was refused: ")
                        + answer.value(QStringLiteral("error")).toString());
                else if (!m_teacher->start(sdp))
                    fail(QStringLiteral("the bare subscriber did not start"));
            });
        });
        // Only the first publisher matching the teacher's uid is used.
        return;
    }
}

bool BareStudent::seesTeacher() const
{
    // True once at least one frame has been decoded; false before the subscription exists.
    return m_teacher && m_teacher->frames() > 0;
}

qint64 BareStudent::teacherPictureMark() const
{
    // The running frame count, 0 before there is a view.
    return m_teacher ? m_teacher->frames() : 0;
}

// The peers are dropped and the session closed at once, but done is queued on the application
// object, so it runs from the event loop after leave has returned.
void BareStudent::leave(std::function<void()> done)
{
    m_teacher.reset();
    m_publisher.reset();
    // Cleared so that a later session can subscribe to the teacher again.
    m_subscribing = false;
    close();
    QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
}

void BareStudent::fail(const QString &reason)
{
    // Only the first reason is kept; later failures, often caused by the first, do not replace it.
    if (m_failure.isEmpty())
        m_failure = reason;
}

void BareStudent::close()
{
    // Returns at once once the client is gone, so repeated close calls, as from leave and then the
    // destructor, do nothing.
    if (!m_janus)
        return;
    m_janus->close();
    // Later: this may run inside one of its own signals, and the session's end still goes out.
    m_janus.release()->deleteLater();
}

} // namespace soak
