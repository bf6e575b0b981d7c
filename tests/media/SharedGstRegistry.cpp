// The media tests and the publishers they start share one GStreamer plugin registry in the build's
// test output. Each test process has a fresh HOME, where GStreamer would otherwise scan every
// plugin again (about two seconds of CPU per process).
#include <QByteArray>

#include <gtest/gtest.h>

namespace {

class SharedGstRegistry : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // GStreamer replaces the file atomically, so processes running side by side may share it.
        if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
            qputenv("GST_REGISTRY", QByteArray(ZUV_TEST_OUTPUT_DIR "/gst-registry.bin"));
    }
};

[[maybe_unused]] ::testing::Environment *const kSharedGstRegistry =
    ::testing::AddGlobalTestEnvironment(new SharedGstRegistry);

} // namespace
