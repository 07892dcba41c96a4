/*
 * Stores keyed values in an append-only file and keeps an index in memory of where the latest
 * frame of each key lies. Opening a box takes its lock, settles an interrupted compaction and
 * scans the file into the index. A write appends a frame and only then updates the index; a read
 * looks the key up, reads its frame and checks it again before decoding. Calls such as get, put
 * and keys hand their work to the store's worker, so file position, index and counters have no
 * lock of their own. BoxStore owns that worker and one box per lower-cased name.
 */
#include "box.h"

#include "box_files.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

using boxfiles::closeFd;
using boxfiles::fail;
using boxfiles::makeStoreDirectory;
using boxfiles::openLockFile;
using boxfiles::systemError;
using boxfiles::writeAll;

namespace {

const QString kCorrupted = QStringLiteral("Could not read value from box. Maybe your box is corrupted.");

} // namespace

namespace {

// FNV-1a: keys are short, and this spreads udids well enough for open addressing.
uint64_t hashKey(std::string_view bytes)
{
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h ^ (h >> 29);
}

} // namespace

// A slot holds the key's hash beside the entry number, so that probing compares hashes in
// the table and touches an entry's key bytes only when the hashes agree.
namespace {
// The low bits of this value pick the first slot to probe, and the whole of it is kept in the slot
// for comparison.
uint32_t hash32(std::string_view bytes)
{
    return uint32_t(hashKey(bytes) >> 32);
}
// The + 1 keeps a filled slot from being 0, the mark of an empty one: hash 0 with entry 0 gives 1,
// hash 5 with entry 0 gives 0x500000001.
uint64_t slotOf(uint32_t hash, size_t entryIndex)
{
    return uint64_t(hash) << 32 | uint64_t(entryIndex + 1);
}
} // namespace

// Only works out the paths; no file is touched before open(). The worker and the sync function are
// held by reference, so the store must outlive the box.
Box::Box(QString directory, QString name, AdapterLookup adapters, StoreWorker &worker, const DataSync &sync)
    : m_directory(std::move(directory)), m_name(std::move(name)), m_adapters(std::move(adapters)), m_worker(worker),
      m_sync(sync)
{
    const QDir dir(m_directory);
    m_path = dir.filePath(m_name + QLatin1String(kBoxExtension));
    m_compactionPath = dir.filePath(m_name + QLatin1String(kCompactionExtension));
    m_lockPath = dir.filePath(m_name + QStringLiteral(".lock"));
}

Box::~Box()
{
    if (m_lockFd >= 0)
        closeFd(m_lockFd); // releases the lock
}

void Box::open()
{
    makeStoreDirectory(m_directory);

    // The lock first: while another copy of the tool holds the box, its compaction file is
    // its own business, whether that copy is compacting or not.
    m_lockFd = openLockFile(m_lockPath);
    if (m_lockFd < 0)
        fail(QStringLiteral("Cannot open the lock file %1: %2")
                 .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (!tryLockExclusive(m_lockFd)) {
        closeFd(m_lockFd);
        // The destructor closes any descriptor that is not negative, so without this reset it
        // would close this one a second time.
        m_lockFd = -1;
        fail(QStringLiteral("The box \"%1\" is in use by another running copy of the tool (%2 is locked)")
                 .arg(m_name, m_lockPath));
    }

    // With both files present the box file counts and the leftover goes; with only the compaction
    // file, that one is renamed into place; with neither, openFiles() creates an empty box.
    if (QFile::exists(m_path)) {
        if (QFile::exists(m_compactionPath))
            QFile::remove(m_compactionPath); // an interrupted compaction; the box file is whole
    } else if (QFile::exists(m_compactionPath)) {
        printLine(QStringLiteral("Restoring compacted file."));
        if (!QFile::rename(m_compactionPath, m_path))
            fail(QStringLiteral("Cannot restore %1 from %2").arg(m_path, m_compactionPath));
    }

    // The order is fixed: openFiles() sets m_writePos to the file's size, and scan() takes it as
    // the end of the data.
    openFiles();
    scan();
}

void Box::openFiles()
{
    m_file = std::make_unique<QFile>(m_path);
    // Unbuffered hands each write straight to the system, so nothing is left waiting in QFile's
    // memory when append() syncs the file.
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(m_path, m_file->errorString()));
    m_writePos = m_file->size();
}

