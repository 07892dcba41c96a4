#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

// While it lives, the longest gap between two runs of a 1 ms timer on this thread: how long
// the event loop was kept from turning. Two measures of each gap: wall time, what a user
// sees; and this thread's own processor time, how long it was busy with work of its own,
// which other programs on a loaded machine do not lengthen.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 work = threadCpuNs();
            m_longestWall = std::max(m_longestWall, m_wall.nsecsElapsed());
            m_longestWork = std::max(m_longestWork, work - m_lastWork);
            m_wall.restart();
            m_lastWork = work;
        });
        m_wall.start();
        m_lastWork = threadCpuNs();
        m_timer.start();
    }
    double longestWallMs() const { return double(std::max(m_longestWall, m_wall.nsecsElapsed())) / 1e6; }
    double longestWorkMs() const { return double(std::max(m_longestWork, threadCpuNs() - m_lastWork)) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_wall;
    qint64 m_lastWork = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestWork = 0;
};
