#pragma once

#include <QJsonObject>
#include <QString>

// Wire vocabulary of the relay: operation names, error codes and the reply frames.
// PROTOCOL.md is the reference for clients; keep the two in step.
namespace RelayProtocol {

// Largest text frame the relay reads and answers; longer ones get ErrorTooLarge.
inline constexpr qsizetype MaxFrameChars = 64 * 1024;
// Above this the WebSocket layer itself closes the connection, so no client can make the relay
// buffer without bound. Every frame of MaxFrameChars characters fits (at most 3 bytes of UTF-8 a
// character), so each still gets its ErrorTooLarge answer.
inline constexpr quint64 HardMessageLimitBytes = 256 * 1024;
// Bytes the relay keeps queued for one connection that does not read; past it the connection is
// closed (CloseReasonSendQueueFull). Many frames of the largest size fit, so only a stalled reader
// reaches it.
inline constexpr qint64 MaxQueuedBytes = 1024 * 1024;
// Refused log-ins one connection may try; the last refusal closes it (CloseReasonLoginsRefused).
inline constexpr int MaxRefusedLogins = 3;
// Client text quoted back in an error message is cut to this many characters.
inline constexpr qsizetype MaxQuotedChars = 64;
// How long a closed connection may take to read its close frame before it is dropped.
inline constexpr int CloseGraceMs = 10000;
// What one session may send each second (RelaySendBudget): frames beyond are refused with
// ErrorSendingTooFast, and as many again close the connection (CloseReasonSendingTooFast).
// Control requests with the control token are not counted. A client's two class pages together
// relay at most 100 messages and 768 KiB a second, which these leave room for.
inline constexpr int MaxMessagesPerSecond = 120;
inline constexpr qint64 MaxBytesPerSecond = 1024 * 1024;
// Connections the relay holds at once, from one address and in all; more are closed at once
// (CloseReasonTooManyConnections). Each may hold up to HardMessageLimitBytes of an unfinished
// frame, so these bound the relay's memory.
inline constexpr int MaxConnectionsPerAddress = 32;
inline constexpr int MaxConnections = 128;
// A frame (or a message of several frames) that stays unfinished this long closes its connection
// (CloseReasonUnfinishedFrame).
inline constexpr int UnfinishedFrameMs = 10000;

// The relay closes a connection that breaks these limits with the standard code 1008 (policy
// violated; Qt's close-code type holds no private-range codes) and one of these reasons.
inline const QString CloseReasonSendQueueFull = QStringLiteral("send queue full");
inline const QString CloseReasonLoginsRefused = QStringLiteral("too many refused log-ins");
inline const QString CloseReasonSendingTooFast = QStringLiteral("sending too fast");
inline const QString CloseReasonTooManyConnections = QStringLiteral("too many connections");
inline const QString CloseReasonUnfinishedFrame = QStringLiteral("frame left unfinished");

enum ErrorCode {
    ErrorBadFrame = 400, // not a JSON object, or a binary frame
    ErrorLoginRefused = 401, // the token does not let the account in
    ErrorControlRefused = 403, // a control operation without the control token, or not from loopback
    ErrorNotAllowed = 403, // a chat room or channel of a lesson the account does not belong to
    ErrorNotMember = 404, // text to a room or channel the sender has not entered
    ErrorUnknownOperation = 405,
    ErrorWrongState = 409, // not logged in, already logged in, or an operation of the other service
    ErrorPeerOffline = 410, // peer text to an account with no session of that service
    ErrorTooLarge = 413,
    ErrorMissingField = 422,
    ErrorSendingTooFast = 429, // over the session's sending bounds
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
// Client text as an error message may quote it: at most MaxQuotedChars characters.
QString quoted(const QString &clientText);

} // namespace RelayProtocol
