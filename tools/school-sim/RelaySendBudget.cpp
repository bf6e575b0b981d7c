/*
 * Meters one session's frames in one-second windows, each opened by the first frame after the
 * previous window ended. spend() takes a frame while the window's message and byte counts stay
 * within both bounds. Otherwise it counts the frame as refused and answers Close once refusals
 * also pass the bounds.
 */
#include "RelaySendBudget.h"

namespace {

constexpr qint64 kWindowMs = 1000;

} // namespace

RelaySendBudget::RelaySendBudget(int messagesPerSecond, qint64 bytesPerSecond)
    : m_messagesPerSecond(messagesPerSecond)
    , m_bytesPerSecond(bytesPerSecond)
{ }

bool RelaySendBudget::within(const Count &count) const
{
    return count.messages <= m_messagesPerSecond && count.bytes <= m_bytesPerSecond;
}

RelaySendBudget::Verdict RelaySendBudget::spend(qint64 bytes, qint64 nowMs)
{
    if (m_windowStartMs < 0 || nowMs - m_windowStartMs >= kWindowMs) {
        // Refusals add up only over seconds that follow one another.
        const bool keptOn = m_refusedThisWindow && nowMs - m_windowStartMs < 2 * kWindowMs;
        m_windowStartMs = nowMs;
        m_taken = {};
        if (!keptOn)
            m_refused = {};
        m_refusedThisWindow = false;
    }
    const Count taken {m_taken.messages + 1, m_taken.bytes + bytes};
    if (within(taken)) {
        m_taken = taken;
        return Verdict::Take;
    }
    m_refused = {m_refused.messages + 1, m_refused.bytes + bytes};
    m_refusedThisWindow = true;
    // With 10 messages a second allowed, frames 11 to 20 in one window get Refuse and frame 21
    // gets Close.
    return within(m_refused) ? Verdict::Refuse : Verdict::Close;
}