// Replays the frames from front to back through index(), as append() does for new ones, so the
// last frame of a key wins. The order of the frames must therefore be kept, also within a batch.
void Box::scan()
{
    m_keyArena.clear();
    m_entries.clear();
    m_table.assign(1024, 0);
    m_live = 0;
    m_dead = 0;
    const qint64 fileSize = m_writePos;
    // Reserve from the file size so that the index is built without being copied as it
    // grows: untouched reserved pages cost nothing, copies of grown arrays do.
    m_entries.reserve(size_t(fileSize / 48) + 16);
    m_keyArena.reserve(size_t(fileSize / 4) + 64);
    // The slot count must be a power of two, because probing masks the hash with size - 1. A file
    // of 1,000,000 bytes asks for 15,625 slots, so the count doubles from 1024 up to 16,384;
    // index() still grows the table if the keys turn out to be many.
    size_t slots = 1024;
    while (slots < size_t(fileSize / 64))
        slots *= 2;
    m_table.assign(slots, 0);
    // One buffer, refilled in chunks; a frame larger than a chunk widens it.
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 bufferStart = 0; // file offset of buffer[0]
    qsizetype filled = 0;
    qint64 pos = 0;
    std::optional<qint64> damagedAt;
    m_file->seek(0);

    // Frames whose keys still point into the buffer, indexed in batches: hashing a batch
    // first and fetching its table slots ahead hides most of the table's cache misses.
    struct Pending {
        std::string_view key;
        qint64 offset;
        uint32_t length;
        uint32_t hash;
        bool deletion;
    };
    std::vector<Pending> pending;
    pending.reserve(64);
    auto flush = [&] {
        // If index() doubles the table during the second loop, this mask is out of date, which
        // costs only some useless prefetches: find() takes its mask from the current table.
        const size_t mask = m_table.size() - 1;
        for (Pending &p : pending) {
            p.hash = hash32(p.key);
            __builtin_prefetch(&m_table[p.hash & mask]);
        }
        for (const Pending &p : pending)
            index(p.key, p.hash, p.offset, p.length, p.deletion);
        pending.clear();
    };

    // Makes `n` bytes from `pos` available, unless the file ends first.
    auto ensure = [&](qint64 n) {
        if (bufferStart + filled >= pos + n)
            return true;
        flush(); // the buffer is about to move
        // The part not yet parsed moves to the front. With bufferStart 0, 64,000 bytes filled and
        // pos 63,900, keep is 100 and the buffer then starts at file offset 63,900.
        const qsizetype keep = qsizetype(bufferStart + filled - pos);
        std::memmove(buffer.data(), buffer.constData() + (pos - bufferStart), size_t(keep));
        bufferStart = pos;
        filled = keep;
        if (buffer.size() < n)
            buffer.resize(qsizetype(n));
        while (filled < n && bufferStart + filled < fileSize) {
            const qint64 got = m_file->read(buffer.data() + filled,
                                            std::min<qint64>(buffer.size() - filled, fileSize - bufferStart - filled));
            if (got <= 0)
                break;
            filled += qsizetype(got);
        }
        return filled >= n;
    };

    while (pos < fileSize) {
        if (!ensure(4)) {
            damagedAt = pos;
            break;
        }
        const uint32_t length = boxframe::readLength(buffer.constData() + (pos - bufferStart));
        // The length is checked against the rest of the file before ensure() may widen the buffer
        // for it, so a garbage length cannot cause a huge allocation. At pos 90 of a 100-byte
        // file, a length of 40 exceeds the 10 bytes left and marks damage at 90.
        if (length < boxframe::kMinLength || qint64(length) > fileSize - pos || !ensure(length)) {
            damagedAt = pos;
            break;
        }
        boxframe::Parsed frame;
        const auto result = boxframe::parse(buffer.constData() + (pos - bufferStart), length, frame);
        // Ends the opening with the file unchanged, whereas damage ends only the scan and has the
        // file cut below.
        if (result == boxframe::ParseResult::UnsupportedKey)
            fail(QStringLiteral("Unsupported key type. Frame might be corrupted."));
        if (result == boxframe::ParseResult::Damaged) {
            damagedAt = pos;
            break;
        }
        // An empty value marks a deletion. The hash stays 0 until flush() fills it in.
        pending.push_back({frame.key, pos, length, 0, frame.valueSize == 0});
        if (pending.size() == 64)
            flush();
        pos += length;
    }
    // Frames found before the end or the damage may still wait in a batch of fewer than 64.
    flush();

    // The next frame is found only through the length of the one before, so the file is cut where
    // the first damaged frame starts, and new frames are appended there.
    if (damagedAt) {
        printLine(QStringLiteral("Recovering corrupted box."));
        if (!m_file->resize(*damagedAt))
            fail(QStringLiteral("Cannot repair %1: %2").arg(m_path, m_file->errorString()));
        m_writePos = *damagedAt;
    }
}

