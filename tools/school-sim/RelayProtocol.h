#pragma once

#include <QJsonObject>
#include <QString>

// Wire vocabulary of the relay: operation names, error codes and the reply frames.
// PROTOCOL.md is the reference for clients; keep the two in step.
namespace RelayProtocol {

// Largest text frame the relay reads and answers; longer ones get ErrorTooLarge.
inline constexpr qsizetype MaxFrameChars = 64 * 1024;
// Above this the WebSocket layer itself closes the connection, so no client can make the relay buffer without bound.
inline constexpr quint64 HardMessageLimitBytes = 1024 * 1024;

enum ErrorCode {
    ErrorBadFrame = 400, // not a JSON object, or a binary frame
    ErrorLoginRefused = 401, // the token does not let the account in
    ErrorControlRefused = 403, // a control operation from a peer that is not on loopback
    ErrorNotMember = 404, // text to a room or channel the sender has not entered
    ErrorUnknownOperation = 405,
    ErrorWrongState = 409, // not logged in, already logged in, or an operation of the other service
    ErrorPeerOffline = 410, // peer text to an account with no session of that service
    ErrorTooLarge = 413,
    ErrorMissingField = 422,
};

enum LogoutCode {
    LogoutOwnRequest = 101,
    LogoutConnectionLost = 102,
    LogoutBanned = 103,
};

enum KickReason {
    KickByControl = 1,
};

QJsonObject okFrame(const QJsonValue &seq);
QJsonObject errorFrame(const QJsonValue &seq, int code, const QString &message);

} // namespace RelayProtocol
