#pragma once

#include <QtGlobal>

// How much one session may send in each second: up to the message and byte bounds its frames
// are taken; past them they are refused; a sender whose refused frames pass the bounds once more,
// counted over the seconds in which it kept being refused, is to be closed (a relay slowed down
// by the flood itself must not spare the flooder). So one sender's burst costs the others at most
// the bounds' worth of delivery, and never their connections.
class RelaySendBudget
{
public:
    enum class Verdict { Take, Refuse, Close };

    RelaySendBudget(int messagesPerSecond, qint64 bytesPerSecond);

    // Accounts one frame of `bytes` arriving at `nowMs` (any steady clock in milliseconds).
    Verdict spend(qint64 bytes, qint64 nowMs);

private:
    struct Count
    {
        int messages = 0;
        qint64 bytes = 0;
    };
    bool within(const Count &count) const;

    int m_messagesPerSecond;
    qint64 m_bytesPerSecond;
    qint64 m_windowStartMs = -1;
    Count m_taken;
    Count m_refused; // since the last second without a refusal
    bool m_refusedThisWindow = false;
};
