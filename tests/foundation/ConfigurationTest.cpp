/*
 * Checks how ZUVConfigManager builds its environment record from built-in values and from text
 * overrides stored in ZUVUserDefaults under the Config_ keys, and how the shared manager keeps
 * that record. Before each test the fixture clears every override key and drops the shared record,
 * so each test starts from built-in values and its first environment() call builds a fresh record.
 * The parameterized cases show which stored values override a setting. The last test shows that
 * saveConfigInfo both replaces the shared record and writes its text settings back as overrides.
 */
#include "foundation/ZUVConfigManager.h"
#include "foundation/ZUVConstants.h"
#include "foundation/ZUVUserDefaults.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The override keys this suite writes; SetUp clears each one so a value stored by one test cannot
// leak into the next.
const char *const kOverrideKeys[] = {"Config_Api_Host", "Config_Log_Host", "Config_AgoraAppId", "Config_UploadMaxSize",
    "Config_AgoraVideoProfile", "Config_UploadMaxCount"};

class Configuration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Storing an invalid QVariant clears the override; afterwards getValueWithKey reads the
        // key back as invalid, which the save test relies on.
        for (const char *key : kOverrideKeys)
            ZUVUserDefaults::setValue(QVariant(), QString::fromLatin1(key));
        // Dropping the shared record makes the next environment() call build one again from the
        // cleared store; without it a record built in an earlier test would be returned.
        ZUVConfigManager::shareManager().setEnvironment(nullptr);
    }
};

} // namespace

TEST_F(Configuration, DefaultsWithoutOverrides)
{
    // With no overrides stored, this first call builds the record from built-in values alone.
    const auto environment = ZUVConfigManager::shareManager().environment();
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->apiHost(), QStringLiteral(ZUV_API_BASE_URL_DEFAULT));
    // The log host's built-in value is empty.
    EXPECT_EQ(environment->logHost(), QStringLiteral(""));
    EXPECT_EQ(environment->agoraAppId(), QString::fromLatin1(kZUVRtcAppId));
    EXPECT_EQ(environment->uploadMaxSize(), QStringLiteral("2097152"));
    EXPECT_EQ(environment->agoraVideoProfile(), QStringLiteral("38"));
    EXPECT_EQ(environment->uploadNum(), QStringLiteral("20"));
    // The integer audio settings have no key in this suite's override list, so their values come
    // from the record itself.
    EXPECT_EQ(environment->play_volume(), 100);
    EXPECT_EQ(environment->record_volume(), 100);
    EXPECT_EQ(environment->audio_scenario(), 4);
    EXPECT_EQ(environment->audio_profile(), 2);
    // built once: later calls give the same record
    EXPECT_EQ(ZUVConfigManager::shareManager().environment(), environment);
}

// The pattern is anchored, so an id with an uppercase letter or with 31 or 33 characters fails.
TEST(ConfigurationConstants, RtcAppIdIs32LowercaseHexDigits)
{
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(kZUVRtcAppId)).hasMatch());
}

// One row of the override table: the value stored under Config_AgoraVideoProfile, and the profile
// a freshly built record must then report.
struct OverrideCase
{
    QVariant stored;
    QString expectedProfile;
};

// Derives from Configuration, so each row also starts with cleared keys and no shared record.
class ConfigurationOverride : public Configuration, public ::testing::WithParamInterface<OverrideCase>
{ };

TEST_P(ConfigurationOverride, OnlyNonEmptyTextOverrides)
{
    ZUVUserDefaults::setValue(GetParam().stored, QStringLiteral("Config_AgoraVideoProfile"));
    // buildEnvironment() is called directly rather than through the shared manager, so each row
    // reads the store anew: a stored "37" gives "37", while an empty string and an invalid
    // QVariant both fall back to "38".
    EXPECT_EQ(ZUVConfigManager::buildEnvironment()->agoraVideoProfile(), GetParam().expectedProfile);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigurationOverride,
    ::testing::Values(OverrideCase {QStringLiteral("37"), QStringLiteral("37")},
        OverrideCase {QStringLiteral(""), QStringLiteral("38")}, OverrideCase {QVariant(), QStringLiteral("38")}));

TEST_F(Configuration, OverridesAreReadOncePerRun)
{
    ZUVUserDefaults::setValue(QStringLiteral("http://school.example/"), QStringLiteral("Config_Api_Host"));
    ZUVUserDefaults::setValue(QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("Config_AgoraAppId"));
    // This first call after SetUp reads both overrides into the shared record.
    const auto environment = ZUVConfigManager::shareManager().environment();
    EXPECT_EQ(environment->apiHost(), QStringLiteral("http://school.example/"));
    EXPECT_EQ(environment->agoraAppId(), QStringLiteral("0123456789abcdef0123456789abcdef"));

    // A value stored after the record was built is not seen, because the shared manager keeps
    // returning the record it already built; the profile stays "38" until setEnvironment(nullptr)
    // or saveConfigInfo replaces the record.
    ZUVUserDefaults::setValue(QStringLiteral("40"), QStringLiteral("Config_AgoraVideoProfile"));
    EXPECT_EQ(ZUVConfigManager::shareManager().environment()->agoraVideoProfile(), QStringLiteral("38"));
}

// This test uses no fixture: the record is built directly and never touches the stored settings.
TEST(ConfigurationRecord, ZeroReadsAsTheBuiltInValueAndIsStored)
{
    ZUVEnvironment environment;
    // Only zero is replaced: a stored 0 reads back as the built-in 2 or 100, while 3, and even a
    // volume of -5, read back as stored.
    environment.setAudio_profile(0);
    EXPECT_EQ(environment.audio_profile(), 2);
    environment.setAudio_profile(3);
    EXPECT_EQ(environment.audio_profile(), 3);
    environment.setPlay_volume(0);
    EXPECT_EQ(environment.play_volume(), 100);
    environment.setRecord_volume(-5);
    EXPECT_EQ(environment.record_volume(), -5);
}

TEST_F(Configuration, SaveConfigInfoReplacesTheRecordAndStoresTheTextSettings)
{
    // Saving a null record writes no overrides, so the profile key stays invalid after SetUp
    // cleared it.
    ZUVConfigManager::shareManager().saveConfigInfo(nullptr);
    EXPECT_FALSE(ZUVUserDefaults::getValueWithKey(QStringLiteral("Config_AgoraVideoProfile")).isValid());

    auto environment = ZUVConfigManager::buildEnvironment();
    environment->setAgoraVideoProfile(QStringLiteral("37"));
    environment->setLogHost(QStringLiteral("http://log.example/"));
    // Saving installs this very record as the shared one and writes all its text settings as
    // overrides, including those left at built-in values such as the upload count "20".
    ZUVConfigManager::shareManager().saveConfigInfo(environment);
    EXPECT_EQ(ZUVConfigManager::shareManager().environment(), environment);
    EXPECT_EQ(
        ZUVUserDefaults::getValueWithKey(QStringLiteral("Config_AgoraVideoProfile")).toString(), QStringLiteral("37"));
    EXPECT_EQ(ZUVUserDefaults::getValueWithKey(QStringLiteral("Config_Log_Host")).toString(),
        QStringLiteral("http://log.example/"));
    EXPECT_EQ(
        ZUVUserDefaults::getValueWithKey(QStringLiteral("Config_UploadMaxCount")).toString(), QStringLiteral("20"));
    // A new build reads the stored "37", so the saved settings take effect for records built
    // later.
    EXPECT_EQ(ZUVConfigManager::buildEnvironment()->agoraVideoProfile(), QStringLiteral("37"));
}
