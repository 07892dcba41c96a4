#pragma once

#include "site_run.h"

#include <QElapsedTimer>
#include <QObject>

namespace siterun {

// The run's time on this thread's event loop: a monotonic clock and single-shot timers. A
// timer that has not fired when the clock is destroyed never fires.
class SystemClock : public Clock
{
public:
    SystemClock();
    Ms now() const override;
    void after(Ms delay, std::function<void()> fn) override;

private:
    QElapsedTimer m_elapsed;
    QObject m_context; // the timers' receiver: they go with it
};

} // namespace siterun
