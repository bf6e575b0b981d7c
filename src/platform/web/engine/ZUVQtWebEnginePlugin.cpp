#include "platform/web/engine/ZUVQtWebEnginePlugin.h"

#include "platform/web/engine/ZUVQtWebEngineView.h"
#include "platform/web/engine/ZUVWebProfile.h"

std::unique_ptr<ZUVWebEngineView> ZUVQtWebEnginePlugin::createView(
    QWidget *parent, ZUVWebEngineView::Listener *listener)
{
    return std::make_unique<ZUVQtWebEngineView>(parent, listener);
}

void ZUVQtWebEnginePlugin::removeAllWebsiteData()
{
    ZUVWebProfile::sharedInstance()->removeAllWebsiteData();
}
