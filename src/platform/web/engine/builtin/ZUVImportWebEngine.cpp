// Built into the program that compiles this file: ZUVWebEngineModule finds the engine here and
// loads no module.
#include <QtPlugin>

Q_IMPORT_PLUGIN(ZUVQtWebEnginePlugin)
