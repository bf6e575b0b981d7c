/*
 * Gives the one process-wide room holder, built on first use.
 */
#include "live/ZUVRoomManager.h"

ZUVRoomManager &ZUVRoomManager::shareManager()
{
    static ZUVRoomManager manager;
    return manager;
}