// Returns dead entries too, so that index() can revive them. The loop ends at an empty slot, which
// exists because index() keeps the table at most half full. The pointer is good only until
// m_entries grows.
Box::Entry *Box::find(std::string_view encodedKey, uint32_t hash)
{
    const size_t mask = m_table.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint64_t value = m_table[slot];
        if (value == 0)
            return nullptr;
        if (uint32_t(value >> 32) != hash)
            continue;
        Entry &e = m_entries[uint32_t(value) - 1];
        if (keyBytes(e) == encodedKey)
            return &e;
    }
}

// Does not look for the key: the caller must know that it has no slot yet and that the table has a
// free one.
void Box::insertSlot(uint32_t hash, size_t entryIndex)
{
    const size_t mask = m_table.size() - 1;
    size_t slot = hash & mask;
    while (m_table[slot] != 0)
        slot = (slot + 1) & mask;
    m_table[slot] = slotOf(hash, entryIndex);
}

// Gives null for a key that has no encoded form, one that was never stored and one that was
// deleted. The cast only reaches the other find(), which changes nothing.
const Box::Entry *Box::find(const BoxKey &key) const
{
    const auto bytes = boxframe::keyBytes(key);
    if (!bytes)
        return nullptr;
    const Entry *e = const_cast<Box *>(this)->find(*bytes, hash32(*bytes));
    return e && e->live ? e : nullptr;
}

// Dead entries get their slots back as well, since a later put of the same key reuses the entry.
// The stored hashes spare reading the key bytes again.
void Box::rebuildTable(size_t slots)
{
    m_table.assign(slots, 0);
    for (size_t i = 0; i < m_entries.size(); ++i)
        insertSlot(m_entries[i].hash, i);
}

// Keeps the counters in step with the frames: m_live counts keys with a value, m_dead value frames
// that no longer count. Putting a key twice and then deleting it takes m_live through 1, 1, 0 and
// m_dead through 0, 1, 2; the deletion frame itself is not counted, and deleting an absent or dead
// key changes nothing.
void Box::index(std::string_view encodedKey, uint32_t hash, qint64 offset, uint32_t length, bool deletion)
{
    Entry *e = find(encodedKey, hash);
    if (deletion) {
        if (e && e->live) {
            e->live = false;
            --m_live;
            ++m_dead;
        }
        return;
    }
    if (e) {
        if (e->live)
            ++m_dead;
        else
            ++m_live;
        e->offset = offset;
        e->length = length;
        e->live = true;
        return;
    }
    // A new key: keep the table at most half full.
    if ((m_entries.size() + 1) * 2 > m_table.size())
        rebuildTable(m_table.size() * 2);
    // The key is kept as an offset because the arena may move when it grows. In a table of 1024
    // slots the 512th key still fits; the 513th gives 1026 > 1024, so the table was doubled just
    // before.
    Entry added{offset, length, uint32_t(m_keyArena.size()), hash, uint16_t(encodedKey.size()), true};
    m_keyArena.append(encodedKey);
    m_entries.push_back(added);
    insertSlot(added.hash, m_entries.size() - 1);
    ++m_live;
}

