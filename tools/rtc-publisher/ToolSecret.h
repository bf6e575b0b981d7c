#pragma once

#include <QString>

#include <optional>

// A secret given to a tool (a password, a channel key), never on its command line, where every
// user of the machine can read it: from a file (`path`, when not empty; surrounding white space
// ignored), else from the environment variable `variable`. Nothing when neither holds one; an
// unreadable file is an error (in `error`), not a fallback.
std::optional<QString> readToolSecret(const QString &path, const char *variable, QString *error);
