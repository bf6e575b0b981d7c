#include "platform/web/ZUVWebGraphics.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the application-wide share context (exported by Qt GUI, and what Qt WebEngine
// itself calls): only a context that already is the shared one keeps the web engine from making
// its own at start-up.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

// Marks the stand-in that holds the place of the shared context until the real one is made, and
// both it and the real one as ours to delete.
constexpr char kStandInProperty[] = "zuvDeferredShareContext";
constexpr char kOwnedProperty[] = "zuvOwnedShareContext";

QOpenGLContext *standIn()
{
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    return shared && shared->property(kStandInProperty).toBool() ? shared : nullptr;
}

// After the web engine has gone: its own clean-up is registered later and so runs earlier.
void releaseSharedContext()
{
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->property(kOwnedProperty).toBool())
        return;
    qt_gl_set_global_share_context(nullptr);
    delete shared;
}

} // namespace

namespace ZUVWebGraphics {

void deferSharedContext()
{
    if (QCoreApplication::instance() || QOpenGLContext::globalShareContext())
        return; // too late, or someone else's context already
    // Never created: a stand-in that nothing draws with. Deleted when the real one replaces it.
    auto *placeholder = new QOpenGLContext;
    placeholder->setProperty(kStandInProperty, true);
    placeholder->setProperty(kOwnedProperty, true);
    qt_gl_set_global_share_context(placeholder);
    qAddPostRoutine(releaseSharedContext);
    // Set now, while it may be: the windows that draw with OpenGL (the web views' among them) share
    // with the shared context. Nothing draws with OpenGL before the real one is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void ensureSharedContext()
{
    QOpenGLContext *placeholder = standIn();
    if (!placeholder)
        return;
    auto *context = new QOpenGLContext;
    context->setProperty(kOwnedProperty, true);
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Where no context can be made the web engine draws without OpenGL, as it does when its own
    // attempt at start-up fails.
    context->create();
    qt_gl_set_global_share_context(context);
    delete placeholder;
}

bool isSharedContextDeferred()
{
    return standIn() != nullptr;
}

} // namespace ZUVWebGraphics