BoxValue Box::decode(const char *frame, qsizetype size, const Entry &e) const
{
    boxframe::Parsed parsed;
    // The size comes first, so that a short read is rejected before its bytes are looked at. A
    // live entry must lead to a frame with a value, so a deletion frame here also means
    // corruption.
    if (size != qsizetype(e.length) || boxframe::readLength(frame) != e.length ||
        boxframe::parse(frame, size, parsed) != boxframe::ParseResult::Ok || parsed.valueSize == 0)
        fail(kCorrupted);
    BoxReader reader(frame + parsed.valueOffset, parsed.valueSize, m_adapters);
    return reader.readValue();
}

std::optional<BoxValue> Box::get(const BoxKey &key) const
{
    return m_worker.run([&] { return getHere(key); });
}

std::optional<BoxValue> Box::getHere(const BoxKey &key) const
{
    const Entry *e = find(key);
    if (!e)
        return std::nullopt;
    if (!m_file->seek(e->offset))
        fail(kCorrupted);
    const QByteArray frame = m_file->read(e->length);
    return decode(frame.constData(), frame.size(), *e);
}

// Sorting by offset lets one forward pass serve many frames per read. A window read at offset 100
// reaches 64,100: a frame at 50,000 is taken from it, while one at 64,000 of 300 bytes ends at
// 64,300 and starts a new window there. The bytes given to the sink hold only during the call, and
// the sink must not write to this box, since the entry pointers would dangle if m_entries grew.
void Box::readEntries(std::vector<std::pair<const Entry *, size_t>> wanted, const ValueSink &sink) const
{
    std::sort(wanted.begin(), wanted.end(),
              [](const auto &a, const auto &b) { return a.first->offset < b.first->offset; });
    QByteArray window(kChunk, Qt::Uninitialized);
    qint64 windowStart = 0;
    qsizetype filled = 0;
    for (const auto &[e, position] : wanted) {
        const qint64 end = e->offset + e->length;
        if (e->offset < windowStart || end > windowStart + filled) {
            if (window.size() < qsizetype(e->length))
                window.resize(e->length);
            if (!m_file->seek(e->offset))
                fail(kCorrupted);
            windowStart = e->offset;
            // A failed read counts as 0 bytes; the size check below then reports the frame as
            // corrupted.
            filled = qsizetype(std::max<qint64>(0, m_file->read(window.data(), window.size())));
        }
        const qint64 at = e->offset - windowStart;
        const qsizetype available = qsizetype(std::max<qint64>(0, std::min<qint64>(e->length, filled - at)));
        const char *frame = window.constData() + at;
        boxframe::Parsed parsed;
        if (available != qsizetype(e->length) || boxframe::readLength(frame) != e->length ||
            boxframe::parse(frame, available, parsed) != boxframe::ParseResult::Ok || parsed.valueSize == 0)
            fail(kCorrupted);
        if (!sink(position, frame + parsed.valueOffset, parsed.valueSize))
            return;
    }
}

void Box::readValues(const std::vector<BoxKey> &keys, const ValueSink &sink) const
{
    std::vector<std::pair<const Entry *, size_t>> wanted;
    wanted.reserve(keys.size());
    // A key asked for twice is handed over twice, each time with its own position.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (const Entry *e = find(keys[i]))
            wanted.emplace_back(e, i);
    }
    readEntries(std::move(wanted), sink);
}

