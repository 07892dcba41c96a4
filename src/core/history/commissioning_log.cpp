/*
 * Keeps an in-memory index in step with the stored records. The constructor posts the opening and
 * reading to the store's worker, and the state moves once from Loading to Ready or Off. One mutex
 * guards the state and the index; methods that need the box wait for the state first.
 */
#include "commissioning_log.h"

#include "util/failure.h"
#include "util/stdout_line.h"

#include <chrono>

namespace commissioning {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

} // namespace

Log::Log(BoxStore &store) : m_store(store)
{
    try {
        store.registerAdapter(std::make_unique<RecordAdapter>());
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        m_state = State::Off;
        return;
    }
    // The job uses this object, which must therefore live until the job has run.
    store.worker().post([this] {
        Index index;
        State state = State::Ready;
        try {
            m_store.openBox(QLatin1String(kBox));
            index = readIndex(m_store, [this] { return m_store.worker().stopping(); });
        } catch (const std::exception &e) {
            // Writes to the monitors go on without the record.
            printLine(QStringLiteral("The commissioning record is off: ") + QString::fromUtf8(e.what()));
            state = State::Off;
        }
        // The index was built in a local, so callers of ready() or size() never wait for the
        // reading.
        std::lock_guard lock(m_mutex);
        m_index = std::move(index);
        m_state = state;
        m_loaded.notify_all();
    });
}

bool Log::ready() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Ready;
}

bool Log::waitReady(int waitMs) const
{
    std::unique_lock lock(m_mutex);
    // Off ends the wait as well, so a failed opening does not cost the full time.
    m_loaded.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_state != State::Loading; });
    return m_state == State::Ready;
}

void Log::record(const Record &record, Durability durability)
{
    if (!waitReady())
        fail(QStringLiteral("The commissioning record is not open"));
    // Saved before indexing and outside the lock: a throw leaves the index as it was.
    save(m_store, record, durability);
    std::lock_guard lock(m_mutex);
    m_index.put(record);
}

bool Log::has(const QString &udid) const
{
    std::lock_guard lock(m_mutex);
    return m_index.contains(udid);
}

std::optional<Record> Log::latest(const QString &udid) const
{
    // has() takes the mutex itself, so it must not be held here.
    if (!waitReady() || !has(udid))
        return std::nullopt;
    return get(m_store, udid);
}

size_t Log::size() const
{
    std::lock_guard lock(m_mutex);
    return m_index.size();
}

std::vector<Clash> Log::clashes(const QString &udid, const QString &ignored, const QString &project,
                                const SiteValues &values) const
{
    // An empty list can thus also mean that nothing was checked.
    if (!waitReady())
        return {};
    std::lock_guard lock(m_mutex);
    return m_index.clashes(udid, ignored, project, values);
}

} // namespace commissioning
