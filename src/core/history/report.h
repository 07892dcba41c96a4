#pragma once

#include "commissioning.h"
#include "db/devices.h"
#include "export.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

// The commissioning report: one row per monitor with the columns an integrator hands over,
// written with the same CSV rules as the history export.
namespace history {

// "commissioning_report_" + "yMMdd_HHmm" + ".csv".
QString reportFileName(const QDateTime &time);
QStringList reportHeading();
// A monitor of the record; `time` is its write time as the report shows it.
QStringList reportRow(const commissioning::Record &record, const QString &time);
// A monitor the history knows but the record does not (configured before the record was
// kept): what the history holds, the rest empty.
QStringList reportRow(const db::Device &device, const QString &time);

// In a shared site, what the team's other computers wrote: each monitor's latest write
// there, by udid.
using TeamWrites = QHash<QString, commissioning::Record>;

// The report of the given monitors, in the order given, written to `path` only when whole
// (a stopped or failed report leaves no file behind). Runs on the store's worker, with the
// commissioning box open; `cancelled` is asked between chunks and `done` counts the rows. `why`
// as for writeRowsInChunks.
//
// With `team` (a shared site), a monitor the team wrote later than this computer's record
// (or that the record does not hold) gets the team's write, and every monitor of `team`
// that neither the record nor `udids` holds follows the given ones, oldest write first.
// `fromTeam`, when given, gets how many rows came from `team`.
ExportOutcome writeReport(BoxStore &store, const std::vector<QString> &udids, const QString &path,
                          const std::function<bool()> &cancelled, std::atomic<size_t> *done,
                          QString *why = nullptr, const TeamWrites *team = nullptr, size_t *fromTeam = nullptr);

} // namespace history
