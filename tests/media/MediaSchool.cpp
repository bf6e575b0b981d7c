/*
 * Builds the school server that media tests share and signs participants into its lessons. `start`
 * copies the default school's first lesson under each given lesson id, writes the result to
 * `school.json` in `dataDir`, and launches the server on that file. `joinRoom` first signs in,
 * then uses the returned token to request the lesson's media grant. `Grant`'s accessors pull their
 * fields out of the JSON held in `channelKey`.
 */
#include "MediaSchool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace MediaSchool {

namespace {

QString keyPart(const QString &channelKey, const char *part)
{
    // Invalid JSON, a non-object document or a missing field each yield an empty string.
    return QJsonDocument::fromJson(channelKey.toUtf8()).object().value(QLatin1String(part)).toString();
}

} // namespace

QString Grant::apiToken() const
{
    return keyPart(channelKey, "token");
}

QString Grant::roomToken() const
{
    return keyPart(channelKey, "room_token");
}

std::unique_ptr<SchoolSimProcess> start(const QStringList &lessonIds, const QTemporaryDir &dataDir)
{
    QFile defaults(QStringLiteral(ZUV_SCHOOL_SIM_DIR "/data/default.json"));
    if (!defaults.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonObject data = QJsonDocument::fromJson(defaults.readAll()).object();
    // Only the first default lesson is kept as the template; every other default lesson is
    // replaced.
    const QJsonObject lesson = data.value(QLatin1String("lessons")).toArray().first().toObject();
    QJsonArray lessons;
    for (const QString &id : lessonIds) {
        QJsonObject copy = lesson;
        copy.insert(QStringLiteral("lessonId"), id);
        lessons.append(copy);
    }
    data.insert(QStringLiteral("lessons"), lessons);
    QFile file(dataDir.filePath(QStringLiteral("school.json")));
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(QJsonDocument(data).toJson());
    // Closing flushes the file before the server reads it.
    file.close();
    auto sim = std::make_unique<SchoolSimProcess>();
    if (!sim->start({QStringLiteral("--data"), file.fileName()}))
        return nullptr;
    return sim;
}

Grant joinRoom(
    SchoolSimProcess &sim, const char *account, const char *password, const char *userk, const char *lessonId)
{
    SchoolSimProcess::Answer signIn = sim.post(QStringLiteral("user/userLogin"), [&] {
        auto parameters = SchoolSimProcess::fixedParameters();
        parameters.insert(QStringLiteral("loginName"), QLatin1String(account));
        // The password travels base64-encoded, e.g. "123456" becomes "MTIzNDU2".
        parameters.insert(QStringLiteral("passWord"), QString::fromLatin1(QByteArray(password).toBase64()));
        return parameters;
    }());
    // A failed sign-in leaves the token empty, and the getToken request still goes out.
    auto parameters = SchoolSimProcess::fixedParameters(
        signIn.envelope().value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString());
    parameters.insert(QStringLiteral("lessonId"), QLatin1String(lessonId));
    parameters.insert(QStringLiteral("uid"), QLatin1String(userk));
    const QJsonObject envelope = sim.post(QStringLiteral("QJ/getToken"), parameters).envelope();
    // A non-1 state is a non-fatal failure, so a Grant is still returned.
    EXPECT_EQ(envelope.value(QLatin1String("state")).toInteger(), 1) << account << " in lesson " << lessonId;
    const QJsonObject data = envelope.value(QLatin1String("data")).toObject();
    // A uid that is not a number becomes 0.
    return {data.value(QLatin1String("channel_name")).toString(), data.value(QLatin1String("channel_key")).toString(),
        data.value(QLatin1String("uid")).toString().toULongLong()};
}

} // namespace MediaSchool
