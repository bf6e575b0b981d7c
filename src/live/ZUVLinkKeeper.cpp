/*
 * Runs a three-state machine, Up, Waiting and Trying. A lost link, or a failed first attempt,
 * schedules the next try with a delay taken from Timing. The retry timer then starts it, and
 * attemptFinished either schedules again or returns to Up. A separate one-shot timer raises the
 * notice when the link stays down long enough. A return to Up, or stop(), clears it.
 * m_firstAttempt marks a link that was never up.
 */
#include "live/ZUVLinkKeeper.h"

#include "foundation/ZUVWrite.h"

#include <utility>

ZUVLinkKeeper::ZUVLinkKeeper(const QString &name, Attempt attempt, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_attempt(std::move(attempt))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ZUVLinkKeeper::startAttempt);
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { setNoticeShown(true); });
}

void ZUVLinkKeeper::connecting()
{
    // Only from Up; a call while already trying changes nothing.
    if (m_state != State::Up)
        return;
    m_state = State::Trying;
    m_firstAttempt = true;
    m_attempts = 0;
    m_noticeTimer.start(m_timing.noticeAfterMs);
}

void ZUVLinkKeeper::linkLost()
{
    // Passes while Up, or during the first attempt even though the state is then Trying; other
    // repeats are ignored.
    if (m_state != State::Up && !m_firstAttempt)
        return;
    const bool missingSinceStart = std::exchange(m_firstAttempt, false);
    ZUVWrite::writeLog(QStringLiteral("%1: connection to the relay lost").arg(m_name));
    m_attempts = 0;
    // After connecting() the notice timer already runs from the first attempt, so it keeps that
    // start.
    if (!missingSinceStart)
        m_noticeTimer.start(m_timing.noticeAfterMs);
    scheduleAttempt();
}

void ZUVLinkKeeper::attemptFinished(bool restored)
{
    if (m_state != State::Trying)
        return;
    if (!restored) {
        // A failed first attempt goes through linkLost, so it is logged as a loss and the count
        // restarts at zero.
        if (m_firstAttempt)
            linkLost();
        else
            scheduleAttempt();
        return;
    }
    m_state = State::Up;
    m_noticeTimer.stop();
    // A link made at the first attempt was never lost.
    if (!std::exchange(m_firstAttempt, false))
        ZUVWrite::writeLog(QStringLiteral("%1: connection to the relay restored").arg(m_name));
    setNoticeShown(false);
}

void ZUVLinkKeeper::stop()
{
    m_state = State::Up;
    m_firstAttempt = false;
    m_retryTimer.stop();
    m_noticeTimer.stop();
    setNoticeShown(false);
}

void ZUVLinkKeeper::scheduleAttempt()
{
    m_state = State::Waiting;
    const QList<int> &delays = m_timing.delaysMs;
    // With the defaults, attempts 0, 1 and 2 wait 500, 1000 and 2000 ms, and every later one waits
    // 4000 ms. An empty list retries at once.
    const int delay = delays.isEmpty() ? 0 : delays.at(std::min<qsizetype>(m_attempts, delays.size() - 1));
    ++m_attempts;
    m_retryTimer.start(delay);
}

void ZUVLinkKeeper::startAttempt()
{
    // Only a pending wait leads to an attempt, so only one runs at a time.
    if (m_state != State::Waiting)
        return;
    m_state = State::Trying;
    if (m_attempt)
        m_attempt();
}

void ZUVLinkKeeper::setNoticeShown(bool shown)
{
    // Emits only on a real change, so repeated calls send no duplicate signals.
    if (m_noticeShown == shown)
        return;
    m_noticeShown = shown;
    emit noticeChanged(shown);
}
