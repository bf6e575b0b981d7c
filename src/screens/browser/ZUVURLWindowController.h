#pragma once

#include "kit/ZUVBaseWindowController.h"

#include <QSizeF>
#include <QString>

// The in-app browser's window: one web address shown in a fixed 1280 x 800 window of its own,
// not modal. Openers set beforeWindow, then urlString, then show it.
class ZUVURLWindowController : public ZUVBaseWindowController
{
    Q_OBJECT
public:
    static constexpr QSizeF kContentSize {1280, 800};
    static constexpr double kTitleBarHeight = 34;

    ZUVURLWindowController();
    ~ZUVURLWindowController() override;

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString &urlString) { m_urlString = urlString; }

    void updateTitleBarOfWindow();

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    QString m_urlString;
};
