/*
 * Measures time from the clock's construction and hands delayed callbacks to Qt timers bound to
 * m_context.
 */
#include "system_clock.h"

#include <QTimer>

namespace siterun {

SystemClock::SystemClock()
{
    m_elapsed.start();
}

Ms SystemClock::now() const
{
    return Ms(m_elapsed.elapsed());
}

void SystemClock::after(Ms delay, std::function<void()> fn)
{
    QTimer::singleShot(delay, Qt::PreciseTimer, &m_context, std::move(fn));
}

} // namespace siterun
