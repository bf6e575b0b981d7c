#pragma once

#include "foundation/ZUVEnvironment.h"

#include <memory>

// Holds the configuration record of the process, built on first use from the built-in
// defaults and the overrides stored in the settings.
class ZUVConfigManager
{
public:
    static ZUVConfigManager &shareManager();

    ZUVConfigManager(const ZUVConfigManager &) = delete;
    ZUVConfigManager &operator=(const ZUVConfigManager &) = delete;

    std::shared_ptr<ZUVEnvironment> environment();
    void setEnvironment(std::shared_ptr<ZUVEnvironment> environment);
    // Replaces the record and stores its six text settings as overrides. A missing record
    // changes nothing.
    void saveConfigInfo(const std::shared_ptr<ZUVEnvironment> &environment);

    // The record the built-in defaults and the stored overrides give.
    static std::shared_ptr<ZUVEnvironment> buildEnvironment();

private:
    ZUVConfigManager() = default;

    std::shared_ptr<ZUVEnvironment> m_environment;
};
