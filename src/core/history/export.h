#pragma once

#include "db/devices.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The history screen's selection: rows of the loaded list, in the order the user chose them.
// Selecting a selected row keeps its place; one selected again after being dropped goes to
// the end. Rows are small integers, so that a selection of a million rows is selected,
// copied for a background job and dropped in a few milliseconds.
class RowSelection
{
public:
    // A selection over a list of `rows` rows, none selected.
    void reset(size_t rows);
    size_t rowCount() const { return m_rank.size(); }
    bool contains(size_t row) const { return row < m_rank.size() && m_rank[row] != 0; }
    void select(size_t row);
    void unselect(size_t row);
    // Every row: those not selected yet follow the selection in list order.
    void selectAll();
    void clear();
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    std::vector<uint32_t> rows() const; // in selection order

private:
    static constexpr uint32_t kDropped = ~uint32_t(0);
    void squeeze();
    std::vector<uint32_t> m_order; // rows in selection order; kDropped where one was unselected
    std::vector<uint32_t> m_rank;  // per row: its place in m_order + 1, 0 when not selected
    size_t m_count = 0;
};

namespace history {

// "y/MM/dd HH:mm" in local time, e.g. 2023/04/05 14:03.
QString tableTime(const QDateTime &time);
// "device_export_" + "yMMdd_HHmm" + ".csv", e.g. device_export_20230405_1403.csv.
QString exportFileName(const QDateTime &time);

// One CSV field: quoted, with inner quotes doubled, when it holds ";", a quote, a line feed
// or a carriage return. A field that a spreadsheet would take for a formula (it starts with
// =, +, -, @, a tab or a carriage return) is written after an apostrophe, and quoted: the
// spreadsheet then shows it as text and runs nothing. A signed number ("-5", "+41", "-3.5")
// is no formula and is written as it is.
QString csvField(const QString &field);
// The same rule over UTF-8 bytes, appended to `out` (the signs that decide it are ASCII).
void appendCsvField(std::string &out, std::string_view field);
// Rows joined by "\n" (none after the last), fields by ";".
QString csvText(const std::vector<QStringList> &rows);
// The export: the heading row, then one row per device, in the order given.
std::vector<QStringList> exportRows(const std::vector<db::Device> &devices);

// "y/MM/dd HH:mm" of many instants in local time, through the system zone looked up once.
// Each offset asked is kept with the span between the zone's transitions around it, so an
// export asks the zone once per change of offset, wherever in the hour the change falls.
class LocalTimeFormatter
{
public:
    LocalTimeFormatter();
    QString format(qint64 msSinceEpoch);
    // The same text, as ASCII, written over `out`; its length.
    int write(qint64 msSinceEpoch, char (&out)[32]);

private:
    // Milliseconds since 1970 UTC in [from, until) share one offset.
    struct Span {
        qint64 from;
        qint64 until;
        int offset; // seconds
    };
    int offsetAt(qint64 msSinceEpoch);
    Span spanAround(qint64 msSinceEpoch) const;
    int writeThroughQt(qint64 msSinceEpoch, char (&out)[32]);

    QTimeZone m_zone;
    std::vector<Span> m_spans; // by `from`, none overlapping
    size_t m_last = 0;         // the span used last, as rows of one time run together
};

// The CSV text written row by row into a file through a buffer; the same bytes as
// csvText over all the rows.
class CsvStream
{
public:
    explicit CsvStream(QIODevice &out) : m_out(out) {}
    // False once a write to the file has failed.
    bool row(const QStringList &fields);
    bool row(std::initializer_list<std::string_view> utf8Fields);
    bool finish();
    bool ok() const { return m_ok; }

private:
    static constexpr size_t kFlushBytes = 256 * 1024;
    bool row(const std::string_view *fields, size_t count);
    bool flush();
    QIODevice &m_out;
    std::string m_buffer;
    bool m_first = true;
    bool m_ok = true;
};

enum class ExportOutcome { Written, Cancelled, RecordGone, CannotSave };

// Writes the rows of one chunk of udids into `csv`, one per udid in its order; false when the
// record of one is gone.
using ChunkWriter = std::function<bool(const std::vector<BoxKey> &udids, CsvStream &csv)>;

// `heading`, then the rows `writeChunk` writes for the udids taken a chunk at a time, written to
// `path` only when whole (a save file: a stopped or failed write leaves no file behind).
// `cancelled` is asked between chunks and `done` counts the rows. When the file was made but a
// write to it failed (a full disk), `why` (if given) gets the system's words for it; it stays
// empty when the folder took no file at all.
ExportOutcome writeRowsInChunks(const QString &path, const QStringList &heading, const std::vector<QString> &udids,
                                const ChunkWriter &writeChunk, const std::function<bool()> &cancelled,
                                std::atomic<size_t> *done, QString *why = nullptr);

// The export of the given records, read from the history box in chunks, written to `path`
// only when whole (a save file: a stopped or failed export leaves no file behind). Runs on
// the store's worker; `cancelled` is asked between chunks and `done` counts the rows. `why` as
// for writeRowsInChunks.
ExportOutcome writeExport(BoxStore &store, const std::vector<QString> &udids, const QString &path,
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done,
                          QString *why = nullptr);

// The dashboard link registering the selected monitors: base address, the fixed path and
// the Base64 of the compact JSON list of {"udid", "name"}, one byte per character. A
// character above U+00FF cannot be one byte, so it is written as a JSON \uXXXX escape (two
// for a character beyond U+FFFF), which any JSON reader turns back into the character.
// `devices` are (udid, name) pairs.
QString dashboardLink(const QString &baseUrl, const std::vector<std::pair<QString, QString>> &devices);

} // namespace history
