#pragma once

#include "box_codec.h"
#include "box_value.h"

#include <QFile>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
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
    size_t size() const { return m_index.size(); }

    // Statistics for tests and benchmarks.
    size_t deadFrames() const { return m_dead; }
    qint64 writePosition() const { return m_writePos; }
    QString filePath() const { return m_path; }

private:
    friend class BoxStore;
    struct Entry {
        qint64 offset;
        uint32_t length;
    };
    struct KeyHash {
        size_t operator()(const BoxKey &k) const;
    };

    Box(QString directory, QString name, AdapterLookup adapters);
    void open();
    void scan();
    void append(const BoxKey &key, const QByteArray &frame, bool deletion);
    void index(const BoxKey &key, std::optional<Entry> entry);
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
    std::unordered_map<BoxKey, Entry, KeyHash> m_index;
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
