/*
 * Answers which row of the plan a monitor gets and marks that row afterwards. assign matches the
 * device against the plan and puts the row's index into the assignment's key; written and failed
 * find the row again by that key. They change m_plan itself, so the next match and left work with
 * the new status, and then pass the row to m_keep.
 */
#include "plan_assignments.h"

#include <QDateTime>
#include <algorithm>

namespace siterun {

PlanAssignments::PlanAssignments(plans::Plan plan, Keep keep, Describe describe)
    : m_plan(std::move(plan)), m_keep(std::move(keep)), m_describe(std::move(describe))
{
}

int64_t PlanAssignments::left() const
{
    return std::count_if(m_plan.rows.begin(), m_plan.rows.end(), [](const plans::Row &r) {
        return r.status == plans::Status::Pending || r.status == plans::Status::Failed;
    });
}

Assignment PlanAssignments::assign(const Device &device)
{
    const plans::Match m = plans::match(m_plan, device);
    Assignment a;
    if (m.kind != plans::Match::Kind::None) {
        a.key = int64_t(m.index);
        a.label = plans::rowLabel(m_plan.rows[m.index]);
        // The row that names this monitor is another computer's: not this run's to write.
        const QString holder = m.kind != plans::Match::Kind::Row && m.index < m_held.size() ? m_held[m.index] : QString();
        // m_held may be shorter than the plan, or empty when no holders were set; a row beyond its
        // end has no holder.
        if (!holder.isEmpty()) {
            a.kind = Assignment::Kind::Skipped;
            a.problem = {QLatin1String(reason::kHeld), {}, holder};
            return a;
        }
    }
    switch (m.kind) {
    case plans::Match::Kind::Row:
        a.kind = Assignment::Kind::Give;
        a.values = plans::rowValues(m_plan.rows[m.index]);
        break;
    case plans::Match::Kind::AlreadyWritten:
        a.kind = Assignment::Kind::AlreadyWritten;
        break;
    case plans::Match::Kind::Skipped:
        a.kind = Assignment::Kind::Skipped;
        break;
    case plans::Match::Kind::Taken:
        a.kind = Assignment::Kind::Refused;
        a.problem = {QLatin1String(reason::kTaken), {}};
        break;
    case plans::Match::Kind::None:
        a.kind = Assignment::Kind::Refused;
        a.problem = {QLatin1String(reason::kNoRow), {}};
        break;
    }
    return a;
}

// The key must come from an assign that found a row; at() throws for an index outside the plan.
void PlanAssignments::written(const Assignment &assignment, const Device &device)
{
    plans::Row &row = m_plan.rows.at(size_t(assignment.key));
    row.status = plans::Status::Written;
    // The row may have failed earlier in the run and been given again.
    row.failure.clear();
    plans::Written w;
    w.at = QDateTime::currentDateTimeUtc();
    w.udid = device.dudid;
    w.model = device.dmodel;
    w.sn = device.dsn;
    w.firmware = device.dfwv;
    w.wifiMac = device.dmac;
    w.ethernetMac = device.dethmac.value_or(QString());
    w.name = row.name;
    w.project = row.project;
    row.written = w;
    // Called last, so the row handed over is complete.
    if (m_keep)
        m_keep(size_t(assignment.key), row);
}

void PlanAssignments::failed(const Assignment &assignment, const Problem &problem)
{
    plans::Row &row = m_plan.rows.at(size_t(assignment.key));
    // A written row stays written: a later failure must not put it back among the rows left to
    // give.
    if (row.status == plans::Status::Written)
        return;
    row.status = plans::Status::Failed;
    row.failure = m_describe ? m_describe(problem) : problem.key;
    if (m_keep)
        m_keep(size_t(assignment.key), row);
}

} // namespace siterun
