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
// Masks the keys at any depth of the object.
QJsonObject masked(QJsonObject object, const QSet<QString> &keys);

} // namespace ZUVLogMasking
