#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Value types exchanged with the instant-messaging client.

struct ZUVIMError
{
    // The code of a log-in the server refused: the token or the account is no longer valid.
    static constexpr int LoginRefused = 401;

    int code = 0;
    QString message;

    // The error's details as one console-friendly text.
    QString userInfo() const { return QStringLiteral("code %1: %2").arg(code).arg(message); }
};

// Called once per operation: no value on success.
using ZUVIMCompletion = std::function<void(const std::optional<ZUVIMError> &error)>;

enum class ZUVIMSessionType { P2P = 1, Chatroom = 2 };

// A conversation: a person (by account) or a chat room (by room id).
struct ZUVIMSession
{
    QString sessionId;
    int sessionType = int(ZUVIMSessionType::P2P);
};

struct ZUVIMMessage
{
    QString text;
    // Account of the sender; empty on messages of our own.
    QString from;
    ZUVIMSession session;
};

struct ZUVIMChatroomEnterRequest
{
    QString roomId;
};

struct ZUVIMChatroomBeKickedResult
{
    QString roomId;
    int reason = 0;
};

struct ZUVIMRegisterOption
{
    QString appKey;
};

struct ZUVIMServerSetting
{
    bool httpsEnabled = false;
};

struct ZUVIMConfiguration
{
    bool secureInfoTransfer = false;
    bool secureMessageTransfer = false;
    QString dataFolder;
};