void Box::readAllValues(const ValueSink &sink) const
{
    std::vector<std::pair<const Entry *, size_t>> wanted;
    wanted.reserve(m_live);
    for (const Entry &e : m_entries) {
        if (e.live)
            wanted.emplace_back(&e, 0);
    }
    // Sorted here already because the positions are numbered in file order; the sort in
    // readEntries() then leaves the order as it is.
    std::sort(wanted.begin(), wanted.end(),
              [](const auto &a, const auto &b) { return a.first->offset < b.first->offset; });
    for (size_t i = 0; i < wanted.size(); ++i)
        wanted[i].second = i;
    readEntries(std::move(wanted), sink);
}

std::vector<std::optional<BoxValue>> Box::getMany(const std::vector<BoxKey> &keys) const
{
    return m_worker.run([&] {
        std::vector<std::optional<BoxValue>> out(keys.size());
        readValues(keys, [&](size_t position, const char *value, qsizetype size) {
            BoxReader reader(value, size, m_adapters);
            out[position] = reader.readValue();
            return true;
        });
        return out;
    });
}

void Box::put(const BoxKey &key, const BoxValue &value, Durability durability)
{
    m_worker.run([&] { putHere(key, value, durability); });
}

void Box::putHere(const BoxKey &key, const BoxValue &value, Durability durability)
{
    BoxWriter writer(m_adapters);
    writer.writeValue(value);
    const QByteArray frame = boxframe::build(key, writer.bytes());
    append(boxframe::encodeKey(key), frame, false, durability);
}

void Box::remove(const BoxKey &key)
{
    m_worker.run([&] { removeHere(key); });
}

void Box::removeHere(const BoxKey &key)
{
    // Without this check each repeated removal would make the file grow by one more deletion
    // frame.
    if (!find(key))
        return;
    append(boxframe::encodeKey(key), boxframe::build(key, std::nullopt), true);
}

namespace {

std::mutex g_faultMutex;
Box::WriteFault g_writeFault;

// The function runs with the mutex held, so it must not call setWriteFaultForTests(), which would
// wait for the same mutex.
std::optional<QString> writeFault(const QString &box)
{
    std::lock_guard lock(g_faultMutex);
    return g_writeFault ? g_writeFault(box) : std::nullopt;
}

} // namespace

void Box::setWriteFaultForTests(WriteFault fault)
{
    std::lock_guard lock(g_faultMutex);
    g_writeFault = std::move(fault);
}

// The index and m_writePos change only after the write, and the sync if asked for, have succeeded.
// On failure they still describe the file as it was, and m_writePos tells where to cut it.
void Box::append(const QByteArray &encodedKey, const QByteArray &frame, bool deletion, Durability durability)
{
    std::optional<QString> error = writeFault(m_name);
    if (error)
        fail(QStringLiteral("Cannot write to %1: %2").arg(m_path, *error));
    if (!m_file->seek(m_writePos))
        error = m_file->errorString();
    else
        error = writeAll(*m_file, frame.constData(), frame.size());
    if (!error && durability == Durability::Synced && !m_sync(*m_file)) {
        // Whether the frame is on the disk is unknown: it is taken back, and the write fails,
        // rather than reported done and lost at the next power cut.
        error = QStringLiteral("it could not be put on the disk: ") + systemError();
    }
    if (error) {
        // Leave no partial frame behind: the next write starts at the same place.
        m_file->resize(m_writePos);
        m_file->seek(m_writePos);
        throw Failure(Failure::Kind::Record, QStringLiteral("Cannot write to %1: %2").arg(m_path, *error), *error);
    }
    // The frame starts at the old write position, which must be kept before it moves on.
    const qint64 offset = m_writePos;
    m_writePos += frame.size();
    const std::string_view key(encodedKey.constData(), size_t(encodedKey.size()));
    index(key, hash32(key), offset, uint32_t(frame.size()), deletion);
    maybeCompact();
}

