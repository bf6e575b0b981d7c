/*
 * Returns the secret from the file when a path is given, else from the environment. Only an
 * unopenable file sets error.
 */
#include "ToolSecret.h"

#include <QFile>

std::optional<QString> readToolSecret(const QString &path, const char *variable, QString *error)
{
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll().trimmed());
    }
    // A variable that is set but empty yields an empty string, not nothing.
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    return std::nullopt;
}
