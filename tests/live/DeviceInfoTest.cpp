/*
 * Checks, over a table of engine device descriptions, that building a device record copies the
 * index, type, id and name unchanged, leaves the selected and default flags false, and writes
 * exactly one console line made from the name, id and numeric type. Each case carries its own
 * expected console line, and its label becomes the test's name.
 */
#include "live/ZUVDeviceInfo.h"
#include "platform/rtc/ZUVRtcTypes.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

struct DeviceCase
{
    const char *label;
    ZUVRtcDeviceInfo description;
    // The one line the record must write; the type value follows a full-width colon, not an ASCII
    // one.
    QString consoleLine;
};

class DeviceInfoFromEngine : public ::testing::TestWithParam<DeviceCase>
{ };

// A record copies the engine's description as it is, comes unmarked, and announces itself with
// the name and id verbatim, even when they hold what looks like a placeholder.
TEST_P(DeviceInfoFromEngine, CopiesTheDescriptionUnmarkedAndAnnouncesIt)
{
    const DeviceCase &c = GetParam();
    // Created before the record is built so that the announcement made during construction is
    // captured.
    ConsoleCapture console;

    const ZUVDeviceInfo info = ZUVDeviceInfo::deviceInfo(c.description);

    EXPECT_EQ(info.index(), c.description.index);
    // The type is compared as its number; in the camera case this gives 3, while 2 is only the
    // index.
    EXPECT_EQ(info.type(), static_cast<qint64>(c.description.type));
    EXPECT_EQ(info.deviceId(), c.description.deviceId);
    EXPECT_EQ(info.deviceName(), c.description.deviceName);
    EXPECT_FALSE(info.selected());
    EXPECT_FALSE(info.defaultDevice());
    EXPECT_EQ(console.lines(), QStringList {c.consoleLine});
}

// EmptyName shows that a null name leaves nothing between "name:" and the comma, and
// PlaceholdersInText shows that "%1" and the like are written as they stand, never substituted.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceInfoFromEngine,
    ::testing::Values(
        DeviceCase {"Microphone",
            {0, ZUVRtcDeviceType::Recording, QStringLiteral("pulse:alsa_input.usb-mic"), QStringLiteral("USB 麦克风")},
            QStringLiteral("name:USB 麦克风, Id: pulse:alsa_input.usb-mic, type：0")},
        DeviceCase {"Camera",
            {2, ZUVRtcDeviceType::Capture, QStringLiteral("v4l2:/dev/video0"), QStringLiteral("Integrated Camera")},
            QStringLiteral("name:Integrated Camera, Id: v4l2:/dev/video0, type：3")},
        DeviceCase {"EmptyName", {1, ZUVRtcDeviceType::Playout, QStringLiteral("null-sink"), QString()},
            QStringLiteral("name:, Id: null-sink, type：1")},
        DeviceCase {"PlaceholdersInText",
            {4, ZUVRtcDeviceType::Recording, QStringLiteral("id-%3"), QStringLiteral("Mic %1 %2 %3")},
            QStringLiteral("name:Mic %1 %2 %3, Id: id-%3, type：0")}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return std::string(info.param.label); });

} // namespace
