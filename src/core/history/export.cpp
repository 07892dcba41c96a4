#include "export.h"

#include "util/json.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <limits>

void RowSelection::reset(size_t rows)
{
    m_order.clear();
    m_rank.assign(rows, 0);
    m_count = 0;
}

void RowSelection::select(size_t row)
{
    if (row >= m_rank.size() || m_rank[row] != 0)
        return;
    m_order.push_back(uint32_t(row));
    m_rank[row] = uint32_t(m_order.size());
    ++m_count;
}

void RowSelection::unselect(size_t row)
{
    if (!contains(row))
        return;
    m_order[m_rank[row] - 1] = kDropped;
    m_rank[row] = 0;
    --m_count;
    if (m_order.size() > 64 && m_count < m_order.size() / 2)
        squeeze();
}

// Closes the gaps that unselected rows left, once they are half of the order.
void RowSelection::squeeze()
{
    size_t kept = 0;
    for (const uint32_t row : m_order) {
        if (row == kDropped)
            continue;
        m_order[kept++] = row;
        m_rank[row] = uint32_t(kept);
    }
    m_order.resize(kept);
}

void RowSelection::selectAll()
{
    m_order.reserve(m_rank.size());
    for (size_t row = 0; row < m_rank.size(); ++row)
        select(row);
}

void RowSelection::clear()
{
    reset(m_rank.size());
}

std::vector<uint32_t> RowSelection::rows() const
{
    std::vector<uint32_t> out;
    out.reserve(m_count);
    for (const uint32_t row : m_order) {
        if (row != kDropped)
            out.push_back(row);
    }
    return out;
}

