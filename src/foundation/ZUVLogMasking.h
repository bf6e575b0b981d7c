#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

// Log and console lines never carry a secret: the values under these keys are masked.
namespace ZUVLogMasking {

inline const QString kMask = QStringLiteral("******");

// Keys of request parameters that hold secrets.
const QSet<QString> &requestSecretKeys();
// Keys of answer fields that hold secrets (the session token, the room's keys).
const QSet<QString> &answerSecretKeys();

QVariantMap masked(QVariantMap parameters, const QSet<QString> &keys);

// The object as indented JSON text (the layout of QJsonDocument::Indented) with the values under
// `keys` masked at any depth. A text longer than `maxChars` is cut like a long log line. Reads
// the object without changing it, in time linear in its size whatever its shape.
QString maskedText(const QJsonObject &object, const QSet<QString> &keys, qsizetype maxChars);

} // namespace ZUVLogMasking
