#pragma once

#include "plan.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// The as-built: the document an integrator receives once a site is commissioned. One row per
// plan row, in plan order: the plan's values, what was actually sent, which monitor took it
// (udid, serial, MACs, firmware), when, and the row's status. Written with the history
// export's CSV rules (";" between fields, quoted where needed, formulas made plain text).
namespace plans {

// The heading row, then one row per plan row.
std::vector<QStringList> asBuiltRows(const Plan &plan, const Network &network);
// The whole CSV text, UTF-8, with a byte-order mark so that a spreadsheet reads it as UTF-8.
QByteArray asBuiltCsv(const Plan &plan, const Network &network);
// "as_built_<plan>_yyyyMMdd_HHmm.csv", with the plan's name reduced to what every file
// system takes.
QString asBuiltFileName(const Plan &plan, const QDateTime &time);

// The plan itself as a plan file (its columns and its other columns, one line per row, with
// the as-built's CSV rules), for the team: a plan read from it is the same plan, under the
// name it has here.
QByteArray planCsv(const Plan &plan);
// "<plan name>.plan.csv": the plan's file in a shared site folder; its name keeps the
// plan's own, so that every computer's import of it names it alike.
QString sharedPlanFileName(const Plan &plan);
// The name a plan imported from the file `fileName` goes by: the file's name, except that a
// plan's file of a shared site ("tower-c.plan.csv") gives back the name the plan has on the
// computer that shared it ("tower-c.csv"), which shares it again under the same file.
QString planNameOfFile(const QString &fileName);

} // namespace plans
