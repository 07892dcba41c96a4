/*
 * Reads a site plan from a CSV table, checks edits to single rows and picks the row that a monitor
 * is to be set up from. Import and edit share one path: readRow checks and normalises the fields,
 * Claims compares the row with other rows of the plan, and checkRecord asks the caller's record.
 * The last two run only on a row whose fields all passed, because a refused field is left empty.
 * Problems are gathered in a Cells object instead of being thrown. Matching relies on the normal
 * forms that readRow stores, and none of these functions changes the plan it is given.
 */
#include "plan.h"

#include "models/device.h"
#include "setup/field_checks.h"

#include <QHash>
#include <QHostAddress>
#include <algorithm>
#include <tuple>

namespace plans {

namespace {

using Reason = Refusal::Reason;

const char *const kKnownColumns[] = {column::kName,   column::kProject,    column::kModbus, column::kBacnet,
                                     column::kWifiIp, column::kEthernetIp, column::kMac,    column::kSerial};

// A header cell as the columns are named: trimmed, in lower case, spaces and dashes read as
// underscores ("Modbus Address" is modbus_address).
QString columnKey(const QString &header)
{
    // Each space or dash is replaced singly, so a heading with two spaces between its words gets
    // two underscores, matches no known column and is kept as an extra one.
    QString key = header.trimmed().toLower();
    key.replace(u' ', u'_');
    key.replace(u'-', u'_');
    return key;
}

std::optional<uint32_t> ipv4(const QString &text)
{
    if (!text.contains(u'.') || !setup::validIp(text))
        return std::nullopt;
    uint32_t out = 0;
    for (const QString &group : text.split(u'.'))
        out = out << 8 | uint32_t(group.toUInt());
    return out;
}

QString ipText(uint32_t address)
{
    return QHostAddress(address).toString();
}

// A submask: ones, then zeros.
std::optional<uint32_t> submask(const QString &text)
{
    const auto mask = ipv4(text.trimmed());
    if (!mask || *mask == 0)
        return std::nullopt;
    const uint32_t inverted = ~*mask;
    if ((inverted & (inverted + 1)) != 0)
        return std::nullopt;
    return mask;
}

int prefixLength(uint32_t mask)
{
    int n = 0;
    // The bound is tested first, since shifting a 32-bit value by 32 is undefined; a mask of all
    // ones stops here with 32.
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

bool hasControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        // The line and paragraph separators have Unicode categories of their own, so the control
        // category alone would let them through.
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// Collects the refusals of one row. Whether it is empty decides if the row is accepted, so a check
// that fails must add to it, not just return an empty value.
struct Cells {
    std::vector<Refusal> refusals;
    void refuse(int row, const char *column, Reason reason, const QString &value, const QString &detail = {})
    {
        refusals.push_back({row, QLatin1String(column), reason, value, detail, {}});
    }
};

// An empty text is no error and gives no value; a refused text also gives no value, and only
// `cells` tells the two apart. The limits `low` and `high` merely word the refusal. The range
// itself is decided by setup::check under the name `check`, so both must be changed together.
std::optional<int64_t> number(const QString &text, const char *check, const char *column, int64_t low,
                              int64_t high, int row, Cells &cells)
{
    if (text.isEmpty())
        return std::nullopt;
    if (!setup::isInteger(text)) {
        cells.refuse(row, column, Reason::NotNumber, text);
        return std::nullopt;
    }
    if (!setup::check(QLatin1String(check), text).isEmpty()) {
        cells.refuse(row, column, Reason::OutOfRange, text, QString::number(low) + u'-' + QString::number(high));
        return std::nullopt;
    }
    return setup::readDecimal(text);
}

// A static address for one interface, read against the profile's subnet of it.
QString address(const QString &text, const QString &mask, const QString &gateway, const QString &own,
                const char *column, int row, Cells &cells)
{
    if (text.isEmpty())
        return {};
    const auto ip = ipv4(text);
    if (!ip) {
        cells.refuse(row, column, Reason::InvalidIp, text);
        return {};
    }
    const auto m = submask(mask);
    if (!m) {
        cells.refuse(row, column, Reason::NoSubnet, text);
        return {};
    }
    const auto base = ipv4(gateway.trimmed()) ? ipv4(gateway.trimmed()) : ipv4(own.trimmed());
    if (base && (*ip & *m) != (*base & *m)) {
        cells.refuse(row, column, Reason::NotInSubnet, text,
                     ipText(*base & *m) + u'/' + QString::number(prefixLength(*m)));
        return {};
    }
    // The bits outside the mask are the host part: in a /24, 0 is the subnet itself and 255 the
    // broadcast address. With /31 and /32 the inverted mask is 1 or 0, and these have no such
    // reserved addresses, so only the gateway is refused there.
    const uint32_t host = *ip & ~*m;
    const bool gatewayItself = ipv4(gateway.trimmed()) == ip;
    if ((~*m > 1 && (host == 0 || host == ~*m)) || gatewayItself) {
        cells.refuse(row, column, Reason::HostAddress, text);
        return {};
    }
    // The text is rebuilt from the number so that an address has one spelling; Claims compares
    // addresses as text.
    return ipText(*ip);
}

// One row read from its texts: every field checked, each problem refused in `cells`.
Row readRow(const RowText &t, int rowNumber, const Network &network, Cells &cells)
{
    // Reading goes on after a refusal, so that the user sees all the field problems of a row at
    // once. The result is usable only if `cells` stayed empty. The extra values, status and write
    // record are left for the caller to fill in.
    Row row;
    row.row = rowNumber;
    row.name = t.name.trimmed();
    if (row.name.isEmpty())
        cells.refuse(rowNumber, column::kName, Reason::Required, row.name);
    else if (hasControl(row.name))
        cells.refuse(rowNumber, column::kName, Reason::BadName, row.name);
    row.project = t.project.trimmed();
    if (hasControl(row.project))
        cells.refuse(rowNumber, column::kProject, Reason::BadName, row.project);
    row.modbus = number(t.modbus.trimmed(), "modbus", column::kModbus, 1, 255, rowNumber, cells);
    row.bacnetId = number(t.bacnetId.trimmed(), "bacnetId", column::kBacnet, 1, 4194303, rowNumber, cells);
    row.wifiIp = address(t.wifiIp.trimmed(), network.wifiSubmask, network.wifiGateway, network.wifiIp,
                         column::kWifiIp, rowNumber, cells);
    row.ethernetIp = address(t.ethernetIp.trimmed(), network.ethernetSubmask, network.ethernetGateway,
                             network.ethernetIp, column::kEthernetIp, rowNumber, cells);
    if (const QString mac = t.mac.trimmed(); !mac.isEmpty()) {
        if (const auto normal = normalMac(mac))
            row.mac = *normal;
        else
            cells.refuse(rowNumber, column::kMac, Reason::InvalidMac, mac);
    }
    row.serial = t.serial.trimmed();
    if (hasControl(row.serial))
        cells.refuse(rowNumber, column::kSerial, Reason::BadName, row.serial);
    return row;
}

// The values of the rows that must stay unique, each with the row that holds it.
class Claims
{
public:
    explicit Claims(const Network &network) : m_network(network) {}

    // The problems of `row` against the values claimed so far.
    void check(const Row &row, Cells &cells) const
    {
        // Modbus and BACnet numbers clash only within the same effective project, while addresses,
        // MACs and serials must be unique across the whole plan.
        const QString project = projectOf(row, m_network);
        const auto against = [&](const QHash<QString, int> &map, const QString &key, const char *column,
                                 const QString &value) {
            if (const auto it = map.constFind(key); it != map.constEnd())
                cells.refusals.push_back({row.row, QLatin1String(column), Reason::InPlan, value,
                                          QString::number(*it), {}});
        };
        if (row.modbus)
            against(m_modbus, numbered(project, *row.modbus), column::kModbus, QString::number(*row.modbus));
        if (row.bacnetId)
            against(m_bacnet, numbered(project, *row.bacnetId), column::kBacnet, QString::number(*row.bacnetId));
        if (!row.wifiIp.isEmpty())
            against(m_ips, row.wifiIp, column::kWifiIp, row.wifiIp);
        // Both interfaces share one map, so a Wi-Fi address also clashes with another row's
        // Ethernet address. A row that uses one address for both gets a single refusal.
        if (!row.ethernetIp.isEmpty() && row.ethernetIp != row.wifiIp)
            against(m_ips, row.ethernetIp, column::kEthernetIp, row.ethernetIp);
        // A whole address clashes with the same whole address or with a bare suffix equal to its
        // last six digits: A1B2C3D4E5F6 against D4E5F6. Two different whole addresses that merely
        // end alike are allowed, which is why their suffixes are kept in a separate map.
        if (row.mac.size() == 12) {
            if (m_fullMacs.contains(row.mac))
                against(m_fullMacs, row.mac, column::kMac, row.mac);
            else
                against(m_suffixes, row.mac.right(6), column::kMac, row.mac);
        } else if (row.mac.size() == 6) {
            if (m_suffixes.contains(row.mac))
                against(m_suffixes, row.mac, column::kMac, row.mac);
            else
                against(m_fullSuffixes, row.mac, column::kMac, row.mac);
        }
        if (!row.serial.isEmpty())
            against(m_serials, row.serial.toUpper(), column::kSerial, row.serial);
    }

    // Call this only after the row has been checked, or the row would clash with itself.
    void claim(const Row &row)
    {
        const QString project = projectOf(row, m_network);
        if (row.modbus)
            m_modbus.insert(numbered(project, *row.modbus), row.row);
        if (row.bacnetId)
            m_bacnet.insert(numbered(project, *row.bacnetId), row.row);
        if (!row.wifiIp.isEmpty())
            m_ips.insert(row.wifiIp, row.row);
        if (!row.ethernetIp.isEmpty())
            m_ips.insert(row.ethernetIp, row.row);
        if (row.mac.size() == 12) {
            m_fullMacs.insert(row.mac, row.row);
            m_fullSuffixes.insert(row.mac.right(6), row.row);
        } else if (row.mac.size() == 6) {
            m_suffixes.insert(row.mac, row.row);
        }
        if (!row.serial.isEmpty())
            m_serials.insert(row.serial.toUpper(), row.row);
    }

private:
    // The line break keeps project and number apart: project "A1" with 2 and project "A" with 12
    // would otherwise share a key. readRow refuses line breaks in a row's project.
    static QString numbered(const QString &project, int64_t n) { return project + u'\n' + QString::number(n); }

    // Held by reference, so the network must outlive the Claims object.
    const Network &m_network;
    QHash<QString, int> m_modbus;
    QHash<QString, int> m_bacnet;
    QHash<QString, int> m_ips;
    QHash<QString, int> m_fullMacs;
    QHash<QString, int> m_fullSuffixes; // the last six digits of the whole addresses
    QHash<QString, int> m_suffixes;     // access point suffixes given alone
    QHash<QString, int> m_serials;
};

void checkRecord(const Row &row, const QString &udid, const Network &network, const RecordClashes &recordClashes,
                 Cells &cells)
{
    if (!recordClashes)
        return;
    commissioning::SiteValues values;
    // Zero stands for no Modbus address here; a row that sets none of the four values has nothing
    // to look up.
    values.modbus = row.modbus.value_or(0);
    values.bacnetId = row.bacnetId;
    values.wifiIp = row.wifiIp;
    values.ethernetIp = row.ethernetIp;
    if (values.modbus == 0 && !values.bacnetId && values.wifiIp.isEmpty() && values.ethernetIp.isEmpty())
        return;
    for (const commissioning::Clash &c : recordClashes(udid, projectOf(row, network), values)) {
        using Kind = commissioning::Clash::Kind;
        // A clash that is neither Modbus nor BACnet is about an address, and its column is found
        // by comparing the value with the row's Wi-Fi address; anything else is put down to
        // Ethernet.
        const char *col = c.kind == Kind::Modbus   ? column::kModbus
                          : c.kind == Kind::Bacnet ? column::kBacnet
                          : c.value == row.wifiIp  ? column::kWifiIp
                                                   : column::kEthernetIp;
        cells.refusals.push_back({row.row, QLatin1String(col), Reason::InRecord, c.value, c.name, c.udid});
    }
}

void sortRefusals(std::vector<Refusal> &refusals, const QStringList &columnOrder)
{
    // A refusal about the whole row has an empty column name, for which indexOf gives -1, so it
    // sorts ahead of the row's fields. The stable sort keeps two refusals of one field in the
    // order they were found: plan first, then record.
    const auto rank = [&](const QString &c) { return columnOrder.indexOf(c); };
    std::stable_sort(refusals.begin(), refusals.end(), [&](const Refusal &a, const Refusal &b) {
        return std::make_tuple(a.row, rank(a.column)) < std::make_tuple(b.row, rank(b.column));
    });
}

} // namespace

QString rowLabel(const Row &row)
{
    // The name goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("Row %1: %2").arg(row.row).arg(row.name);
}

const char *statusName(Status status)
{
    switch (status) {
    case Status::Pending:
        return "pending";
    case Status::Written:
        return "written";
    case Status::Failed:
        return "failed";
    case Status::Skipped:
        return "skipped";
    }
    return "pending";
}

Network Network::ofProfile(const QVariantMap &values)
{
    Network n;
    // A missing or blank project leaves the default that Network starts with.
    const QString project = values.value(QStringLiteral("project")).toString().trimmed();
    if (!project.isEmpty())
        n.project = project;
    n.wifiSubmask = values.value(QStringLiteral("wifiSubmask")).toString();
    n.wifiGateway = values.value(QStringLiteral("wifiGateway")).toString();
    n.wifiIp = values.value(QStringLiteral("wifiIp")).toString();
    n.ethernetSubmask = values.value(QStringLiteral("ethernetSubmask")).toString();
    n.ethernetGateway = values.value(QStringLiteral("ethernetGateway")).toString();
    n.ethernetIp = values.value(QStringLiteral("ethernetIp")).toString();
    return n;
}

QString projectOf(const Row &row, const Network &network)
{
    return row.project.isEmpty() ? network.project : row.project;
}

std::optional<QString> normalMac(const QString &text)
{
    QString hex;
    // Separators are dropped wherever they stand, so "a1:b2:c3:d4:e5:f6" and "a1b2.c3d4.e5f6" both
    // give A1B2C3D4E5F6. A space or any other character refuses the whole text.
    for (const QChar c : text) {
        if (c == u':' || c == u'-' || c == u'.')
            continue;
        const QChar u = c.toUpper();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
        hex += u;
    }
    if (hex.size() != 12 && hex.size() != 6)
        return std::nullopt;
    return hex;
}

std::variant<Import, FileProblem> importPlan(const CsvTable &table, const Network &network,
                                             const RecordClashes &recordClashes)
{
    // Where each known column stands in the header; -1 for one the plan does not have.
    QHash<QString, int> known;
    std::vector<int> extraAt;
    Import out;
    for (int i = 0; i < table.header.size(); ++i) {
        const QString key = columnKey(table.header[i]);
        const bool isKnown = std::any_of(std::begin(kKnownColumns), std::end(kKnownColumns),
                                         [&](const char *c) { return key == QLatin1String(c); });
        if (!isKnown) {
            // The positions and the headings grow together, so that each row's extra values later
            // line up with extraColumns.
            extraAt.push_back(i);
            out.plan.extraColumns << table.header[i].trimmed();
            continue;
        }
        // A known column given twice rejects the file, since it would be unclear which one counts;
        // "Wifi IP" and "wifi-ip" are the same column here. Extra columns may repeat.
        if (known.contains(key))
            return FileProblem{FileProblem::Kind::DuplicateColumn, 1, key};
        known.insert(key, i);
    }
    if (!known.contains(QLatin1String(column::kName)))
        return FileProblem{FileProblem::Kind::NoNameColumn, 1};

    QStringList columnOrder;
    for (const char *c : kKnownColumns)
        columnOrder << QLatin1String(c);
    const auto cell = [&](const CsvRecord &r, const char *c) {
        // A column the plan lacks and a record that ends early both read as an empty cell.
        const int at = known.value(QLatin1String(c), -1);
        return at >= 0 && at < r.fields.size() ? r.fields[at] : QString();
    };
    Claims claims(network);
    out.plan.rows.reserve(table.records.size());
    for (const CsvRecord &r : table.records) {
        Cells cells;
        // A spreadsheet may end rows with empty fields past the header's last column.
        bool tooMany = false;
        for (qsizetype i = table.header.size(); i < r.fields.size(); ++i)
            tooMany = tooMany || !r.fields[i].trimmed().isEmpty();
        if (tooMany)
            cells.refuse(r.row, "", Reason::TooManyFields, QString(), QString::number(table.header.size()));
        const RowText text{cell(r, column::kName),   cell(r, column::kProject), cell(r, column::kModbus),
                           cell(r, column::kBacnet), cell(r, column::kWifiIp),  cell(r, column::kEthernetIp),
                           cell(r, column::kMac),    cell(r, column::kSerial)};
        Row row = readRow(text, r.row, network, cells);
        if (cells.refusals.empty()) {
            // The row is compared with the accepted rows before it. The record is asked with an
            // empty udid, because no monitor has been written from a row that is just being
            // imported.
            claims.check(row, cells);
            checkRecord(row, QString(), network, recordClashes, cells);
        }
        if (!cells.refusals.empty()) {
            sortRefusals(cells.refusals, columnOrder);
            out.refusals.insert(out.refusals.end(), cells.refusals.begin(), cells.refusals.end());
            ++out.refusedRows;
            continue;
        }
        for (const int at : extraAt)
            row.extra << (at < r.fields.size() ? r.fields[at] : QString());
        // Only an accepted row reaches this point. If rows 2 and 5 both have Modbus 7 in one
        // project, row 5 is refused with "2" as detail; had row 2 been refused for its name, row 5
        // would pass.
        claims.claim(row);
        out.plan.rows.push_back(std::move(row));
    }
    return out;
}

RowText textOf(const Row &row)
{
    const auto n = [](const std::optional<int64_t> &v) { return v ? QString::number(*v) : QString(); };
    return {row.name, row.project, n(row.modbus), n(row.bacnetId), row.wifiIp, row.ethernetIp, row.mac, row.serial};
}

std::variant<Row, std::vector<Refusal>> editRow(const Plan &plan, size_t index, const RowText &text,
                                                const Network &network, const RecordClashes &recordClashes)
{
    // An index outside the plan throws std::out_of_range.
    const Row &old = plan.rows.at(index);
    Cells cells;
    Row row = readRow(text, old.row, network, cells);
    if (cells.refusals.empty()) {
        Claims claims(network);
        // All the other rows are claimed before the check, so that an edit also clashes with rows
        // further down, unlike an import, which looks only at earlier ones. The edited row is left
        // out, or its unchanged values would clash with themselves.
        for (size_t i = 0; i < plan.rows.size(); ++i) {
            if (i != index)
                claims.claim(plan.rows[i]);
        }
        claims.check(row, cells);
        checkRecord(row, old.written ? old.written->udid : QString(), network, recordClashes, cells);
    }
    if (!cells.refusals.empty())
        return cells.refusals;
    // The editor's texts do not carry these, so they come from the old row: a written row stays
    // written, with the record of what was sent then, even if its planned values have changed.
    row.extra = old.extra;
    row.status = old.status;
    row.failure = old.failure;
    row.written = old.written;
    return row;
}

Match match(const Plan &plan, const ::Device &device)
{
    // Brings the monitor's addresses to the form normalMac stores, so that the two can be compared
    // as plain text.
    const auto plain = [](const QString &mac) {
        QString hex = mac;
        hex.remove(u':');
        hex.remove(u'-');
        return hex.toUpper();
    };
    const QString wifi = plain(device.dmac);
    const QString ethernet = device.dethmac ? plain(*device.dethmac) : QString();
    const QString apSuffix = device.apName().right(6);
    const QString serial = device.dsn.trimmed();
    const auto names = [&](const Row &r) {
        if (r.mac.size() == 12 && (r.mac == wifi || (!ethernet.isEmpty() && r.mac == ethernet)))
            return true;
        if (r.mac.size() == 6 && !wifi.isEmpty() && r.mac == apSuffix)
            return true;
        return !r.serial.isEmpty() && !serial.isEmpty() && r.serial.compare(serial, Qt::CaseInsensitive) == 0;
    };
    // This pass comes first so that a monitor already written gets its own row back, even if
    // another row names it or is still free.
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const Row &r = plan.rows[i];
        if (r.status == Status::Written && r.written && r.written->udid == device.dudid)
            return {Match::Kind::AlreadyWritten, i, names(r)};
    }
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const Row &r = plan.rows[i];
        // The first row that names the monitor decides, whatever its status. A written row found
        // here belongs to another monitor, since the pass above would have returned for this one.
        if ((r.mac.isEmpty() && r.serial.isEmpty()) || !names(r))
            continue;
        switch (r.status) {
        case Status::Written:
            return {Match::Kind::Taken, i, true};
        case Status::Skipped:
            return {Match::Kind::Skipped, i, true};
        case Status::Pending:
        case Status::Failed:
            return {Match::Kind::Row, i, true};
        }
    }
    // Only rows that name no monitor are handed out in turn. If row 2 has a MAC and rows 3 and 4
    // have neither MAC nor serial, an unlisted monitor gets row 3, and the next one row 4 once row
    // 3 is written.
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const Row &r = plan.rows[i];
        if (r.mac.isEmpty() && r.serial.isEmpty() && (r.status == Status::Pending || r.status == Status::Failed))
            return {Match::Kind::Row, i, false};
    }
    return {};
}

QVariantMap rowValues(const Row &row)
{
    // Unset fields are left out of the map rather than inserted empty, so that the caller can tell
    // them from values the row does set.
    QVariantMap v;
    v.insert(QStringLiteral("deviceName"), row.name);
    if (!row.project.isEmpty())
        v.insert(QStringLiteral("project"), row.project);
    if (row.modbus)
        v.insert(QStringLiteral("modbus"), QVariant::fromValue<qint64>(*row.modbus));
    if (row.bacnetId)
        v.insert(QStringLiteral("bacnetId"), QVariant::fromValue<qint64>(*row.bacnetId));
    if (!row.wifiIp.isEmpty()) {
        v.insert(QStringLiteral("wifiIp"), row.wifiIp);
        v.insert(QStringLiteral("wifiDhcp"), false);
    }
    if (!row.ethernetIp.isEmpty()) {
        v.insert(QStringLiteral("ethernetIp"), row.ethernetIp);
        v.insert(QStringLiteral("ethernetDhcp"), false);
    }
    return v;
}

} // namespace plans
