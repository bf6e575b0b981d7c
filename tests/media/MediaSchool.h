#pragma once

#include "support/SchoolSimProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The school server of a media test. Media tests run side by side on one SFU, so each uses lessons
// (rooms) of its own: the default school's first lesson copied under the test's lesson ids.
namespace MediaSchool {

// What join room hands a participant for the lesson's media.
struct Grant
{
    QString channelName; // the room number
    QString channelKey; // {"token", "room_token"}
    quint64 uid = 0;

    QString apiToken() const;
    QString roomToken() const;
};

// Writes the school into `dataDir` and starts the school server on it (the SFU's address and
// secret come from the environment); null when it does not start.
std::unique_ptr<SchoolSimProcess> start(const QStringList &lessonIds, const QTemporaryDir &dataDir);

// Signs `account` in and joins `lessonId`'s room the way the client does.
Grant joinRoom(
    SchoolSimProcess &sim, const char *account, const char *password, const char *userk, const char *lessonId);

} // namespace MediaSchool