namespace history {

namespace {

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString tableTime(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::number(d.year()) + u'/' + two(d.month()) + u'/' + two(d.day()) + u' ' + two(t.hour()) + u':' +
           two(t.minute());
}

QString exportFileName(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("device_export_") + QString::number(d.year()) + two(d.month()) + two(d.day()) + u'_' +
           two(t.hour()) + two(t.minute()) + QStringLiteral(".csv");
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A signed number such as "-5", "+41", "-3.5" or "-3,5": a spreadsheet reads it as the
// number, never as a formula, so it is written as it is.
bool isSignedNumber(std::string_view field)
{
    if (field.size() < 2 || (field.front() != '-' && field.front() != '+'))
        return false;
    field.remove_prefix(1);
    bool separator = false;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (isDigit(c))
            continue;
        // One decimal separator, between digits.
        if ((c == '.' || c == ',') && !separator && i > 0 && i + 1 < field.size()) {
            separator = true;
            continue;
        }
        return false;
    }
    return true;
}

// A spreadsheet takes a cell that starts with one of these for a formula (tab and carriage
// return hide the sign that follows them from a quick look).
bool startsLikeFormula(std::string_view field)
{
    return !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
           !isSignedNumber(field);
}

// A lone carriage return ends the record for most CSV readers, so it is quoted as a line
// feed is.
bool needsQuotes(std::string_view field)
{
    for (const char c : field) {
        if (c == ';' || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

} // namespace

void appendCsvField(std::string &out, std::string_view field)
{
    const bool formula = startsLikeFormula(field);
    if (!formula && !needsQuotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    if (formula)
        out.push_back('\''); // makes the cell plain text in the spreadsheet, which hides it
    for (size_t quote; (quote = field.find('"')) != std::string_view::npos; field.remove_prefix(quote + 1)) {
        out.append(field.substr(0, quote + 1));
        out.push_back('"');
    }
    out.append(field);
    out.push_back('"');
}

QString csvField(const QString &field)
{
    const QByteArray bytes = field.toUtf8();
    std::string out;
    appendCsvField(out, std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

QString csvText(const std::vector<QStringList> &rows)
{
    QStringList lines;
    lines.reserve(qsizetype(rows.size()));
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &f : row)
            fields << csvField(f);
        lines << fields.join(u';');
    }
    return lines.join(u'\n');
}

std::vector<QStringList> exportRows(const std::vector<db::Device> &devices)
{
    std::vector<QStringList> rows;
    rows.reserve(devices.size() + 1);
    rows.push_back({QStringLiteral("updated_at"), QStringLiteral("udid"), QStringLiteral("name"),
                    QStringLiteral("model"), QStringLiteral("sn"), QStringLiteral("wifi_mac"),
                    QStringLiteral("ethernet_mac")});
    for (const db::Device &d : devices)
        rows.push_back({tableTime(d.updatedAt), d.udid, d.name, d.model, d.sn, d.wifiMac.value_or(QString()),
                        d.ethernetMac.value_or(QString())});
    return rows;
}

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : (a - b + 1) / b;
}

char *twoDigits(char *p, int n)
{
    *p++ = char('0' + n / 10);
    *p++ = char('0' + n % 10);
    return p;
}

} // namespace

LocalTimeFormatter::LocalTimeFormatter() : m_zone(QTimeZone::systemTimeZone()) {}

LocalTimeFormatter::Span LocalTimeFormatter::spanAround(qint64 ms) const
{
    constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    Span span{ms, ms + 1, m_zone.offsetFromUtc(at)};
    if (!m_zone.hasTransitions()) // a fixed offset
        return {-kNever, kNever, span.offset};
    // The last change at or before `ms` and the first after it.
    const QTimeZone::OffsetData before = m_zone.previousTransition(QDateTime::fromMSecsSinceEpoch(ms + 1, Qt::UTC));
    const QTimeZone::OffsetData after = m_zone.nextTransition(at);
    const qint64 from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : -kNever;
    const qint64 until = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : kNever;
    // Only a span that holds `ms` and whose start has this offset is kept; otherwise the zone
    // is asked again for every instant there.
    if (from <= ms && ms < until && (!before.atUtc.isValid() || before.offsetFromUtc == span.offset)) {
        span.from = from;
        span.until = until;
    }
    return span;
}

int LocalTimeFormatter::offsetAt(qint64 ms)
{
    if (m_last < m_spans.size() && m_spans[m_last].from <= ms && ms < m_spans[m_last].until)
        return m_spans[m_last].offset;
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), ms,
                               [](qint64 value, const Span &s) { return value < s.from; });
    if (it != m_spans.begin() && ms < std::prev(it)->until) {
        m_last = size_t(std::prev(it) - m_spans.begin());
        return m_spans[m_last].offset;
    }
    const Span span = spanAround(ms);
    if (span.until == span.from + 1)
        return span.offset; // the zone did not say where this offset begins and ends
    // The new span ends where the next known one starts, should the zone's answers overlap.
    it = m_spans.insert(it, span);
    if (std::next(it) != m_spans.end())
        it->until = std::min(it->until, std::next(it)->from);
    if (it != m_spans.begin())
        it->from = std::max(it->from, std::prev(it)->until);
    m_last = size_t(it - m_spans.begin());
    return span.offset;
}

// The calendar date of a day count is worked out here rather than through QDateTime: an
// export formats every row's time, and this is most of what it does per row.
int LocalTimeFormatter::write(qint64 ms, char (&out)[32])
{
    constexpr qint64 kFarMs = qint64(1) << 60; // some 36 million years: no overflow below
    if (ms <= -kFarMs || ms >= kFarMs)
        return writeThroughQt(ms, out);
    const qint64 minutes = floorDiv(ms + qint64(offsetAt(ms)) * 1000, 60000);
    const qint64 days = floorDiv(minutes, 1440);
    const int minuteOfDay = int(minutes - days * 1440);
    // Proleptic Gregorian calendar, from days since 1970-01-01 (H. Hinnant's civil_from_days).
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153; // from March
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1) // Qt's calendar has no year 0: its years before 1 count one less
        return writeThroughQt(ms, out);
    char *p = std::to_chars(out, out + 20, year).ptr;
    *p++ = '/';
    p = twoDigits(p, month);
    *p++ = '/';
    p = twoDigits(p, day);
    *p++ = ' ';
    p = twoDigits(p, minuteOfDay / 60);
    *p++ = ':';
    p = twoDigits(p, minuteOfDay % 60);
    return int(p - out);
}

int LocalTimeFormatter::writeThroughQt(qint64 ms, char (&out)[32])
{
    const QByteArray text = tableTime(QDateTime::fromMSecsSinceEpoch(ms, m_zone)).toLatin1();
    const int n = int(std::min<qsizetype>(text.size(), sizeof out));
    std::memcpy(out, text.constData(), size_t(n));
    return n;
}

QString LocalTimeFormatter::format(qint64 ms)
{
    char text[32];
    return QString::fromLatin1(text, write(ms, text));
}

bool CsvStream::row(const QStringList &fields)
{
    std::vector<QByteArray> bytes;
    std::vector<std::string_view> views;
    bytes.reserve(size_t(fields.size()));
    for (const QString &f : fields) {
        bytes.push_back(f.toUtf8());
        views.emplace_back(bytes.back().constData(), size_t(bytes.back().size()));
    }
    return row(views.data(), views.size());
}

