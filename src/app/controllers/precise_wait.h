#pragma once

#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

// Waits at least `duration`. Qt's default (coarse) timers may fire a little early, and the
// waits of the screens are minimums.
inline QCoro::Task<> preciseWait(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}
