#pragma once

#include "platform/rtc/ZUVRtcFrameSink.h"
#include "platform/rtc/ZUVRtcVideoFormat.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>

#include <memory>

typedef struct _GstElement GstElement;

// One running capture: a camera, a window or a microphone in a pipeline of its own, brought to the
// format the engine sends (video: I420 at the profile's size and rate; audio: 48 kHz mono). Its
// frames go to the media target (the publisher's input) and, for video, as pictures to preview
// sinks. Kept apart from the publisher so that a device or a window can replace the camera while
// publishing, without renegotiating with the media server.
class ZUVRtcCapture : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Video, Audio };

    // Takes `source` (a floating or owned reference). For audio `format` is ignored, and a
    // non-empty `echoProbe` (the playback's probe, see ZUVRtcPlayback) turns on voice processing:
    // echo cancellation against that probe, noise suppression and automatic gain.
    ZUVRtcCapture(Kind kind, GstElement *source, const ZUVRtcVideoFormat &format, const QString &echoProbe = {},
        QObject *parent = nullptr);
    ~ZUVRtcCapture() override;

    Kind kind() const { return m_kind; }
    bool start();

    // An appsrc to feed (a new reference is taken), or null. Any thread.
    void setMediaTarget(GstElement *appsrc);
    void addPreviewSink(const std::shared_ptr<ZUVRtcFrameSink> &sink);
    void removePreviewSink(const std::shared_ptr<ZUVRtcFrameSink> &sink);
    // Microphone gain in percent (100 unchanged).
    void setGainPercent(int percent);
    // Whether an element made by `factory` is in the capture (for checks).
    bool containsElementOf(const char *factory) const;

signals:
    void firstFrame(const QSize &size);
    // The microphone's RMS level in dBFS, a few times a second (audio only).
    void levelMeasured(double rmsDb);
    void failed(const QString &reason);

private:
    struct Callbacks; // the GStreamer callbacks, on the streaming threads
    friend struct Callbacks;

    Kind m_kind;
    GstElement *m_pipeline = nullptr;
    QMutex m_mutex; // guards the targets below, used from the streaming threads
    GstElement *m_target = nullptr;
    QList<std::shared_ptr<ZUVRtcFrameSink>> m_previewSinks;
    bool m_firstFrameSeen = false;
};
