#include "platform/secrets/ZUVMemorySecretStore.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

// Every test program runs headless, in a private HOME (settings, documents and log files land
// there) and a private runtime folder, with an in-memory keyring, so tests never touch the
// developer's own files and leave nothing behind.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test processes (and the tools they start) share one GStreamer plugin registry in the build's
    // test output: each has a fresh HOME, where GStreamer would otherwise scan every plugin again
    // (about two seconds of CPU per process). GStreamer replaces the file atomically.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY")) {
        QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
        qputenv("GST_REGISTRY", QByteArray(ZUV_TEST_OUTPUT_DIR "/gst-registry.bin"));
    }
    QTemporaryDir home;
    if (!home.isValid())
        return EXIT_FAILURE;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    // Sockets and locks of this process and the tools it starts (PulseAudio's client makes a
    // pulse-* folder in the system's temporary folder without one), removed with the process.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return EXIT_FAILURE;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral(ZUV_APP_NAME));
    QApplication app(argc, argv);
    ZUVSecretStore::setInstance(std::make_unique<ZUVMemorySecretStore>());

    ::testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // CTest runs a suite per process: this line tells it a suite that only skipped (no SFU, say)
    // from one that passed.
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    if (run.skipped_test_count() > 0 && run.successful_test_count() == 0 && run.failed_test_count() == 0)
        std::printf("[ ALL SKIPPED ]\n");
    return status;
}
