#include "box.h"

#include "util/failure.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

const QString kCorrupted = QStringLiteral("Could not read value from box. Maybe your box is corrupted.");

int openLockFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
#ifdef _WIN32
    return ::_open(native.constData(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

void closeFd(int fd)
{
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// The store holds names, serial numbers and hardware addresses: its directory is the
// user's alone. Missing parents are made as usual; an existing directory is left as it is.
void makeStoreDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("Cannot create the store directory %1").arg(path));
#ifdef _WIN32
    if (!QDir().mkdir(path))
#else
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
#endif
        fail(QStringLiteral("Cannot create the store directory %1: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of `data` to an unbuffered file; the reason of a failure, or none. A short
// write is tried again, so that a full disk is reported as such and not as "Unknown error".
std::optional<QString> writeAll(QFile &file, const char *data, qint64 size)
{
    while (size > 0) {
        errno = 0;
        const qint64 n = file.write(data, size);
        if (n <= 0) {
            const int code = errno;
            const QString text = file.errorString();
            if (!text.isEmpty() && text != QLatin1String("Unknown error"))
                return text;
            return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("nothing was written");
        }
        data += n;
        size -= n;
    }
    return std::nullopt;
}

// Puts a file's data on the disk; false (errno set) when the system cannot.
bool syncFile(QFile &file)
{
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Puts a file's data (not its times) on the disk, as a synced write needs: one flush of the
// disk's cache where the system has it.
bool syncData(QFile &file)
{
#ifdef _WIN32
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle())));
#elif defined(__APPLE__)
    return ::fcntl(file.handle(), F_FULLFSYNC) == 0 || ::fsync(file.handle()) == 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

// Puts a directory's entries (a rename) on the disk.
bool syncDirectory(const QString &path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return true; // a rename is made durable by the file system itself
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
#endif
}

} // namespace

bool storeInUse(const QString &directory)
{
    const QDir dir(directory);
    const QStringList locks = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : locks) {
        QFile lock(dir.filePath(name));
        if (!lock.open(QIODevice::ReadOnly) || !tryLockExclusive(lock.handle()))
            return true;
        // Closing the file releases the lock just taken.
    }
    return false;
}

bool tryLockExclusive(int fd)
{
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED overlapped{};
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &overlapped);
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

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
        job();
    }
}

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
uint32_t hash32(std::string_view bytes)
{
    return uint32_t(hashKey(bytes) >> 32);
}
uint64_t slotOf(uint32_t hash, size_t entryIndex)
{
    return uint64_t(hash) << 32 | uint64_t(entryIndex + 1);
}
} // namespace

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
        m_lockFd = -1;
        fail(QStringLiteral("The box \"%1\" is in use by another running copy of the tool (%2 is locked)")
                 .arg(m_name, m_lockPath));
    }

    if (QFile::exists(m_path)) {
        if (QFile::exists(m_compactionPath))
            QFile::remove(m_compactionPath); // an interrupted compaction; the box file is whole
    } else if (QFile::exists(m_compactionPath)) {
        printLine(QStringLiteral("Restoring compacted file."));
        if (!QFile::rename(m_compactionPath, m_path))
            fail(QStringLiteral("Cannot restore %1 from %2").arg(m_path, m_compactionPath));
    }

    openFiles();
    scan();
}

void Box::openFiles()
{
    m_file = std::make_unique<QFile>(m_path);
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(m_path, m_file->errorString()));
    m_writePos = m_file->size();
}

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
        if (length < boxframe::kMinLength || qint64(length) > fileSize - pos || !ensure(length)) {
            damagedAt = pos;
            break;
        }
        boxframe::Parsed frame;
        const auto result = boxframe::parse(buffer.constData() + (pos - bufferStart), length, frame);
        if (result == boxframe::ParseResult::UnsupportedKey)
            fail(QStringLiteral("Unsupported key type. Frame might be corrupted."));
        if (result == boxframe::ParseResult::Damaged) {
            damagedAt = pos;
            break;
        }
        pending.push_back({frame.key, pos, length, 0, frame.valueSize == 0});
        if (pending.size() == 64)
            flush();
        pos += length;
    }
    flush();

    if (damagedAt) {
        printLine(QStringLiteral("Recovering corrupted box."));
        if (!m_file->resize(*damagedAt))
            fail(QStringLiteral("Cannot repair %1: %2").arg(m_path, m_file->errorString()));
        m_writePos = *damagedAt;
    }
}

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

