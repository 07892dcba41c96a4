#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

// The one thread that owns a store's files. Jobs run one at a time in the order they were
// handed in, so reads and writes keep their call order whichever thread asks; a caller that
// waits for its job (run) sees every earlier write. Long jobs (loading a long history, an
// export, a batch of deletions) run here so that the user-interface thread never waits on
// the disk, and they look at stopping() to end early when the store closes.
class StoreWorker
{
public:
    StoreWorker();
    ~StoreWorker(); // finishes the queued jobs, then ends the thread
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    void post(std::function<void()> job);
    bool onWorker() const { return std::this_thread::get_id() == m_thread.get_id(); }
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    // Ends the thread after the jobs already queued; later posts are dropped.
    void stop();

    // Runs `fn` on the worker and waits for its result (or its failure, rethrown here).
    // On the worker itself it runs at once.
    template <typename F> auto run(F &&fn) -> std::invoke_result_t<F &>
    {
        using T = std::invoke_result_t<F &>;
        if (onWorker() || !m_thread.joinable())
            return fn();
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
        post([&] {
            try {
                if constexpr (std::is_void_v<T>)
                    fn();
                else
                    result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*result);
    }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_closed = false;
    std::atomic_bool m_stopping{false};
    std::thread m_thread;
};
