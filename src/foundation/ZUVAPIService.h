#pragma once

#include "foundation/ZUVUserModel.h"
#include "foundation/ZUVVersionModel.h"

#include <QString>

#include <functional>
#include <memory>

class ZUVRoomModel;

// The school's HTTP API operations. Each reports through its completion: a success flag and,
// where there is one, the result model (none after a transport failure).
class ZUVAPIService
{
public:
    using LoginBlock = std::function<void(bool success, std::shared_ptr<ZUVUserModel> user)>;
    using VersionBlock = std::function<void(bool success, std::shared_ptr<ZUVVersionModel> version)>;
    using RoomBlock = std::function<void(bool success, std::shared_ptr<ZUVRoomModel> room)>;
    using ResultBlock = std::function<void(bool success)>;

    ZUVAPIService() = delete;

    // The base address every path is appended to: the environment variable ZUV_API_BASE_URL
    // when set, else the built-in one. Always ends in a slash.
    static QString baseUrl();

    // A password sign-in, or with `autoLogin` a sign-in with the stored token. On success the
    // user is stored before the completion runs.
    static void login(const QString &account, const QString &password, bool autoLogin, LoginBlock block);
    // Succeeds on every server answer and on a time-out.
    static void logoutBlock(ResultBlock block);
    static void versionUpdateBlock(VersionBlock block);
    // On success the room is handed to the room holder before the completion runs.
    static void joinRoom(const QString &lessonId, RoomBlock block);
    // Reports a passed device test; the completion is optional.
    static void deviceTestblock(ResultBlock block = {});
    // Reports a closed chat room with the given session token (the stored one may be gone by
    // then); the outcome is only logged.
    static void exitChatRoom(const QString &roomid, const QString &creater, const QString &token);
};
