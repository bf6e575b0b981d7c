#include "platform/web/ZUVRateLimit.h"

#include <QDebug>

namespace {
constexpr qint64 kWindowMs = 1000;
}

ZUVRateLimit::ZUVRateLimit(int perSecond)
    : m_perSecond(perSecond)
{ }

bool ZUVRateLimit::tryTake()
{
    if (!m_window.isValid() || m_window.elapsed() >= kWindowMs) {
        m_window.start();
        m_taken = 0;
    }
    if (m_taken >= m_perSecond)
        return false;
    ++m_taken;
    return true;
}

void ZUVRefusalLog::refused(const LineMaker &line)
{
    ++m_unwritten;
    if (!m_lines.tryTake())
        return;
    qWarning().noquote() << line(m_unwritten);
    m_unwritten = 0;
}
