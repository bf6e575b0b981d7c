#pragma once

#include "foundation/ZUVVersionModel.h"
#include "kit/ZUVBaseWindowController.h"

#include <QSizeF>

#include <optional>

// The upgrade (and About) window: 442 x 280, closed only through its own close button. Openers
// set the version record (or none) and beforeWindow, show it, then run it modally.
class ZUVUpgradeWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr QSizeF kContentSize {442, 280};
    static constexpr double kTitleBarHeight = 36;

    ZUVUpgradeWindowController();
    ~ZUVUpgradeWindowController() override;

    std::optional<ZUVVersionModel> version() const { return m_version; }
    void setVersion(const std::optional<ZUVVersionModel> &version) { m_version = version; }

    void updateTitleBarOfWindow();

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    std::optional<ZUVVersionModel> m_version;
};