void Box::insertSlot(uint32_t hash, size_t entryIndex)
{
    const size_t mask = m_table.size() - 1;
    size_t slot = hash & mask;
    while (m_table[slot] != 0)
        slot = (slot + 1) & mask;
    m_table[slot] = slotOf(hash, entryIndex);
}

const Box::Entry *Box::find(const BoxKey &key) const
{
    const auto bytes = boxframe::keyBytes(key);
    if (!bytes)
        return nullptr;
    const Entry *e = const_cast<Box *>(this)->find(*bytes, hash32(*bytes));
    return e && e->live ? e : nullptr;
}

void Box::rebuildTable(size_t slots)
{
    m_table.assign(slots, 0);
    for (size_t i = 0; i < m_entries.size(); ++i)
        insertSlot(m_entries[i].hash, i);
}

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
    Entry added{offset, length, uint32_t(m_keyArena.size()), hash, uint16_t(encodedKey.size()), true};
    m_keyArena.append(encodedKey);
    m_entries.push_back(added);
    insertSlot(added.hash, m_entries.size() - 1);
    ++m_live;
}

BoxValue Box::decode(const char *frame, qsizetype size, const Entry &e) const
{
    boxframe::Parsed parsed;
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
    if (!find(key))
        return;
    append(boxframe::encodeKey(key), boxframe::build(key, std::nullopt), true);
}

namespace {

std::mutex g_faultMutex;
Box::WriteFault g_writeFault;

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
    const qint64 offset = m_writePos;
    m_writePos += frame.size();
    const std::string_view key(encodedKey.constData(), size_t(encodedKey.size()));
    index(key, hash32(key), offset, uint32_t(frame.size()), deletion);
    maybeCompact();
}

// The compaction runs as the worker's next job after the write that called for it, so the
// write completes first and a whole batch of writes queued together is compacted once. A
// compaction that fails is reported and tried again at the next write that calls for one;
// the write itself has succeeded either way.
void Box::maybeCompact()
{
    if (m_compactionScheduled || !(m_dead > 60 && (m_live == 0 || double(m_dead) / double(m_live) > 0.15)))
        return;
    m_compactionScheduled = true;
    m_worker.post([this] {
        m_compactionScheduled = false;
        try {
            compact();
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
        }
    });
}

void Box::copyLiveFrames(QFile &out, const std::vector<FramePlace> &frames, qint64 expected)
{
    // Runs of neighbouring frames are read straight into one large output buffer, which is
    // written when full: as many system calls as a plain file copy, and no copy in memory.
    constexpr qsizetype kCopyChunk = 1024 * 1024;
    QByteArray pending(kCopyChunk, Qt::Uninitialized);
    qsizetype pendingSize = 0;
    qint64 written = 0;
    auto flushPending = [&] {
        if (const auto error = writeAll(out, pending.constData(), pendingSize))
            fail(QStringLiteral("Could not compact box: %1").arg(*error));
        written += pendingSize;
        pendingSize = 0;
    };
    size_t i = 0;
    while (i < frames.size()) {
        const qint64 start = frames[i].first;
        qint64 end = start + m_entries[frames[i].second].length;
        size_t j = i + 1;
        while (j < frames.size() && frames[j].first == end) {
            end += m_entries[frames[j].second].length;
            ++j;
        }
        if (!m_file->seek(start))
            fail(QStringLiteral("Could not compact box: Unexpected EOF."));
        for (qint64 p = start; p < end;) {
            const qint64 got =
                m_file->read(pending.data() + pendingSize, std::min<qint64>(kCopyChunk - pendingSize, end - p));
            if (got <= 0)
                fail(QStringLiteral("Could not compact box: Unexpected EOF."));
            pendingSize += qsizetype(got);
            p += got;
            if (pendingSize == kCopyChunk)
                flushPending();
        }
        i = j;
    }
    flushPending();
    if (written != expected || out.size() != expected)
        fail(QStringLiteral("Could not compact box: the compacted file holds %1 bytes instead of %2")
                 .arg(out.size())
                 .arg(expected));
}

