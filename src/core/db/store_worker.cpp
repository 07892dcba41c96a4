/*
 * Passes jobs from the calling threads to a single loop through a queue under one mutex. Stopping
 * closes the queue first, then joins the thread once the loop has emptied it.
 */
#include "store_worker.h"

StoreWorker::StoreWorker() : m_thread([this] { loop(); }) {}

StoreWorker::~StoreWorker()
{
    stop();
}

void StoreWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void StoreWorker::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StoreWorker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closed || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The lock is released by now, so a job may post another one.
        job();
    }
}