// Entries stand in the order in which keys were first indexed, dead ones included, so the live
// ones are picked and then sorted by their encoded bytes.
std::vector<BoxKey> Box::keys() const
{
    return m_worker.run([&] {
        std::vector<const Entry *> order;
        order.reserve(m_live);
        for (const Entry &e : m_entries) {
            if (e.live)
                order.push_back(&e);
        }
        std::sort(order.begin(), order.end(), [this](const Entry *a, const Entry *b) {
            return boxframe::keyBytesLess(keyBytes(*a), keyBytes(*b));
        });
        std::vector<BoxKey> out;
        out.reserve(order.size());
        for (const Entry *e : order)
            out.push_back(boxframe::keyFromBytes(keyBytes(*e)));
        return out;
    });
}

bool Box::contains(const BoxKey &key) const
{
    return m_worker.run([&] { return find(key) != nullptr; });
}

size_t Box::size() const
{
    return m_worker.run([&] { return m_live; });
}

size_t Box::deadFrames() const
{
    return m_worker.run([&] { return m_dead; });
}

qint64 Box::writePosition() const
{
    return m_worker.run([&] { return m_writePos; });
}

size_t Box::compactions() const
{
    return m_worker.run([&] { return m_compactions; });
}

BoxStore::BoxStore(QString directory) : m_directory(std::move(directory)), m_sync(boxfiles::syncData) {}

void BoxStore::setDataSyncForTests(DataSync sync)
{
    // Boxes refer to m_sync itself, so those already open use the new function too. The change is
    // made on the worker, where no write can be under way.
    m_worker.run([&] { m_sync = std::move(sync); });
}

BoxStore::~BoxStore()
{
    // Queued work may still use the boxes, so the worker has to end before they are destroyed.
    m_worker.stop();
}

void BoxStore::registerAdapter(std::unique_ptr<RecordAdapter> adapter)
{
    const int id = adapter->typeId();
    if (id < 0 || id > 223)
        fail(QStringLiteral("Record type %1 is outside 0 to 223").arg(id));
    if (m_adapters.count(id))
        fail(QStringLiteral("Record type %1 is already registered").arg(id));
    m_adapters.emplace(id, std::move(adapter));
}

// The lookup searches when it is called, so it also finds types registered after a box was opened.
// It refers to this store and must not outlive it.
AdapterLookup BoxStore::adapterLookup()
{
    return [this](int id) -> const RecordAdapter * {
        const auto it = m_adapters.find(id);
        return it == m_adapters.end() ? nullptr : it->second.get();
    };
}

// Names differing only in case mean the same box and the same file. A box that is already open is
// returned without waiting for the worker.
Box &BoxStore::openBox(const QString &name)
{
    const QString lower = name.toLower();
    {
        std::lock_guard lock(m_boxesMutex);
        if (auto it = m_boxes.find(lower); it != m_boxes.end())
            return *it->second;
    }
    if (m_directory.isEmpty())
        fail(QStringLiteral("The store directory is not set"));
    // Looked up again on the worker, which opens one box at a time: two threads asking for the
    // same box at once would otherwise open it twice, and the second would find it locked.
    return *m_worker.run([&]() -> Box * {
        {
            std::lock_guard lock(m_boxesMutex);
            if (auto it = m_boxes.find(lower); it != m_boxes.end())
                return it->second.get();
        }
        std::unique_ptr<Box> box(new Box(m_directory, lower, adapterLookup(), m_worker, m_sync));
        // The box enters the map only once it is open: if this throws, the box is destroyed, its
        // lock is released and a later call can try again. The mutex is not held meanwhile, so
        // other boxes can still be looked up.
        box->open();
        std::lock_guard lock(m_boxesMutex);
        return m_boxes.emplace(lower, std::move(box)).first->second.get();
    });
}

// Never opens anything and does not wait for the worker; the reference stays good as long as the
// store, which removes no box before it ends.
Box &BoxStore::box(const QString &name)
{
    std::lock_guard lock(m_boxesMutex);
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        fail(QStringLiteral("Box \"%1\" is not open").arg(name));
    return *it->second;
}
