/*
 * Builds the upgrade screen from its interface file and shows either the running-version label or
 * the update button, depending on the version record. setVersion may run before or after the view
 * loads. applyVisibilityRule does nothing until m_ui exists, and viewDidLoad runs it again, so the
 * record set last is the one shown. The update button passes the record's address to
 * openWebAddress, which hands only http or https addresses that have a host to the desktop.
 */
#include "screens/upgrade/ZUVUpgradeViewController.h"

#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVWrite.h"
#include "kit/ZUVButton.h"
#include "kit/ZUVView.h"
#include "platform/images/ZUVImages.h"
#include "ui_ZUVUpgradeViewController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace {

// The download address comes from the server: only web addresses go to the browser, so the text
// can never make the desktop open a local file or run a handler of some other scheme.
void openWebAddress(const QString &address)
{
    // In strict mode a malformed address makes the URL invalid instead of being repaired, so it
    // fails the check below.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test turns away a form like "http:page" that has a web scheme but names no host.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        qWarning().noquote() << "Upgrade: not opening" << address << "- only http and https addresses are opened";
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace

ZUVUpgradeViewController::ZUVUpgradeViewController() = default;

ZUVUpgradeViewController::~ZUVUpgradeViewController() = default;

void ZUVUpgradeViewController::loadView()
{
    auto root = std::make_unique<ZUVView>();
    // m_ui exists only from here on; until then the accessors return null and applyVisibilityRule
    // returns early.
    m_ui = std::make_unique<Ui::ZUVUpgradeViewController>();
    m_ui->setupUi(root.get());
    setView(std::move(root));
}

void ZUVUpgradeViewController::viewDidLoad()
{
    ZUVWrite::writeLog(QStringLiteral("进入Upgrade界面"));
    ZUVBaseViewController::viewDidLoad();

    m_ui->versionLabel->setText(QStringLiteral("%1版").arg(QCoreApplication::applicationVersion()));
    view()->setZuv_backgroundColor(ZUVColor::colorWithR(248, 248, 248, 1));

    ZUVButton *close = m_ui->closeButton;
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red")), ZUVControlStateNormal);
    close->zuv_setImage(ZUVImages::pixmap(QStringLiteral("icon_app_close_red_hover")), ZUVControlStateHover);
    close->zuv_addTarget(this, &ZUVUpgradeViewController::didTapClose, ZUVControlEventMouseUp);

    ZUVButton *update = m_ui->updateVersionButton;
    update->zuv_addTarget(this, &ZUVUpgradeViewController::didTapUpgrade, ZUVControlEventMouseUp);
    update->zuv_setBackgroundImage(ZUVImages::pixmap(QStringLiteral("home_rectangle")), ZUVControlStateNormal);
    update->zuv_setTitle(QStringLiteral("更新版本"), ZUVControlStateNormal);

    applyVisibilityRule();
}

void ZUVUpgradeViewController::setVersion(const std::optional<ZUVVersionModel> &version)
{
    m_version = version;
    applyVisibilityRule();
}

void ZUVUpgradeViewController::applyVisibilityRule()
{
    if (!m_ui)
        return; // the view applies it when it loads
    // No record, or a record whose updateStatus() is false, shows the label and hides the button;
    // a record with updateStatus() true shows the button and hides the label.
    const bool newerVersionOffered = m_version && m_version->updateStatus();
    m_ui->currentVersionLabel->setHidden(newerVersionOffered);
    m_ui->updateVersionButton->setHidden(!newerVersionOffered);
}

QLabel *ZUVUpgradeViewController::versionLabel() const
{
    return m_ui ? m_ui->versionLabel : nullptr;
}

QLabel *ZUVUpgradeViewController::currentVersionLabel() const
{
    return m_ui ? m_ui->currentVersionLabel : nullptr;
}

ZUVButton *ZUVUpgradeViewController::updateVersionButton() const
{
    return m_ui ? m_ui->updateVersionButton : nullptr;
}

ZUVButton *ZUVUpgradeViewController::closeButton() const
{
    return m_ui ? m_ui->closeButton : nullptr;
}

void ZUVUpgradeViewController::didTapUpgrade()
{
    ZUVWrite::writeLog(QStringLiteral("Upgrade界面  didTap Upgrade"));
    // With no record the address is empty, so openWebAddress refuses it, logs a warning and opens
    // nothing.
    const QString address = m_version ? m_version->url() : QString();
    qDebug().noquote() << QStringLiteral("url: %1").arg(address);
    openWebAddress(address);
}

void ZUVUpgradeViewController::didTapClose()
{
    ZUVWrite::writeLog(QStringLiteral("Upgrade界面  didTap Close"));
    // Closing the window also ends the modal session its opener runs.
    view()->window()->close();
}
