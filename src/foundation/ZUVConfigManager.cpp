/*
 * Builds and keeps the process-wide configuration record. A table ties each of six text settings
 * to a stored override key, a built-in default, and the record's setter and getter. One loop over
 * the table reads the overrides when the record is built, and another writes them back on save.
 * environment() builds only on first read, so a record given earlier through setEnvironment or
 * saveConfigInfo means the stored overrides are not read.
 */
#include "foundation/ZUVConfigManager.h"

#include "foundation/ZUVConstants.h"
#include "foundation/ZUVUserDefaults.h"

namespace {

// One row of the table; set and get are member-function pointers, called through .* on the
// dereferenced record.
struct TextSetting
{
    const char *overrideKey;
    QString (*defaultValue)();
    void (ZUVEnvironment::*set)(const QString &);
    QString (ZUVEnvironment::*get)() const;
};

// In the order the overrides are read, and written by saveConfigInfo.
const TextSetting kTextSettings[] = {
    {"Config_Api_Host", [] { return QStringLiteral(ZUV_API_BASE_URL_DEFAULT); }, &ZUVEnvironment::setApiHost,
        &ZUVEnvironment::apiHost},
    {"Config_Log_Host", [] { return QStringLiteral(""); }, &ZUVEnvironment::setLogHost, &ZUVEnvironment::logHost},
    {"Config_AgoraAppId", [] { return QString::fromLatin1(kZUVRtcAppId); }, &ZUVEnvironment::setAgoraAppId,
        &ZUVEnvironment::agoraAppId},
    {"Config_UploadMaxSize", [] { return QString::number(0x200000); }, &ZUVEnvironment::setUploadMaxSize,
        &ZUVEnvironment::uploadMaxSize},
    {"Config_AgoraVideoProfile", [] { return QStringLiteral("38"); }, &ZUVEnvironment::setAgoraVideoProfile,
        &ZUVEnvironment::agoraVideoProfile},
    {"Config_UploadMaxCount", [] { return QString::number(20); }, &ZUVEnvironment::setUploadNum,
        &ZUVEnvironment::uploadNum},
};

} // namespace

ZUVConfigManager &ZUVConfigManager::shareManager()
{
    static ZUVConfigManager manager;
    return manager;
}

std::shared_ptr<ZUVEnvironment> ZUVConfigManager::environment()
{
    // A null record, including one from setEnvironment(nullptr), is rebuilt here on the next read.
    if (!m_environment)
        m_environment = buildEnvironment();
    return m_environment;
}

void ZUVConfigManager::setEnvironment(std::shared_ptr<ZUVEnvironment> environment)
{
    m_environment = std::move(environment);
}

void ZUVConfigManager::saveConfigInfo(const std::shared_ptr<ZUVEnvironment> &environment)
{
    if (!environment)
        return;
    // The record is shared, not copied, so later changes made through the caller's pointer show up
    // in environment().
    m_environment = environment;
    for (const TextSetting &setting : kTextSettings)
        ZUVUserDefaults::setValue((*environment.*setting.get)(), QString::fromLatin1(setting.overrideKey));
}

std::shared_ptr<ZUVEnvironment> ZUVConfigManager::buildEnvironment()
{
    auto environment = std::make_shared<ZUVEnvironment>();
    for (const TextSetting &setting : kTextSettings) {
        const QVariant stored = ZUVUserDefaults::getValueWithKey(QString::fromLatin1(setting.overrideKey));
        // Only non-empty text counts as an override.
        const bool isText = stored.metaType() == QMetaType::fromType<QString>();
        // A stored value that is not a string, or an empty string, falls back to the default. For
        // example, saving an empty api host reads back as the built-in address the next time the
        // record is built.
        const QString text = isText ? stored.toString() : QString();
        (*environment.*setting.set)(text.isEmpty() ? setting.defaultValue() : text);
    }
    return environment;
}
