#include "report.h"

#include <algorithm>

namespace history {

QString reportFileName(const QDateTime &time)
{
    // The export's stamp, under the report's own name.
    return exportFileName(time).replace(QStringLiteral("device_export_"), QStringLiteral("commissioning_report_"));
}

QStringList reportHeading()
{
    return {QStringLiteral("name"),
            QStringLiteral("project"),
            QStringLiteral("udid"),
            QStringLiteral("sn"),
            QStringLiteral("model"),
            QStringLiteral("firmware"),
            QStringLiteral("modbus_address"),
            QStringLiteral("bacnet_instance"),
            QStringLiteral("ips"),
            QStringLiteral("uplink"),
            QStringLiteral("written_at")};
}

namespace {

QString addresses(const commissioning::SiteValues &site)
{
    QStringList out;
    if (!site.wifiIp.isEmpty())
        out << QStringLiteral("wifi ") + site.wifiIp;
    if (!site.ethernetIp.isEmpty())
        out << QStringLiteral("ethernet ") + site.ethernetIp;
    return out.join(QStringLiteral(", "));
}

} // namespace

QStringList reportRow(const commissioning::Record &r, const QString &time)
{
    const auto &s = r.site;
    return {r.name,
            r.project,
            r.udid,
            r.sn,
            r.model,
            r.firmware,
            s.modbus != 0 ? QString::number(s.modbus) : QString(),
            s.bacnetId.value_or(0) != 0 ? QString::number(*s.bacnetId) : QString(),
            addresses(s),
            s.uplink,
            time};
}

QStringList reportRow(const db::Device &d, const QString &time)
{
    return {d.name, d.project, d.udid, d.sn, d.model, QString(), QString(), QString(), QString(), QString(), time};
}

namespace {

// The rows of one chunk of udids: from the record, else from the history; none for a udid
// that neither holds.
std::vector<std::optional<QStringList>> chunkRows(BoxStore &store, const std::vector<BoxKey> &keys,
                                                  LocalTimeFormatter &time)
{
    const AdapterLookup adapters = store.adapterLookup();
    std::vector<std::optional<QStringList>> rows(keys.size());
    store.box(QLatin1String(commissioning::kBox))
        .readValues(keys, [&](size_t position, const char *value, qsizetype size) {
            BoxReader reader(value, size, adapters);
            const BoxValue v = reader.readValue();
            const auto *record = std::get_if<BoxRecord>(&v);
            if (record && record->typeId == commissioning::RecordAdapter::kTypeId) {
                const auto &r = std::any_cast<const commissioning::Record &>(record->value);
                rows[position] = reportRow(r, time.format(r.writtenAt.toMSecsSinceEpoch()));
            }
            return true;
        });
    std::vector<BoxKey> missing;
    std::vector<size_t> where;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!rows[i]) {
            missing.push_back(keys[i]);
            where.push_back(i);
        }
    }
    if (missing.empty())
        return rows;
    db::DeviceTable devices;
    std::vector<size_t> rowOf(missing.size(), SIZE_MAX);
    store.box(QLatin1String(db::kDevicesBox))
        .readValues(missing, [&](size_t position, const char *value, qsizetype size) {
            rowOf[position] = devices.size();
            devices.append(value, size, adapters);
            return true;
        });
    for (size_t i = 0; i < missing.size(); ++i) {
        if (rowOf[i] != SIZE_MAX)
            rows[where[i]] =
                reportRow(devices.device(rowOf[i]),
                          devices.timeKnown(rowOf[i]) ? time.format(devices.updatedMs(rowOf[i])) : QString());
    }
    return rows;
}

} // namespace

ExportOutcome writeReport(BoxStore &store, const std::vector<QString> &udids, const QString &path,
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done, QString *why)
{
    LocalTimeFormatter time;
    return writeRowsInChunks(
        path, reportHeading(), udids,
        [&](const std::vector<BoxKey> &keys, CsvStream &csv) {
            for (const auto &row : chunkRows(store, keys, time)) {
                if (!row)
                    return false;
                csv.row(*row);
            }
            return true;
        },
        cancelled, done, why);
}

} // namespace history
