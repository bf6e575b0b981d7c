#include "platform/web/engine/ZUVQtWebEnginePlugin.h"

#include "platform/web/engine/ZUVQtWebEngineView.h"
#include "platform/web/engine/ZUVWebProfile.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

// Chromium lowers the priority of the processes that run hidden pages (nice 5 on Linux). A screen's
// hidden pages are live parts of it (the whiteboard behind the course, the coding page), and on a
// busy machine such a page waited tens of seconds for the processor: its load did not end, and it
// answered no call. The engine reads its switches once, when it starts.
void keepHiddenPagesAtTheClientsPriority()
{
    const char *const variable = "QTWEBENGINE_CHROMIUM_FLAGS";
    const QByteArray keepPriority = "--disable-renderer-backgrounding";
    const QByteArray flags = qgetenv(variable);
    if (!flags.split(' ').contains(keepPriority))
        qputenv(variable, flags.isEmpty() ? keepPriority : flags + ' ' + keepPriority);
}

} // namespace

ZUVQtWebEnginePlugin::ZUVQtWebEnginePlugin()
{
    keepHiddenPagesAtTheClientsPriority();
}

std::unique_ptr<ZUVWebEngineView> ZUVQtWebEnginePlugin::createView(
    QWidget *parent, ZUVWebEngineView::Listener *listener)
{
    return std::make_unique<ZUVQtWebEngineView>(parent, listener);
}

void ZUVQtWebEnginePlugin::removeAllWebsiteData()
{
    ZUVWebProfile::sharedInstance()->removeAllWebsiteData();
}
