#pragma once

#include "foundation/ZUVVersionModel.h"
#include "kit/ZUVBaseViewController.h"

#include <memory>
#include <optional>

class QLabel;
class ZUVButton;

namespace Ui {
class ZUVUpgradeViewController;
}

// The content of the upgrade window, which is also the About window: the running version and,
// when the server offers a newer one, a button that opens its download page in the browser.
class ZUVUpgradeViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    ZUVUpgradeViewController();
    ~ZUVUpgradeViewController() override;

    // None, or a record without a newer version, shows the running version only.
    std::optional<ZUVVersionModel> version() const { return m_version; }
    void setVersion(const std::optional<ZUVVersionModel> &version);

    // The controls of the interface file; they live with the view.
    QLabel *versionLabel() const;
    QLabel *currentVersionLabel() const;
    ZUVButton *updateVersionButton() const;
    ZUVButton *closeButton() const;

    void didTapClose();
    void didTapUpgrade();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void applyVisibilityRule();

    std::unique_ptr<Ui::ZUVUpgradeViewController> m_ui;
    std::optional<ZUVVersionModel> m_version;
};
