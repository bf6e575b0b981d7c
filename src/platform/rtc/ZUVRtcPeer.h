#pragma once

#include "platform/rtc/ZUVRtcFrameSink.h"
#include "platform/rtc/ZUVRtcLinkQuality.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

typedef struct _GstElement GstElement;

// One WebRTC connection to the media server, in a pipeline of its own: either the publisher (our
// audio and video, fed through appsrc inputs, encoded to Opus and VP8, with an optional second,
// smaller VP8 stream) or a subscriber to one remote participant (decoded video to a frame sink,
// audio to a speaker, its level measured). GStreamer's callbacks are brought to the GUI thread;
// signals are emitted there.
class ZUVRtcPeer : public QObject
{
    Q_OBJECT

public:
    struct PublisherOptions
    {
        ZUVRtcVideoFormat high;
        std::optional<ZUVRtcVideoFormat> low; // the second stream, when dual-stream mode is on
    };
    struct SubscriberOptions
    {
        std::shared_ptr<ZUVRtcFrameSink> frames;
        // The appsrc of this participant's input to the mixed playback (a reference is taken); null
        // plays nowhere, keeping time.
        GstElement *playbackInput = nullptr;
        int playbackVolumePercent = 100;
    };

    explicit ZUVRtcPeer(QObject *parent = nullptr);
    ~ZUVRtcPeer() override;

    // Builds the publisher and starts negotiating: localDescription("offer", ...) follows.
    bool startPublisher(const PublisherOptions &options);
    // Builds a subscriber for the server's offer: localDescription("answer", ...) follows.
    bool startSubscriber(const QString &offerSdp, const SubscriberOptions &options);
    void setRemoteAnswer(const QString &sdp);
    // An empty candidate (end of candidates) is ignored.
    void addRemoteCandidate(int mLineIndex, const QString &candidate);

    // The publisher's inputs (borrowed references; null on a subscriber).
    GstElement *audioInput() const { return m_audioInput; }
    GstElement *videoInput() const { return m_videoInput; }

    // Publisher: silence keeps the audio packets flowing; a muted video sends nothing.
    void setAudioMuted(bool muted);
    void setVideoMuted(bool muted);
    // Publisher: the full stream's target bit rate.
    void setVideoBitRate(int kbps);
    // Subscriber: 0..400 percent.
    void setPlaybackVolumePercent(int percent);

    // Measures the link since the last call: statsMeasured() follows.
    void requestStats();

    // The m-lines of an SDP text in order: media kind ("audio", "video") and mid.
    static QList<QPair<QString, QString>> mediaSections(const QString &sdp);

signals:
    void localDescription(const QString &type, const QString &sdp);
    // An empty candidate says gathering is complete.
    void localCandidate(int mLineIndex, const QString &candidate);
    void firstRemoteVideoFrame(const QSize &size);
    // The remote audio's RMS level in dBFS (subscriber).
    void remoteLevelMeasured(double rmsDb);
    void statsMeasured(const ZUVRtcLinkStats &stats);
    // The ICE connection's state by name ("checking", "connected", "failed", ...), for the log.
    void iceStateChanged(const QString &state);
    void failed(const QString &reason);

private:
    struct Callbacks;
    friend struct Callbacks;
    bool setUpPipeline(GstElement *pipeline);
    void linkRemoteStream(struct _GstPad *pad);
    void flushPendingCandidates();
    void sendLocalDescription(const QString &type, const QString &sdp);
    void sendLocalCandidate(int mLineIndex, const QString &candidate);

    bool m_publisher = false;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    GstElement *m_audioInput = nullptr;
    GstElement *m_videoInput = nullptr;
    SubscriberOptions m_subscriber;
    bool m_remoteDescriptionSet = false;
    QList<QPair<int, QString>> m_pendingCandidates; // remote ones, until the remote description is set
    bool m_localDescriptionSent = false;
    QList<QPair<int, QString>> m_pendingLocalCandidates;
    // Counters at the last measurement, to take the interval's share.
    qint64 m_lastPackets = -1;
    qint64 m_lastLost = 0;
    std::atomic<bool> m_firstFrameSeen {false};
};
