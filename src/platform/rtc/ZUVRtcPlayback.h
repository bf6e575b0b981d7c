#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

typedef struct _GstElement GstElement;

// Every remote participant's audio mixed into one playback on the chosen speaker. With an echo
// probe, the mix passes it just before the speaker, so that the microphone's voice processing
// knows what the room hears and can take it back out of what we send.
//
// Inputs take 48 kHz mono S16LE audio pushed into their appsrc from any thread. Lives on the GUI
// thread; its signals are emitted there.
class ZUVRtcPlayback : public QObject
{
    Q_OBJECT

public:
    // One participant's way into the mix; leaves the mix when destroyed.
    class Input
    {
    public:
        ~Input();
        Input(const Input &) = delete;
        Input &operator=(const Input &) = delete;
        // The appsrc to push into (borrowed; take a reference to keep it).
        GstElement *element() const { return m_appsrc; }

    private:
        friend class ZUVRtcPlayback;
        Input(ZUVRtcPlayback *playback, GstElement *appsrc);
        QPointer<ZUVRtcPlayback> m_playback;
        GstElement *m_appsrc = nullptr;
    };

    // The caps every input takes.
    static const char *const kInputCaps;

    // Takes `speaker` (a floating or owned reference); null plays nowhere while keeping time.
    ZUVRtcPlayback(GstElement *speaker, bool echoProbe, QObject *parent = nullptr);
    ~ZUVRtcPlayback() override;

    bool start();
    std::unique_ptr<Input> addInput();

    // The echo probe's element name for the microphone's processing; empty without one.
    QString echoProbeName() const { return m_probeName; }
    bool hasEchoProbe() const { return !m_probeName.isEmpty(); }
    // Replaces the speaker, or adds or removes the echo probe, keeping the inputs.
    void setOutput(GstElement *speaker, bool echoProbe);
    // Whether an element made by `factory` is in the playback (for checks).
    bool containsElementOf(const char *factory) const;

signals:
    // The mix's RMS level in dBFS, a few times a second.
    void levelMeasured(double rmsDb);
    void failed(const QString &reason);

private:
    struct Callbacks;
    friend struct Callbacks;
    class ReleasedPads;
    void buildOutput(GstElement *speaker, bool echoProbe);
    void releaseInput(GstElement *appsrc);

    GstElement *m_pipeline = nullptr;
    GstElement *m_mixer = nullptr;
    GstElement *m_output = nullptr;
    QString m_probeName;
    std::unique_ptr<ReleasedPads> m_releasedPads;
};
