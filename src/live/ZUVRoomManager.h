#pragma once

#include "live/ZUVRoomModel.h"

#include <memory>

// Holds the description of the room last joined.
class ZUVRoomManager
{
public:
    static ZUVRoomManager &shareManager();

    ZUVRoomManager(const ZUVRoomManager &) = delete;
    ZUVRoomManager &operator=(const ZUVRoomManager &) = delete;

    // Keeps `room` as the current one, replacing the previous.
    void updateDMSKeys(std::shared_ptr<ZUVRoomModel> room) { m_room = std::move(room); }
    std::shared_ptr<ZUVRoomModel> room() const { return m_room; }
    void setRoom(std::shared_ptr<ZUVRoomModel> room) { m_room = std::move(room); }

private:
    ZUVRoomManager() = default;

    std::shared_ptr<ZUVRoomModel> m_room;
};
