/*
 * Fixed one-second windows cap the units taken, and a window restarts at the first check after it
 * ends; refusal warnings go through a cap of one line per second.
 */
#include "platform/web/ZUVRateLimit.h"

#include <QDebug>

namespace {
constexpr qint64 kWindowMs = 1000;
}

ZUVRateLimit::ZUVRateLimit(qint64 perSecond)
    : m_perSecond(perSecond)
{ }

bool ZUVRateLimit::fits(qint64 amount)
{
    if (!m_window.isValid() || m_window.elapsed() >= kWindowMs) {
        m_window.start();
        m_taken = 0;
    }
    return m_taken + amount <= m_perSecond;
}

bool ZUVRateLimit::tryTake(qint64 amount)
{
    if (!fits(amount))
        return false;
    m_taken += amount;
    return true;
}

void ZUVRefusalLog::refused(const LineMaker &line)
{
    ++m_unwritten;
    if (!m_lines.tryTake())
        return;
    // The count includes this refusal, so the very first refusal writes a line that reports 1.
    qWarning().noquote() << line(m_unwritten);
    m_unwritten = 0;
}
