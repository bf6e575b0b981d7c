/*
 * Declares a GMock mock of the chat client for tests of code that drives it. Each override only
 * records its call and returns, so tests set expectations or actions on the calls they care about.
 * Nothing here calls a completion or a listener by itself; a test that needs a login or room
 * answer must supply an action that invokes the completion it receives.
 */
#pragma once

#include "platform/im/ZUVIMClient.h"

#include <gmock/gmock.h>

// A GMock stand-in for the chat client, for tests of what drives it.
class MockIMClient : public ZUVIMClient
{
public:
    MOCK_METHOD(void, registerWithOption, (const ZUVIMRegisterOption &option), (override));
    MOCK_METHOD(void, setServerSetting, (const ZUVIMServerSetting &setting), (override));
    MOCK_METHOD(void, setConfiguration, (const ZUVIMConfiguration &configuration), (override));
    // With no action set, the completion is dropped and never runs, so code waiting on it stays
    // waiting.
    MOCK_METHOD(void, login, (const QString &account, const QString &token, ZUVIMCompletion completion), (override));
    MOCK_METHOD(void, logout, (ZUVIMCompletion completion), (override));
    MOCK_METHOD(
        void, enterChatroom, (const ZUVIMChatroomEnterRequest &request, ZUVIMCompletion completion), (override));
    MOCK_METHOD(void, exitChatroom, (const QString &roomId, ZUVIMCompletion completion), (override));
    MOCK_METHOD(void, sendMessage,
        (const ZUVIMMessage &message, const ZUVIMSession &session, ZUVIMCompletion completion), (override));
    // Only the pointer is seen; the mock keeps no listener list, so a test that raises events must
    // hold the listener itself.
    MOCK_METHOD(void, addChatroomListener, (ZUVIMChatroomListener * listener), (override));
    MOCK_METHOD(void, removeChatroomListener, (ZUVIMChatroomListener * listener), (override));
    MOCK_METHOD(void, addChatListener, (ZUVIMChatListener * listener), (override));
    MOCK_METHOD(void, removeChatListener, (ZUVIMChatListener * listener), (override));
    MOCK_METHOD(void, addLoginListener, (ZUVIMLoginListener * listener), (override));
    MOCK_METHOD(void, removeLoginListener, (ZUVIMLoginListener * listener), (override));
};
