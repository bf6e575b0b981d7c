#include "foundation/ZUVWrite.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral(ZUV_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUV_APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral(ZUV_APP_NAME));
    // The day's log file is fixed before anything can write to it.
    ZUVWrite::setupFilePath();
    QApplication app(argc, argv);
    return app.exec();
}
