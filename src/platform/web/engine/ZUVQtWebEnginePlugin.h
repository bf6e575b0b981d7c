#pragma once

#include "platform/web/ZUVWebEngineBackend.h"

#include <QObject>

// The client's web engine on Qt WebEngine, as the module ZUVWebEngineModule loads (or built into
// a program that imports it).
class ZUVQtWebEnginePlugin : public QObject, public ZUVWebEngineBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZUVWebEngineBackend_iid)
    Q_INTERFACES(ZUVWebEngineBackend)
public:
    ZUVQtWebEnginePlugin();

    std::unique_ptr<ZUVWebEngineView> createView(QWidget *parent, ZUVWebEngineView::Listener *listener) override;
    void removeAllWebsiteData() override;
};
