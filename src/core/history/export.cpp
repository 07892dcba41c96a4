#include "export.h"

#include "util/json.h"

#include <algorithm>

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
