#pragma once

#include "platform/signaling/ZUVSignalingClient.h"

#include <QMutex>
#include <QMutexLocker>

// The callbacks of one signaling client: set from any thread, read on the worker thread.
// Each read returns a copy, so a callback runs without the lock held and may replace callbacks.
class ZUVSignalingCallbacks
{
public:
    template<typename Member, typename Callback>
    void set(Member member, Callback callback)
    {
        QMutexLocker locker(&m_mutex);
        m_set.*member = std::move(callback);
    }

    template<typename Member>
    auto get(Member member) const
    {
        QMutexLocker locker(&m_mutex);
        return m_set.*member;
    }

    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_set = {};
    }

    struct Set
    {
        ZUVSignalingClient::LoginSuccessCallback loginSuccess;
        ZUVSignalingClient::LoginFailedCallback loginFailed;
        ZUVSignalingClient::LogoutCallback logout;
        ZUVSignalingClient::ChannelMessageCallback channelMessage;
        ZUVSignalingClient::PeerMessageCallback peerMessage;
        ZUVSignalingClient::SendSuccessCallback sendSuccess;
        ZUVSignalingClient::SendErrorCallback sendError;
    };

private:
    mutable QMutex m_mutex;
    Set m_set;
};
