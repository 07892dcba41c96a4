#include "box.h"

#include "util/failure.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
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

} // namespace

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

size_t Box::KeyHash::operator()(const BoxKey &k) const
{
    if (const auto *i = std::get_if<uint32_t>(&k))
        return std::hash<uint32_t>()(*i);
    return qHash(std::get<QString>(k));
}

Box::Box(QString directory, QString name, AdapterLookup adapters)
    : m_directory(std::move(directory)), m_name(std::move(name)), m_adapters(std::move(adapters))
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
    if (!QDir().mkpath(m_directory))
        fail(QStringLiteral("Cannot create the store directory %1").arg(m_directory));

    if (QFile::exists(m_path)) {
        if (QFile::exists(m_compactionPath))
            QFile::remove(m_compactionPath); // an interrupted compaction; the box file is whole
    } else if (QFile::exists(m_compactionPath)) {
        printLine(QStringLiteral("Restoring compacted file."));
        if (!QFile::rename(m_compactionPath, m_path))
            fail(QStringLiteral("Cannot restore %1 from %2").arg(m_path, m_compactionPath));
    }

    m_file = std::make_unique<QFile>(m_path);
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(m_path, m_file->errorString()));
    m_writePos = m_file->size();

    m_lockFd = openLockFile(m_lockPath);
    if (m_lockFd < 0)
        fail(QStringLiteral("Cannot open the lock file %1: %2").arg(m_lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (!tryLockExclusive(m_lockFd))
        fail(QStringLiteral("The box \"%1\" is in use by another running copy of the tool (%2 is locked)")
                 .arg(m_name, m_lockPath));

    scan();
}

void Box::scan()
{
    m_index.clear();
    m_dead = 0;
    const qint64 fileSize = m_writePos;
    QByteArray buffer;
    qint64 bufferStart = 0; // file offset of buffer[0]
    qint64 pos = 0;
    std::optional<qint64> damagedAt;
    m_file->seek(0);

    // Makes at least `n` bytes from `pos` available in the buffer, reading in chunks.
    auto ensure = [&](qint64 n) {
        while (bufferStart + buffer.size() < pos + n && bufferStart + buffer.size() < fileSize) {
            if (pos > bufferStart) {
                buffer.remove(0, pos - bufferStart);
                bufferStart = pos;
            }
            const qint64 want = std::max<qint64>(kChunk, pos + n - bufferStart - buffer.size());
            const QByteArray chunk = m_file->read(std::min<qint64>(want, fileSize - bufferStart - buffer.size()));
            if (chunk.isEmpty())
                break;
            buffer.append(chunk);
        }
        return bufferStart + buffer.size() >= pos + n;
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
        index(frame.key, frame.valueSize > 0 ? std::optional(Entry{pos, length}) : std::nullopt);
        pos += length;
    }

    if (damagedAt) {
        printLine(QStringLiteral("Recovering corrupted box."));
        if (!m_file->resize(*damagedAt))
            fail(QStringLiteral("Cannot repair %1: %2").arg(m_path, m_file->errorString()));
        m_writePos = *damagedAt;
    }
}

void Box::index(const BoxKey &key, std::optional<Entry> entry)
{
    if (entry) {
        auto [it, inserted] = m_index.try_emplace(key, *entry);
        if (!inserted) {
            it->second = *entry;
            ++m_dead;
        }
    } else if (m_index.erase(key) > 0) {
        ++m_dead;
    }
}

std::optional<BoxValue> Box::get(const BoxKey &key) const
{
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return std::nullopt;
    const Entry e = it->second;
    if (!m_file->seek(e.offset))
        fail(kCorrupted);
    const QByteArray frame = m_file->read(e.length);
    boxframe::Parsed parsed;
    if (frame.size() != qsizetype(e.length) || boxframe::readLength(frame.constData()) != e.length
        || boxframe::parse(frame.constData(), frame.size(), parsed) != boxframe::ParseResult::Ok)
        fail(kCorrupted);
    BoxReader reader(frame.constData() + parsed.valueOffset, parsed.valueSize, m_adapters);
    return reader.readValue();
}

void Box::put(const BoxKey &key, const BoxValue &value)
{
    BoxWriter writer(m_adapters);
    writer.writeValue(value);
    append(key, boxframe::build(key, writer.bytes()), false);
}

void Box::remove(const BoxKey &key)
{
    if (!m_index.count(key))
        return;
    append(key, boxframe::build(key, std::nullopt), true);
}

void Box::append(const BoxKey &key, const QByteArray &frame, bool deletion)
{
    if (!m_file->seek(m_writePos) || m_file->write(frame) != frame.size()) {
        const QString error = m_file->errorString();
        // Leave no partial frame behind: the next write starts at the same place.
        m_file->resize(m_writePos);
        m_file->seek(m_writePos);
        fail(QStringLiteral("Cannot write to %1: %2").arg(m_path, error));
    }
    const qint64 offset = m_writePos;
    m_writePos += frame.size();
    index(key, deletion ? std::nullopt : std::optional(Entry{offset, uint32_t(frame.size())}));
    maybeCompact();
}

void Box::maybeCompact()
{
    const size_t live = m_index.size();
    if (m_dead > 60 && (live == 0 || double(m_dead) / double(live) > 0.15))
        compact();
}

void Box::compact()
{
    std::vector<std::pair<const BoxKey *, Entry *>> frames;
    frames.reserve(m_index.size());
    for (auto &[key, entry] : m_index)
        frames.emplace_back(&key, &entry);
    std::sort(frames.begin(), frames.end(),
              [](const auto &a, const auto &b) { return a.second->offset < b.second->offset; });

    QFile out(m_compactionPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
    // Copy the live frames byte for byte through a chunk-sized buffer; frames that lie
    // next to each other in the box file are copied in one run.
    size_t i = 0;
    while (i < frames.size()) {
        qint64 start = frames[i].second->offset;
        qint64 end = start + frames[i].second->length;
        size_t j = i + 1;
        while (j < frames.size() && frames[j].second->offset == end && end - start < kChunk) {
            end += frames[j].second->length;
            ++j;
        }
        m_file->seek(start);
        for (qint64 p = start; p < end;) {
            const QByteArray chunk = m_file->read(std::min<qint64>(kChunk, end - p));
            if (chunk.isEmpty()) {
                out.close();
                fail(QStringLiteral("Could not compact box: Unexpected EOF."));
            }
            if (out.write(chunk) != chunk.size()) {
                const QString error = out.errorString();
                out.close();
                fail(QStringLiteral("Could not compact box: %1").arg(error));
            }
            p += chunk.size();
        }
        i = j;
    }
    out.close();
    m_file->close();
    // An atomic replace: until it happens the old box file is whole, and a failed move
    // leaves a stale compaction file that the next opening deletes.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(m_compactionPath).toStdString()),
                            std::filesystem::path(QFile::encodeName(m_path).toStdString()), error);
    if (error) {
        m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        fail(QStringLiteral("Could not compact box: %1").arg(QString::fromLocal8Bit(error.message().c_str())));
    }
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot reopen %1: %2").arg(m_path, m_file->errorString()));
    qint64 offset = 0;
    for (auto &[key, entry] : frames) {
        entry->offset = offset;
        offset += entry->length;
    }
    m_writePos = offset;
    m_dead = 0;
}

std::vector<BoxKey> Box::keys() const
{
    std::vector<const BoxKey *> order;
    order.reserve(m_index.size());
    for (const auto &[key, entry] : m_index)
        order.push_back(&key);
    std::sort(order.begin(), order.end(), [](const BoxKey *a, const BoxKey *b) { return boxKeyLess(*a, *b); });
    std::vector<BoxKey> out;
    out.reserve(order.size());
    for (const BoxKey *key : order)
        out.push_back(*key);
    return out;
}

bool Box::contains(const BoxKey &key) const
{
    return m_index.count(key) > 0;
}

BoxStore::BoxStore(QString directory) : m_directory(std::move(directory)) {}

BoxStore::~BoxStore() = default;

void BoxStore::registerAdapter(std::unique_ptr<RecordAdapter> adapter)
{
    const int id = adapter->typeId();
    if (id < 0 || id > 223)
        fail(QStringLiteral("Record type %1 is outside 0 to 223").arg(id));
    if (m_adapters.count(id))
        fail(QStringLiteral("Record type %1 is already registered").arg(id));
    m_adapters.emplace(id, std::move(adapter));
}

Box &BoxStore::openBox(const QString &name)
{
    const QString lower = name.toLower();
    if (auto it = m_boxes.find(lower); it != m_boxes.end())
        return *it->second;
    if (m_directory.isEmpty())
        fail(QStringLiteral("The store directory is not set"));
    auto lookup = [this](int id) -> const RecordAdapter * {
        const auto it = m_adapters.find(id);
        return it == m_adapters.end() ? nullptr : it->second.get();
    };
    std::unique_ptr<Box> box(new Box(m_directory, lower, lookup));
    box->open();
    return *m_boxes.emplace(lower, std::move(box)).first->second;
}

Box &BoxStore::box(const QString &name)
{
    const auto it = m_boxes.find(name.toLower());
    if (it == m_boxes.end())
        fail(QStringLiteral("Box \"%1\" is not open").arg(name));
    return *it->second;
}
