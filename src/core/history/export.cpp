#include "export.h"

#include "util/json.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <climits>

bool HistorySelection::contains(const QString &udid) const
{
    return m_names.contains(udid);
}

void HistorySelection::select(const QString &udid, const QString &name)
{
    const auto known = m_names.find(udid);
    if (known == m_names.end()) {
        m_names.insert(udid, name);
        m_entries.emplace_back(udid, name);
        return;
    }
    // Already selected: keeps its place, takes the name given now.
    *known = name;
    for (auto &entry : m_entries) {
        if (entry.first == udid) {
            entry.second = name;
            break;
        }
    }
}

void HistorySelection::unselect(const QString &udid)
{
    if (m_names.remove(udid))
        std::erase_if(m_entries, [&](const auto &e) { return e.first == udid; });
}

std::vector<QString> HistorySelection::udids() const
{
    std::vector<QString> out;
    out.reserve(m_entries.size());
    for (const auto &[udid, name] : m_entries)
        out.push_back(udid);
    return out;
}

void HistorySelection::reserve(size_t entries)
{
    if (entries <= m_entries.capacity())
        return;
    m_entries.reserve(entries);
    m_names.reserve(qsizetype(entries));
}

void HistorySelection::clear()
{
    m_entries.clear();
    m_names.clear();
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

// A spreadsheet takes a cell that starts with one of these for a formula (tab and carriage
// return hide the sign that follows them from a quick look).
bool startsLikeFormula(const QString &field)
{
    static const QString leads = QStringLiteral("=+-@\t\r");
    return !field.isEmpty() && leads.contains(field.front());
}

} // namespace

QString csvField(const QString &field)
{
    const bool formula = startsLikeFormula(field);
    // A lone carriage return ends the record for most CSV readers, so it is quoted as a
    // line feed is.
    const bool quoted =
        formula || field.contains(u';') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r');
    if (!quoted)
        return field;
    // The apostrophe makes the cell plain text in the spreadsheet, which hides it.
    const QString text = formula ? u'\'' + field : field;
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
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

LocalTimeFormatter::LocalTimeFormatter() : m_zone(QTimeZone::systemTimeZone()) {}

QString LocalTimeFormatter::format(qint64 ms)
{
    constexpr qint64 kQuarter = 15 * 60 * 1000;
    const qint64 quarter = ms >= 0 ? ms / kQuarter : (ms - kQuarter + 1) / kQuarter;
    auto known = m_offsets.constFind(quarter);
    if (known == m_offsets.constEnd()) {
        const int offset = m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(quarter * kQuarter, Qt::UTC));
        known = m_offsets.insert(quarter, offset);
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms + qint64(*known) * 1000, Qt::UTC);
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::number(d.year()) + u'/' + two(d.month()) + u'/' + two(d.day()) + u' ' + two(t.hour()) + u':' +
           two(t.minute());
}

bool CsvStream::row(const QStringList &fields)
{
    if (!m_first)
        m_buffer.append('\n');
    m_first = false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            m_buffer.append(';');
        m_buffer.append(csvField(fields[i]).toUtf8());
    }
    return m_buffer.size() < 64 * 1024 || flush();
}

bool CsvStream::flush()
{
    if (m_ok && !m_buffer.isEmpty())
        m_ok = m_out.write(m_buffer) == m_buffer.size();
    m_buffer.clear();
    return m_ok;
}

bool CsvStream::finish()
{
    return flush();
}

ExportOutcome writeRowsInChunks(const QString &path, const QStringList &heading, const std::vector<QString> &udids,
                                const ChunkRows &rowsOf, const std::function<bool()> &cancelled,
                                std::atomic<size_t> *done)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return ExportOutcome::CannotSave;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ExportOutcome::CannotSave;
    CsvStream csv(file);
    bool ok = csv.row(heading);
    constexpr size_t kChunkRows = 4096;
    for (size_t start = 0; ok && start < udids.size(); start += kChunkRows) {
        if (cancelled && cancelled()) {
            file.cancelWriting();
            return ExportOutcome::Cancelled;
        }
        const size_t end = std::min(udids.size(), start + kChunkRows);
        const std::vector<BoxKey> keys(udids.begin() + qsizetype(start), udids.begin() + qsizetype(end));
        for (const auto &row : rowsOf(keys)) {
            if (!row) {
                file.cancelWriting();
                return ExportOutcome::RecordGone;
            }
            ok = ok && csv.row(*row);
        }
        if (done)
            done->store(end, std::memory_order_relaxed);
    }
    if (!ok || !csv.finish() || !file.commit())
        return ExportOutcome::CannotSave;
    return ExportOutcome::Written;
}

ExportOutcome writeExport(BoxStore &store, const std::vector<QString> &udids, const QString &path,
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done)
{
    LocalTimeFormatter time;
    Box &box = store.box(QLatin1String(db::kDevicesBox));
    const AdapterLookup adapters = store.adapterLookup();
    const auto rowsOf = [&](const std::vector<BoxKey> &keys) {
        // Read in file order, written in selection order.
        db::DeviceTable rows;
        std::vector<size_t> rowOf(keys.size(), SIZE_MAX);
        box.readValues(keys, [&](size_t position, const char *value, qsizetype size) {
            rowOf[position] = rows.size();
            rows.append(value, size, adapters);
            return true;
        });
        std::vector<std::optional<QStringList>> out;
        out.reserve(keys.size());
        using F = db::DeviceTable;
        for (size_t r : rowOf) {
            if (r == SIZE_MAX)
                out.emplace_back();
            else
                out.emplace_back(QStringList{time.format(rows.updatedMs(r)), rows.text(r, F::Udid),
                                             rows.text(r, F::Name), rows.text(r, F::Model), rows.text(r, F::Sn),
                                             rows.text(r, F::WifiMac), rows.text(r, F::EthernetMac)});
        }
        return out;
    };
    return writeRowsInChunks(path, exportRows({}).front(), udids, rowsOf, cancelled, done);
}

QString dashboardLink(const QString &baseUrl, const HistorySelection &selection)
{
    Json list = Json::array();
    for (const auto &[udid, name] : selection.entries()) {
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
