#pragma once

#include "box_codec.h"
#include "box_value.h"

#include <QFile>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BoxStore;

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

    const QString &name() const { return m_name; }
    std::optional<BoxValue> get(const BoxKey &key) const;
    void put(const BoxKey &key, const BoxValue &value);
    void remove(const BoxKey &key); // "delete"; an absent key writes nothing
    std::vector<BoxKey> keys() const;
    bool contains(const BoxKey &key) const;
    size_t size() const { return m_live; }
    // The values of several keys, in the order asked for, read in file order in large
    // chunks; a key without a value gives none.
    std::vector<std::optional<BoxValue>> getMany(const std::vector<BoxKey> &keys) const;

    // Statistics for tests and benchmarks.
    size_t deadFrames() const { return m_dead; }
    qint64 writePosition() const { return m_writePos; }
    QString filePath() const { return m_path; }

private:
    friend class BoxStore;

    // The key index: open addressing over entries whose key bytes live in one arena, so a
    // box of 100,000 keys costs a few megabytes and opens without an allocation per key.
    struct Entry {
        qint64 offset = 0;
        uint32_t length = 0;
        uint32_t keyPos = 0;  // into m_keyArena: the key as it stands in a frame
        uint32_t hash = 0;
        uint16_t keyLen = 0;
        bool live = false;
    };

    Box(QString directory, QString name, AdapterLookup adapters);
    void open();
    void scan();
    void append(const QByteArray &encodedKey, const QByteArray &frame, bool deletion);
    void index(std::string_view encodedKey, uint32_t hash, qint64 offset, uint32_t length, bool deletion);
    Entry *find(std::string_view encodedKey, uint32_t hash);
    const Entry *find(const BoxKey &key) const;
    std::string_view keyBytes(const Entry &e) const { return {m_keyArena.data() + e.keyPos, e.keyLen}; }
    void rebuildTable(size_t slots);
    void insertSlot(uint32_t hash, size_t entryIndex);
    BoxValue decode(const char *frame, qsizetype size, const Entry &e) const;
    void maybeCompact();
    void compact();

    QString m_directory;
    QString m_name;
    QString m_path;
    QString m_compactionPath;
    QString m_lockPath;
    AdapterLookup m_adapters;
    std::unique_ptr<QFile> m_file;
    int m_lockFd = -1;
    std::string m_keyArena;
    std::vector<Entry> m_entries;
    std::vector<uint64_t> m_table; // hash << 32 | entry index + 1; 0 is an empty slot
    size_t m_live = 0;
    qint64 m_writePos = 0;
    size_t m_dead = 0;
};

// The store: a directory, the registered record types and the open boxes.
class BoxStore
{
public:
    explicit BoxStore(QString directory);
    ~BoxStore();

    const QString &directory() const { return m_directory; }
    // A type may be registered once; registering it again is an error.
    void registerAdapter(std::unique_ptr<RecordAdapter> adapter);
    // Opening an open box returns it. Throws Failure when the box cannot be opened.
    Box &openBox(const QString &name);
    // The open box of that name; throws when it has not been opened.
    Box &box(const QString &name);

private:
    QString m_directory;
    std::map<int, std::unique_ptr<RecordAdapter>> m_adapters;
    std::map<QString, std::unique_ptr<Box>> m_boxes;
};

// Takes an exclusive lock on an open file without waiting; false when another process
// holds it.
bool tryLockExclusive(int fd);
