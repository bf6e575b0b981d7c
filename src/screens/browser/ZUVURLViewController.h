#pragma once

#include "kit/ZUVBaseViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class ZUVWebView;

namespace Ui {
class ZUVURLViewController;
}

// The in-app browser's content: a plain viewer of one address under the tool bar. It sets no
// cookies and registers no page message handlers; of the page's questions it answers only the
// file chooser (one file at most). Every load first asks for the removal of all website data of
// the store every web view shares. Only http and https addresses with a host are loaded. Closing
// the window unloads the page.
class ZUVURLViewController : public ZUVBaseViewController
{
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 34;
    static constexpr double kMarginX = 22;

    ZUVURLViewController();
    ~ZUVURLViewController() override;

    QString urlString() const { return m_urlString; }
    // Stores the address, then runs didTapRefresh().
    void setUrlString(const QString &urlString);
    void didTapRefresh();

    // Made on first read, inside the root view; its first read loads the stored address.
    ZUVWebView *webView();

    // The close control closes the window.
    void didTapWindowClose(ZUVBaseWindow *window) override;
    // The window is closing, by its close control or the window manager alike: the page is
    // unloaded, so nothing of it (sound, video, timers) runs on out of sight, and the opener comes
    // back to the front.
    void windowWillClose();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void setupMakeAddSubviews();
    void setupMakeLayoutSubviews();

    std::unique_ptr<Ui::ZUVURLViewController> m_ui;
    QString m_urlString;
    QPointer<ZUVWebView> m_webView; // child of the root view
};
