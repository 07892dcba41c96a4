#pragma once

#include "box_codec.h"
#include "box_value.h"
#include "store_worker.h"

#include <QFile>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BoxStore;

// How far a write has gone when it returns. Buffered: to the system, which puts it on the disk
// when it chooses, so a power cut may lose the last writes. Synced: on the disk, for a record
// that cannot be made again (what was written to a monitor whose access point is now off).
enum class Durability { Buffered, Synced };

// Puts an open file's data on the disk; false (errno set) when the system cannot.
using DataSync = std::function<bool(QFile &file)>;

// One box: an append-only file of checksummed frames. Only keys and the position of each
// key's latest frame are held in memory; every get reads its frame from the file.
class Box
{
public:
    static constexpr const char *kBoxExtension = ".box";
    static constexpr const char *kCompactionExtension = ".boxc";
    static constexpr qsizetype kChunk = 64000;

    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // Every operation runs on the store's worker, in call order; called from another thread
    // it waits there for its turn.
    const QString &name() const { return m_name; }
    std::optional<BoxValue> get(const BoxKey &key) const;
    // A synced put that cannot reach the disk fails and leaves the box as it was.
    void put(const BoxKey &key, const BoxValue &value, Durability durability = Durability::Buffered);
    void remove(const BoxKey &key); // "delete"; an absent key writes nothing
    std::vector<BoxKey> keys() const;
    bool contains(const BoxKey &key) const;
    size_t size() const;
    // The values of several keys, in the order asked for, read in file order in large
    // chunks; a key without a value gives none.
    std::vector<std::optional<BoxValue>> getMany(const std::vector<BoxKey> &keys) const;

    // The encoded values (type byte and data) of several keys, read in file order in large
    // chunks, each handed to `sink` with its position in `keys`; absent keys are handed
    // nothing. `sink` returns false to stop early. On the worker only.
    using ValueSink = std::function<bool(size_t position, const char *value, qsizetype size)>;
    void readValues(const std::vector<BoxKey> &keys, const ValueSink &sink) const;
    // Every live value, in file order; `position` counts them. On the worker only.
    void readAllValues(const ValueSink &sink) const;

    // For tests: asked before every frame is appended to a box; a reason it returns fails the
    // write as the disk would (nothing is written, the box stays as it was). None to stop.
    using WriteFault = std::function<std::optional<QString>(const QString &boxName)>;
    static void setWriteFaultForTests(WriteFault fault);

    // Statistics for tests and benchmarks.
    size_t deadFrames() const;
    qint64 writePosition() const;
    size_t compactions() const;
    QString filePath() const { return m_path; }

private:
    friend class BoxStore;

    // The key index: open addressing over entries whose key bytes live in one arena, so a
    // box of 100,000 keys costs a few megabytes and opens without an allocation per key.
    struct Entry {
        qint64 offset = 0;
        uint32_t length = 0;
        uint32_t keyPos = 0; // into m_keyArena: the key as it stands in a frame
        uint32_t hash = 0;
        uint16_t keyLen = 0;
        bool live = false;
    };

    Box(QString directory, QString name, AdapterLookup adapters, StoreWorker &worker, const DataSync &sync);
    void open();
    void openFiles();
    void readEntries(std::vector<std::pair<const Entry *, size_t>> wanted, const ValueSink &sink) const;
    std::optional<BoxValue> getHere(const BoxKey &key) const;
    void putHere(const BoxKey &key, const BoxValue &value, Durability durability);
    void removeHere(const BoxKey &key);
    void scan();
    void append(const QByteArray &encodedKey, const QByteArray &frame, bool deletion,
                Durability durability = Durability::Buffered);
    void index(std::string_view encodedKey, uint32_t hash, qint64 offset, uint32_t length, bool deletion);
    Entry *find(std::string_view encodedKey, uint32_t hash);
    const Entry *find(const BoxKey &key) const;
    std::string_view keyBytes(const Entry &e) const { return {m_keyArena.data() + e.keyPos, e.keyLen}; }
    void rebuildTable(size_t slots);
    void insertSlot(uint32_t hash, size_t entryIndex);
    BoxValue decode(const char *frame, qsizetype size, const Entry &e) const;
    void maybeCompact();
    void compact();
    // A live frame's file offset and its entry's index, in file order.
    using FramePlace = std::pair<qint64, uint32_t>;
    void copyLiveFrames(QFile &out, const std::vector<FramePlace> &frames, qint64 expected);
    void forgetDeadKeys();

    QString m_directory;
    QString m_name;
    QString m_path;
    QString m_compactionPath;
    QString m_lockPath;
    AdapterLookup m_adapters;
    StoreWorker &m_worker;
    const DataSync &m_sync; // the store's
    std::unique_ptr<QFile> m_file;
    int m_lockFd = -1;
    std::string m_keyArena;
    std::vector<Entry> m_entries;
    std::vector<uint64_t> m_table; // hash << 32 | entry index + 1; 0 is an empty slot
    size_t m_live = 0;
    qint64 m_writePos = 0;
    size_t m_dead = 0;
    bool m_compactionScheduled = false;
    size_t m_compactions = 0;
};

// The store: a directory, the registered record types and the open boxes.
class BoxStore
{
public:
    explicit BoxStore(QString directory);
    ~BoxStore(); // waits for the queued work, so nothing is left half-written

    // The thread that owns the files: long work is posted there.
    StoreWorker &worker() { return m_worker; }

    const QString &directory() const { return m_directory; }
    // A type may be registered once; registering it again is an error.
    void registerAdapter(std::unique_ptr<RecordAdapter> adapter);
    // Finds a registered record type; for decoding values read on the worker.
    AdapterLookup adapterLookup();
    // Opening an open box returns it. Throws Failure when the box cannot be opened.
    Box &openBox(const QString &name);
    // The open box of that name; throws when it has not been opened.
    Box &box(const QString &name);
    // Replaces how synced writes reach the disk, so that a test can make it fail.
    void setDataSyncForTests(DataSync sync);

private:
    QString m_directory;
    DataSync m_sync;
    std::map<int, std::unique_ptr<RecordAdapter>> m_adapters;
    std::mutex m_boxesMutex;
    std::map<QString, std::unique_ptr<Box>> m_boxes;
    StoreWorker m_worker; // declared last: ended first, before the boxes close
};

// Takes an exclusive lock on an open file without waiting; false when another process
// holds it.
bool tryLockExclusive(int fd);

// True when a store in `directory` is open in a running copy of the tool (one of its boxes'
// lock files is held), or when that cannot be told.
bool storeInUse(const QString &directory);
