/*
 * Declares a GMock mock of the signaling client that can also hold on to the callbacks the code
 * under test installs. After captureCallbacks(), each setOn… setter stores its argument in one
 * mutex-guarded Callbacks record. The test reads a copy with callbacks() and calls the entries
 * itself, from its own worker thread, to play the server's side. captureCallbacks() has to come
 * before the code under test calls the setters, or those callbacks are dropped.
 */
#pragma once

#include "platform/signaling/ZUVSignalingClient.h"

#include <QMutex>
#include <QMutexLocker>

#include <gmock/gmock.h>

// A GMock stand-in for the signaling client. captureCallbacks() makes the setters keep what they
// are given, so a test can play the client's side: call the callbacks from a worker thread of its
// own, as the real client does.
class MockSignalingClient : public ZUVSignalingClient
{
public:
    // Only recorded; login results come from the test calling callbacks().loginSuccess or
    // loginFailed.
    MOCK_METHOD(void, login,
        (const QString &appId, const QString &account, const QString &token, quint32 uid, const QString &deviceId,
            int retryTimeSeconds, int retryCount),
        (override));
    MOCK_METHOD(void, channelJoin, (const QString &channel), (override));
    MOCK_METHOD(
        void, messageChannelSend, (const QString &channel, const QString &text, const QString &messageId), (override));
    MOCK_METHOD(void, messageInstantSend,
        (const QString &account, quint32 uid, const QString &text, const QString &messageId), (override));
    MOCK_METHOD(void, logout, (), (override));
    MOCK_METHOD(void, destroy, (), (override));
    // Without captureCallbacks() the mock has no action, so the callback given here is discarded.
    MOCK_METHOD(void, setOnLoginSuccess, (LoginSuccessCallback callback), (override));
    MOCK_METHOD(void, setOnLoginFailed, (LoginFailedCallback callback), (override));
    MOCK_METHOD(void, setOnLogout, (LogoutCallback callback), (override));
    MOCK_METHOD(void, setOnMessageChannelReceive, (ChannelMessageCallback callback), (override));
    MOCK_METHOD(void, setOnMessageInstantReceive, (PeerMessageCallback callback), (override));
    MOCK_METHOD(void, setOnMessageSendSuccess, (SendSuccessCallback callback), (override));
    MOCK_METHOD(void, setOnMessageSendError, (SendErrorCallback callback), (override));

    // What the client was last given; copies, safe to take from any thread.
    struct Callbacks
    {
        // Each field stays default-constructed until its setter has run after captureCallbacks();
        // a test should check it is set before calling it.
        LoginSuccessCallback loginSuccess;
        LoginFailedCallback loginFailed;
        LogoutCallback logout;
        ChannelMessageCallback channelMessage;
        PeerMessageCallback peerMessage;
        SendSuccessCallback sendSuccess;
        SendErrorCallback sendError;
    };

    // Defaults from ON_CALL apply to every later setter call, but an EXPECT_CALL with its own
    // action overrides them and skips storing.
    void captureCallbacks()
    {
        using ::testing::_;
        // The callback arrives by value and is moved into the record by keep().
        ON_CALL(*this, setOnLoginSuccess(_)).WillByDefault([this](auto c) { keep(&Callbacks::loginSuccess, c); });
        ON_CALL(*this, setOnLoginFailed(_)).WillByDefault([this](auto c) { keep(&Callbacks::loginFailed, c); });
        ON_CALL(*this, setOnLogout(_)).WillByDefault([this](auto c) { keep(&Callbacks::logout, c); });
        ON_CALL(*this, setOnMessageChannelReceive(_)).WillByDefault([this](auto c) {
            keep(&Callbacks::channelMessage, c);
        });
        ON_CALL(*this, setOnMessageInstantReceive(_)).WillByDefault([this](auto c) {
            keep(&Callbacks::peerMessage, c);
        });
        ON_CALL(*this, setOnMessageSendSuccess(_)).WillByDefault([this](auto c) { keep(&Callbacks::sendSuccess, c); });
        ON_CALL(*this, setOnMessageSendError(_)).WillByDefault([this](auto c) { keep(&Callbacks::sendError, c); });
    }

    // The copy is taken under the lock, so the test can call an entry without holding the mutex
    // while another thread replaces the stored one.
    Callbacks callbacks() const
    {
        QMutexLocker locker(&m_mutex);
        return m_callbacks;
    }

private:
    // The member pointer picks which field of the record to replace, so one locked helper serves
    // all seven setters.
    template<typename Member, typename Callback>
    void keep(Member member, Callback callback)
    {
        QMutexLocker locker(&m_mutex);
        m_callbacks.*member = std::move(callback);
    }

    // Mutable so the const callbacks() can lock it.
    mutable QMutex m_mutex;
    Callbacks m_callbacks;
};
