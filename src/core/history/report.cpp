/*
 * Builds the commissioning report as CSV, one row per monitor. writeReport first settles the list
 * of udids, adding the team's own monitors, then hands writeRowsInChunks a callback that runs for
 * each chunk. That callback asks chunkRows, which takes a row from the commissioning box, lets a
 * later team write replace it, and turns to the history box for what is still empty. The time
 * formatter and the count of team rows are shared by all chunks of one report.
 */
#include "report.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace history {

QString reportFileName(const QDateTime &time)
{
    // The export's stamp, under the report's own name.
    return exportFileName(time).replace(QStringLiteral("device_export_"), QStringLiteral("commissioning_report_"));
}

QStringList reportHeading()
{
    // The order here fixes the columns: both reportRow overloads return eleven fields in this same
    // order, and nothing compares their number with the heading.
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
    // A zero address or instance leaves its cell empty. value_or(0) treats an unset instance like
    // zero, so the dereference is reached only when there is a value.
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
    // The five empty strings hold the places of firmware, modbus_address, bacnet_instance, ips and
    // uplink, so that the time still falls under written_at.
    return {d.name, d.project, d.udid, d.sn, d.model, QString(), QString(), QString(), QString(), QString(), time};
}

namespace {

// The rows of one chunk of udids: from the record, else from the history; none for a udid
// that neither holds. The team's write of a monitor stands over this computer's when it is
// later, and over the history's; `fromTeam` counts the rows it gave.
std::vector<std::optional<QStringList>> chunkRows(BoxStore &store, const std::vector<BoxKey> &keys,
                                                  LocalTimeFormatter &time, const TeamWrites *team, size_t &fromTeam)
{
    const AdapterLookup adapters = store.adapterLookup();
    std::vector<std::optional<QStringList>> rows(keys.size());
    // The lowest value stands for "no record here", so that a team write of such a monitor
    // compares as later and fills the row.
    std::vector<qint64> recordedAt(keys.size(), std::numeric_limits<qint64>::min());
    store.box(QLatin1String(commissioning::kBox))
        .readValues(keys, [&](size_t position, const char *value, qsizetype size) {
            BoxReader reader(value, size, adapters);
            const BoxValue v = reader.readValue();
            const auto *record = std::get_if<BoxRecord>(&v);
            // The type id is checked before the cast; a value of another type leaves the row
            // empty, and the history is asked for it below.
            if (record && record->typeId == commissioning::RecordAdapter::kTypeId) {
                const auto &r = std::any_cast<const commissioning::Record &>(record->value);
                recordedAt[position] = r.writtenAt.toMSecsSinceEpoch();
                rows[position] = reportRow(r, time.format(recordedAt[position]));
            }
            return true;
        });
    if (team && !team->isEmpty()) {
        for (size_t i = 0; i < keys.size(); ++i) {
            // The team's writes are keyed by text, so a key of another kind counts as not found.
            const auto *udid = std::get_if<QString>(&keys[i]);
            const auto it = udid ? team->constFind(*udid) : team->constEnd();
            if (it == team->constEnd())
                continue;
            const qint64 at = it->writtenAt.toMSecsSinceEpoch();
            // Strictly later: when both were written in the same millisecond, this computer's
            // record stays.
            if (at > recordedAt[i]) {
                rows[i] = reportRow(*it, time.format(at));
                ++fromTeam;
            }
        }
    }
    // The two lists run side by side: missing[i] belongs in rows[where[i]]. With rows 1 and 3 of
    // four empty, `where` is {1, 3}.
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
            // The size before the append is the index of the row about to be added. Noting it by
            // position keeps a udid the history lacks from shifting the ones after it; that one
            // stays at SIZE_MAX.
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
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done, QString *why,
                          const TeamWrites *team, size_t *fromTeam)
{
    // One formatter serves the whole report, so the zone offsets found for one chunk are reused by
    // the next.
    LocalTimeFormatter time;
    size_t teamRows = 0;
    // The team's monitors that this computer's record does not hold and that were not asked
    // for already, oldest write first.
    std::vector<QString> all;
    if (team && !team->isEmpty()) {
        const Box &record = store.box(QLatin1String(commissioning::kBox));
        const QSet<QString> asked(udids.begin(), udids.end());
        std::vector<const commissioning::Record *> added;
        for (const commissioning::Record &r : *team) {
            // A monitor this computer's record holds but the caller did not ask for is left out
            // here too, even if the team wrote it.
            if (!asked.contains(r.udid) && !record.contains(r.udid))
                added.push_back(&r);
        }
        std::sort(added.begin(), added.end(), [](const auto *a, const auto *b) {
            // The hash gives the records in no fixed order, so equal times are settled by udid;
            // the same data then gives the same row order.
            const qint64 x = a->writtenAt.toMSecsSinceEpoch(), y = b->writtenAt.toMSecsSinceEpoch();
            return x != y ? x < y : a->udid < b->udid;
        });
        all.reserve(udids.size() + added.size());
        all.insert(all.end(), udids.begin(), udids.end());
        for (const commissioning::Record *r : added)
            all.push_back(r->udid);
    }
    const ExportOutcome outcome = writeRowsInChunks(
        path, reportHeading(), all.empty() ? udids : all,
        [&](const std::vector<BoxKey> &keys, CsvStream &csv) {
            for (const auto &row : chunkRows(store, keys, time, team, teamRows)) {
                // One udid without a row stops the report, so no file is saved that silently lacks
                // a monitor.
                if (!row)
                    return false;
                csv.row(*row);
            }
            return true;
        },
        cancelled, done, why);
    // Set for every outcome: after a cancelled or failed report it counts the team rows built so
    // far, not rows in a saved file.
    if (fromTeam)
        *fromTeam = teamRows;
    return outcome;
}

} // namespace history
