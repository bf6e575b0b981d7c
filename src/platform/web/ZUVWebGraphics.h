#pragma once

// The OpenGL context that Qt WebEngine shares with the application's windows to draw pages.
//
// Qt WebEngine makes it while the application object is constructed, which loads the OpenGL
// driver before the first window can show: on a desktop without a GPU that is the larger part of
// the client's start. The client holds it back and makes it once its first window has been
// painted, or when the first web profile is made, whichever comes first. Pages then draw with
// OpenGL exactly as they would have (and without it, where no context can be made, as before).
namespace ZUVWebGraphics {

// Called before the application object exists: the web engine then leaves the context to
// ensureSharedContext().
void deferSharedContext();

// Makes the held-back context now; nothing when it is made already or was never held back.
// GUI thread only.
void ensureSharedContext();

// True while the context is held back and not yet made.
bool isSharedContextDeferred();

} // namespace ZUVWebGraphics