bool CsvStream::row(std::initializer_list<std::string_view> utf8Fields)
{
    return row(utf8Fields.begin(), utf8Fields.size());
}

bool CsvStream::row(const std::string_view *fields, size_t count)
{
    if (!m_first)
        m_buffer.push_back('\n');
    m_first = false;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            m_buffer.push_back(';');
        appendCsvField(m_buffer, fields[i]);
    }
    return m_buffer.size() < kFlushBytes || flush();
}

bool CsvStream::flush()
{
    if (m_ok && !m_buffer.empty())
        m_ok = m_out.write(m_buffer.data(), qint64(m_buffer.size())) == qint64(m_buffer.size());
    m_buffer.clear(); // keeps its capacity
    return m_ok;
}

bool CsvStream::finish()
{
    return flush();
}

ExportOutcome writeRowsInChunks(const QString &path, const QStringList &heading, const std::vector<QString> &udids,
                                const ChunkWriter &writeChunk, const std::function<bool()> &cancelled,
                                std::atomic<size_t> *done, QString *why)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return ExportOutcome::CannotSave;
    // Unbuffered, so that every write reports its own failure: through the save file's buffer,
    // a disk that fills up fails only the final flush, which commit() does not report.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return ExportOutcome::CannotSave;
    CsvStream csv(file);
    bool ok = csv.row(heading);
    constexpr size_t kChunkRows = 4096;
    std::vector<BoxKey> keys;
    for (size_t start = 0; ok && start < udids.size(); start += kChunkRows) {
        if (cancelled && cancelled()) {
            file.cancelWriting();
            return ExportOutcome::Cancelled;
        }
        const size_t end = std::min(udids.size(), start + kChunkRows);
        keys.assign(udids.begin() + qsizetype(start), udids.begin() + qsizetype(end));
        if (!writeChunk(keys, csv)) {
            file.cancelWriting();
            return ExportOutcome::RecordGone;
        }
        ok = csv.ok();
        if (done)
            done->store(end, std::memory_order_relaxed);
    }
    const auto writeFailed = [&] {
        if (why)
            *why = file.errorString();
        file.cancelWriting();
        return ExportOutcome::CannotSave;
    };
    if (!ok || !csv.finish())
        return writeFailed();
    return file.commit() ? ExportOutcome::Written : writeFailed();
}

ExportOutcome writeExport(BoxStore &store, const std::vector<QString> &udids, const QString &path,
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done, QString *why)
{
    LocalTimeFormatter time;
    Box &box = store.box(QLatin1String(db::kDevicesBox));
    const AdapterLookup adapters = store.adapterLookup();
    const auto writeChunk = [&](const std::vector<BoxKey> &keys, CsvStream &csv) {
        // Read in file order, written in selection order.
        db::DeviceTable rows;
        std::vector<size_t> rowOf(keys.size(), SIZE_MAX);
        box.readValues(keys, [&](size_t position, const char *value, qsizetype size) {
            rowOf[position] = rows.size();
            rows.append(value, size, adapters);
            return true;
        });
        using F = db::DeviceTable;
        for (size_t r : rowOf) {
            if (r == SIZE_MAX)
                return false;
            char when[32];
            const int whenSize = rows.timeKnown(r) ? time.write(rows.updatedMs(r), when) : 0;
            csv.row({std::string_view(when, size_t(whenSize)), rows.utf8(r, F::Udid), rows.utf8(r, F::Name),
                     rows.utf8(r, F::Model), rows.utf8(r, F::Sn), rows.utf8(r, F::WifiMac),
                     rows.utf8(r, F::EthernetMac)});
        }
        return true;
    };
    return writeRowsInChunks(path, exportRows({}).front(), udids, writeChunk, cancelled, done, why);
}

QString dashboardLink(const QString &baseUrl, const std::vector<std::pair<QString, QString>> &devices)
{
    Json list = Json::array();
    for (const auto &[udid, name] : devices) {
        Json entry = Json::object();
        entry["udid"] = json::toStd(udid);
        entry["name"] = json::toStd(name);
        list.push_back(std::move(entry));
    }
    // One byte per character of the JSON text, as the dashboard decodes it.
    const QString text = json::toQString(json::compact(list));
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        // UTF-16 units: a character beyond U+FFFF arrives as its surrogate pair.
        if (c.unicode() > 0xff)
            bytes.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
        else
            bytes.append(char(c.unicode()));
    }
    // A base written with a closing "/" must not give "//" before the path.
    QString base = baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/me/device/screenless/add/") + QString::fromLatin1(bytes.toBase64());
}

} // namespace history
