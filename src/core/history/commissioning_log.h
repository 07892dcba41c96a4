#pragma once

#include "commissioning.h"

#include <condition_variable>
#include <mutex>

namespace commissioning {

// The record of a running tool: the box and the index, opened and read on the store's worker
// as soon as it is made, so that neither the window nor a write waits for a long record.
// Nothing here ever stops a monitor from being configured: when the box cannot be opened the
// record is off, and that is printed.
class Log
{
public:
    explicit Log(BoxStore &store);
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // False until the index is read, and for good when the box could not be opened.
    bool ready() const;
    // Waits for the index (at most `waitMs`); false when the record is off.
    bool waitReady(int waitMs = 2000) const;
    // Writes the record and indexes it; throws Failure when it cannot be written (or, Synced,
    // put on the disk: it is then neither written nor indexed).
    void record(const Record &record, Durability durability = Durability::Buffered);
    bool has(const QString &udid) const;
    // The monitor's last record; none when it has none or the record is off. Throws Failure
    // when the record is there but cannot be read.
    std::optional<Record> latest(const QString &udid) const;
    size_t size() const;
    std::vector<Clash> clashes(const QString &udid, const QString &ignored, const QString &project,
                               const SiteValues &values) const;
    BoxStore &store() { return m_store; }

private:
    enum class State { Loading, Ready, Off };
    BoxStore &m_store;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_loaded;
    State m_state = State::Loading;
    Index m_index;
};

} // namespace commissioning