void Box::compact()
{
    // Offsets sorted beside the entries' indices: no entry is looked at while sorting.
    std::vector<FramePlace> frames;
    frames.reserve(m_live);
    qint64 expected = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        if (entry.live) {
            frames.emplace_back(entry.offset, uint32_t(i));
            expected += entry.length;
        }
    }
    const bool deadKeys = frames.size() < m_entries.size();
    // Entries come mostly in file order already (a rewritten key moves to the end): their
    // ascending runs are merged, which costs little more than one pass.
    std::vector<size_t> runs{0};
    for (size_t k = 1; k < frames.size(); ++k) {
        if (frames[k].first < frames[k - 1].first)
            runs.push_back(k);
    }
    if (runs.size() > 64) {
        std::sort(frames.begin(), frames.end());
    } else {
        runs.push_back(frames.size());
        for (size_t r = 2; r < runs.size(); ++r)
            std::inplace_merge(frames.begin(), frames.begin() + qsizetype(runs[r - 1]),
                               frames.begin() + qsizetype(runs[r]));
    }

    // Until the rename the old box file is whole and in use; on any failure the compaction
    // file goes and the box carries on as it was.
    QFile out(m_compactionPath);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
        copyLiveFrames(out, frames, expected);
        // On the disk before it replaces the box: after a power cut the box file is either
        // the old one or the whole new one.
        if (!syncFile(out))
            fail(QStringLiteral("Could not compact box: %1").arg(systemError()));
        out.close();
        if (out.error() != QFileDevice::NoError)
            fail(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
    } catch (...) {
        out.close();
        QFile::remove(m_compactionPath);
        throw;
    }

    m_file->close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(m_compactionPath).toStdString()),
                            std::filesystem::path(QFile::encodeName(m_path).toStdString()), error);
    if (error) {
        QFile::remove(m_compactionPath);
        openFiles();
        fail(QStringLiteral("Could not compact box: %1").arg(QString::fromLocal8Bit(error.message().c_str())));
    }
    const bool directorySynced = syncDirectory(m_directory);
    const QString directoryError = directorySynced ? QString() : systemError();
    openFiles();
    qint64 offset = 0;
    for (const auto &[oldOffset, index] : frames) {
        m_entries[index].offset = offset;
        offset += m_entries[index].length;
    }
    m_writePos = offset;
    m_dead = 0;
    ++m_compactions;
    if (deadKeys) // overwritten values alone leave every key in place
        forgetDeadKeys();
    if (!directorySynced) // the new box is in place and whole; only its durability is in doubt
        printLine(QStringLiteral("Could not flush %1 to disk: %2").arg(m_directory, directoryError));
}

// In place: entries and their key bytes lie in the same order, so each moves down or stays.
void Box::forgetDeadKeys()
{
    size_t kept = 0;
    uint32_t arenaEnd = 0;
    for (const Entry &e : m_entries) {
        if (!e.live)
            continue;
        Entry moved = e;
        moved.keyPos = arenaEnd;
        std::memmove(m_keyArena.data() + arenaEnd, m_keyArena.data() + e.keyPos, e.keyLen);
        arenaEnd += e.keyLen;
        m_entries[kept++] = moved;
    }
    m_entries.resize(kept);
    m_keyArena.resize(arenaEnd);
    if (kept < m_entries.capacity() / 2) { // after a large deletion, the memory goes back
        m_entries.shrink_to_fit();
        m_keyArena.shrink_to_fit();
    }
    size_t slots = 1024;
    while (m_entries.size() * 2 > slots)
        slots *= 2;
    rebuildTable(slots);
}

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

BoxStore::BoxStore(QString directory) : m_directory(std::move(directory)), m_sync(syncData) {}

void BoxStore::setDataSyncForTests(DataSync sync)
{
    m_worker.run([&] { m_sync = std::move(sync); });
}

BoxStore::~BoxStore()
{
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

AdapterLookup BoxStore::adapterLookup()
{
    return [this](int id) -> const RecordAdapter * {
        const auto it = m_adapters.find(id);
        return it == m_adapters.end() ? nullptr : it->second.get();
    };
}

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
        box->open();
        std::lock_guard lock(m_boxesMutex);
        return m_boxes.emplace(lower, std::move(box)).first->second.get();
    });
}

Box &BoxStore::box(const QString &name)
{
    std::lock_guard lock(m_boxesMutex);
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        fail(QStringLiteral("Box \"%1\" is not open").arg(name));
    return *it->second;
}
