#pragma once

#include <QString>

class ZUVWebEngineBackend;

// Where the client's web engine comes from. Qt WebEngine is most of what a start of the client
// loads (some forty libraries), and the sign-in window needs none of it: the engine lives in a
// module of its own beside the program, loaded once the first window has been painted or when the
// first web view asks for it. A program that has the engine built in (Q_IMPORT_PLUGIN) uses that.
// GUI thread only.
class ZUVWebEngineModule
{
public:
    // The engine, loaded on the first call; null when it cannot be loaded (error() says why).
    static ZUVWebEngineBackend *backend();
    // The engine if it has been loaded, without loading it.
    static ZUVWebEngineBackend *loadedBackend();
    static QString error();

private:
    ZUVWebEngineModule() = delete;
};
