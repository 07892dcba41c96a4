// Compaction: a box file rewritten with its live frames only, replacing the old one by a
// rename so that a power cut leaves either the old file or the whole new one.
#include "box.h"

#include "box_files.h"
#include "util/stdout_line.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using boxfiles::fail;
using boxfiles::syncDirectory;
using boxfiles::syncFile;
using boxfiles::systemError;
using boxfiles::writeAll;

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
