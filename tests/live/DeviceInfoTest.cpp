#include "live/ZUVDeviceInfo.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

struct DeviceCase
{
    const char *label;
    int index;
    qint64 type;
    QString deviceId;
    QString deviceName;
    QString consoleLine;
};

class DeviceInfoFromEngine : public ::testing::TestWithParam<DeviceCase>
{ };

// A record copies the engine's description as it is, comes unmarked, and announces itself with
// the name and id verbatim, even when they hold what looks like a placeholder.
TEST_P(DeviceInfoFromEngine, CopiesTheDescriptionUnmarkedAndAnnouncesIt)
{
    const DeviceCase &c = GetParam();
    ConsoleCapture console;

    const ZUVDeviceInfo info = ZUVDeviceInfo::deviceInfo(c.index, c.type, c.deviceId, c.deviceName);

    EXPECT_EQ(info.index(), c.index);
    EXPECT_EQ(info.type(), c.type);
    EXPECT_EQ(info.deviceId(), c.deviceId);
    EXPECT_EQ(info.deviceName(), c.deviceName);
    EXPECT_FALSE(info.selected());
    EXPECT_FALSE(info.defaultDevice());
    EXPECT_EQ(console.lines(), QStringList {c.consoleLine});
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceInfoFromEngine,
    ::testing::Values(
        DeviceCase {"Microphone", 0, 0, QStringLiteral("pulse:alsa_input.usb-mic"), QStringLiteral("USB 麦克风"),
            QStringLiteral("name:USB 麦克风, Id: pulse:alsa_input.usb-mic, type：0")},
        DeviceCase {"Camera", 2, 3, QStringLiteral("v4l2:/dev/video0"), QStringLiteral("Integrated Camera"),
            QStringLiteral("name:Integrated Camera, Id: v4l2:/dev/video0, type：3")},
        DeviceCase {
            "EmptyName", 1, 1, QStringLiteral("null-sink"), QString(), QStringLiteral("name:, Id: null-sink, type：1")},
        DeviceCase {"PlaceholdersInText", 4, 0, QStringLiteral("id-%3"), QStringLiteral("Mic %1 %2 %3"),
            QStringLiteral("name:Mic %1 %2 %3, Id: id-%3, type：0")}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return std::string(info.param.label); });

} // namespace
