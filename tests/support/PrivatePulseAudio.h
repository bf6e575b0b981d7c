/*
 * Runs a PulseAudio daemon private to one test, reached only through a unix socket in a temporary
 * folder. start() writes a startup script into that folder, starts the daemon with its home,
 * runtime and state paths inside it, and waits until the socket appears. streams() asks pactl,
 * pointed at that socket, which streams clients hold open. stop(), also run by the destructor,
 * ends the daemon; the temporary folder goes away with the object.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A PulseAudio of the test's own: a null speaker and a silent microphone (or no sound device at
// all), reachable only through a socket in a private runtime folder, stopped with the test.
class PrivatePulseAudio
{
public:
    // These are the device descriptions written into the script, so tests can find the devices by
    // name.
    static constexpr const char *kSpeakerName = "ZUV Private Speaker";
    static constexpr const char *kMicrophoneName = "ZUV Private Microphone";

    // None loads only the protocol module, so the server has no sink and no source.
    enum class Devices { SpeakerAndMicrophone, None };

    explicit PrivatePulseAudio(Devices devices = Devices::SpeakerAndMicrophone)
        : m_devices(devices)
    { }
    ~PrivatePulseAudio() { stop(); }

    // Empty when pulseaudio is not on the PATH; start() then fails at waitForStarted.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")); }

    bool start()
    {
        // A temporary folder that could not be created leaves no place for the socket or script.
        if (!m_runtime.isValid())
            return false;
        const QString dir = m_runtime.path();
        QFile script(dir + QStringLiteral("/default.pa"));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // Only the unix socket: nothing listens on the network.
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                         .arg(socketPath())
                         .toUtf8());
        // A speaker brings its monitor source along, so a machine without a microphone has neither.
        if (m_devices == Devices::SpeakerAndMicrophone) {
            script.write(QStringLiteral("load-module module-null-sink sink_name=zuv_private_speaker "
                                        "sink_properties='device.description=\"%1\"'\n"
                                        "load-module module-null-source source_name=zuv_private_microphone "
                                        "description=\"%2\"\n")
                             .arg(QLatin1String(kSpeakerName), QLatin1String(kMicrophoneName))
                             .toUtf8());
        }
        script.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Pointing HOME and the runtime and state paths into the folder keeps the daemon away from
        // the user's own PulseAudio files and socket.
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
        // Without a session bus address the daemon does not register on D-Bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/private-pulseaudio.log"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -n skips the system default script and -F loads ours; --exit-idle-time=-1 keeps the
        // daemon up while no client is connected.
        m_process.start(program(),
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "-F",
                script.fileName()});
        if (!m_process.waitForStarted(5000))
            return false;
        // True only if the socket exists and the daemon is still running; a daemon that exits
        // early ends the wait at once and yields false.
        return QTest::qWaitFor(
                   [&] { return QFile::exists(socketPath()) || m_process.state() == QProcess::NotRunning; }, 10000)
            && m_process.state() == QProcess::Running;
    }

    void stop()
    {
        // Safe to call again, or before start(); a stopped process is left alone.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // terminate() asks politely; kill() follows only when the daemon has not ended within 5 s.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString socketPath() const { return m_runtime.path() + QStringLiteral("/native"); }
    QByteArray serverAddress() const { return "unix:" + socketPath().toUtf8(); }

    // The sound server's open recording ("source-outputs") or playing ("sink-inputs") streams,
    // one line each: what clients hold open at this moment.
    QStringList streams(const QString &kind) const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
            {QStringLiteral("--server=") + QString::fromUtf8(serverAddress()), QStringLiteral("list"),
                QStringLiteral("short"), kind});
        // Failure gives a one-entry list rather than an empty one, so a test expecting no open
        // streams sees the failure.
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
            return {QStringLiteral("pactl failed")};
        return QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    Devices m_devices;
    // Declared before m_process, so the process object is destroyed first and the folder removed
    // last.
    QTemporaryDir m_runtime;
    QProcess m_process;
};
