#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>

// Waits at least `duration` (Qt's default coarse timers may fire a little early, and the
// waits of the screens are minimums), or until `owner` is destroyed, whichever comes first.
// `co_await` gives true when the time ran out, false when the owner went first (or was gone).
//
// A loop of a screen waits on its screen this way: when the window closes, the timer would
// never fire again, and a coroutine suspended on it would hold its frame forever. Ending the
// wait inside the owner's destruction lets the coroutine see that and return.
class OwnedWait
{
public:
    OwnedWait(std::chrono::milliseconds duration, const QObject *owner) : m_duration(duration), m_owner(owner) {}

    bool await_ready() const noexcept { return !m_owner; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Made here, not before: the awaiter is moved into the coroutine's frame first.
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(true);
        QTimer *timer = m_timer.get();
        m_onTimeout = QObject::connect(timer, &QTimer::timeout, timer, [this, waiting] { end(waiting, true); });
        m_onDestroyed =
            QObject::connect(m_owner.data(), &QObject::destroyed, timer, [this, waiting] { end(waiting, false); });
        m_timer->start(m_duration);
    }
    bool await_resume() const noexcept { return m_elapsed; }

private:
    void end(std::coroutine_handle<> waiting, bool elapsed)
    {
        QObject::disconnect(m_onTimeout);
        QObject::disconnect(m_onDestroyed);
        m_timer->stop();
        m_elapsed = elapsed;
        // The coroutine may run to its end and free this awaiter: nothing of `this` after.
        waiting.resume();
    }

    std::chrono::milliseconds m_duration;
    QPointer<const QObject> m_owner;
    std::unique_ptr<QTimer> m_timer;
    QMetaObject::Connection m_onTimeout;
    QMetaObject::Connection m_onDestroyed;
    bool m_elapsed = false;
};
