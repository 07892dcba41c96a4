/*
 * Turns a plan into two CSV tables and works out the file names that go with them. Each table is
 * built as rows of text, joined by history::csvText, then converted to UTF-8 behind a byte-order
 * mark. Headings and values are appended in separate places, so their order must be kept in step
 * by hand. The shared file name and the name read back from such a file are two halves of one rule
 * and must change together.
 */
#include "as_built.h"

#include "history/export.h"

namespace plans {

// Each line follows the heading: ten fixed columns, the extra columns, fourteen about the write,
// then the failure. A column added among the fourteen needs a value in the written branch and one
// more blank in the other, or the failure shifts.
std::vector<QStringList> asBuiltRows(const Plan &plan, const Network &network)
{
    std::vector<QStringList> rows;
    rows.reserve(plan.rows.size() + 1);
    QStringList heading = {QStringLiteral("row"),
                           QStringLiteral("status"),
                           QStringLiteral("name"),
                           QStringLiteral("project"),
                           QStringLiteral("modbus_address"),
                           QStringLiteral("bacnet_instance"),
                           QStringLiteral("wifi_ip"),
                           QStringLiteral("ethernet_ip"),
                           QStringLiteral("mac"),
                           QStringLiteral("serial")};
    heading << plan.extraColumns;
    heading << QStringList{QStringLiteral("sent_name"),
                           QStringLiteral("sent_project"),
                           QStringLiteral("sent_modbus_address"),
                           QStringLiteral("sent_bacnet_instance"),
                           QStringLiteral("sent_wifi_ip"),
                           QStringLiteral("sent_ethernet_ip"),
                           QStringLiteral("sent_uplink"),
                           QStringLiteral("udid"),
                           QStringLiteral("model"),
                           QStringLiteral("monitor_serial"),
                           QStringLiteral("wifi_mac"),
                           QStringLiteral("ethernet_mac"),
                           QStringLiteral("firmware"),
                           QStringLiteral("written_at"),
                           QStringLiteral("failure")};
    rows.push_back(heading);
    const auto number = [](const std::optional<int64_t> &n) { return n ? QString::number(*n) : QString(); };
    for (const Row &r : plan.rows) {
        QStringList out = {QString::number(r.row),
                           QLatin1String(statusName(r.status)),
                           r.name,
                           projectOf(r, network),
                           number(r.modbus),
                           number(r.bacnetId),
                           r.wifiIp,
                           r.ethernetIp,
                           r.mac,
                           r.serial};
        // The loop counts headings, not the row's own values: value(i) gives an empty string past
        // the end, so a row with fewer extras still fills its columns.
        for (qsizetype i = 0; i < plan.extraColumns.size(); ++i)
            out << r.extra.value(i);
        if (r.written) {
            const Written &w = *r.written;
            // Zero means unset for both numbers here and leaves the field blank. The BACnet value
            // is dereferenced only after value_or(0) has shown it to be present and non-zero.
            out << w.name << w.project << (w.site.modbus != 0 ? QString::number(w.site.modbus) : QString())
                << (w.site.bacnetId.value_or(0) != 0 ? QString::number(*w.site.bacnetId) : QString())
                << w.site.wifiIp << w.site.ethernetIp << w.site.uplink << w.udid << w.model << w.sn << w.wifiMac
                << w.ethernetMac << w.firmware << w.at.toUTC().toString(Qt::ISODate);
        } else {
            for (int i = 0; i < 14; ++i)
                out << QString();
        }
        out << (r.status == Status::Failed ? r.failure : QString());
        rows.push_back(out);
    }
    return rows;
}

QByteArray asBuiltCsv(const Plan &plan, const Network &network)
{
    return QByteArray("\xEF\xBB\xBF") + history::csvText(asBuiltRows(plan, network)).toUtf8() + '\n';
}

QByteArray planCsv(const Plan &plan)
{
    std::vector<QStringList> rows;
    rows.push_back(QStringList{QLatin1String(column::kName), QLatin1String(column::kProject),
                               QLatin1String(column::kModbus), QLatin1String(column::kBacnet),
                               QLatin1String(column::kWifiIp), QLatin1String(column::kEthernetIp),
                               QLatin1String(column::kMac), QLatin1String(column::kSerial)} +
                   plan.extraColumns);
    for (const Row &r : plan.rows) {
        // The row's own project is written, not the result of projectOf: an empty cell must stay
        // empty, so that the row still follows the profile's project after an import.
        QStringList out{r.name,
                        r.project,
                        r.modbus ? QString::number(*r.modbus) : QString(),
                        r.bacnetId ? QString::number(*r.bacnetId) : QString(),
                        r.wifiIp,
                        r.ethernetIp,
                        r.mac,
                        r.serial};
        for (qsizetype i = 0; i < plan.extraColumns.size(); ++i)
            out << r.extra.value(i);
        rows.push_back(out);
    }
    return QByteArray("\xEF\xBB\xBF") + history::csvText(rows).toUtf8() + '\n';
}

QString sharedPlanFileName(const Plan &plan)
{
    // The endings come off in this order, so "tower-c.csv" and "tower-c.plan.csv" both reduce to
    // "tower-c" and give the same shared name.
    QString name = plan.name;
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    if (name.endsWith(QLatin1String(".plan"), Qt::CaseInsensitive))
        name.chop(5);
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c < QChar(32))
            c = u'_';
    }
    return (name.isEmpty() ? QStringLiteral("plan") : name) + QStringLiteral(".plan.csv");
}

QString planNameOfFile(const QString &fileName)
{
    static const QLatin1String shared(".plan.csv");
    // A file called just ".plan.csv" has nothing in front of the ending and keeps its name. For
    // "tower-c.plan.CSV" the first 7 characters and the last 4 give "tower-c.CSV".
    if (fileName.size() <= shared.size() || !fileName.endsWith(shared, Qt::CaseInsensitive))
        return fileName;
    // ".plan" goes; the ".csv" keeps its own case.
    return fileName.left(fileName.size() - shared.size()) + fileName.right(4);
}

QString asBuiltFileName(const Plan &plan, const QDateTime &time)
{
    QString name;
    // A dot in first place does not start an extension, so ".csv" becomes "_csv". The cut to 60
    // characters comes before the one-for-one replacement: "Tower C.v2.csv" gives "Tower_C_v2".
    for (const QChar c : plan.name.left(plan.name.lastIndexOf(u'.') > 0 ? plan.name.lastIndexOf(u'.') : plan.name.size()).left(60)) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_';
        name += plain ? c : QChar(u'_');
    }
    if (name.isEmpty())
        name = QStringLiteral("plan");
    // The time is local, while written_at in the table is UTC.
    return QStringLiteral("as_built_") + name + u'_' + time.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".csv");
}

} // namespace plans
