#pragma once

#include "plans/plan.h"
#include "site_run.h"

#include <functional>
#include <vector>

namespace siterun {

// A plan's rows as the run gives them: the row that names the monitor by its MAC or serial,
// else the next row in plan order that names none. Each row marked is handed to `keep`,
// which stores it; a failed row keeps the sentence `describe` makes of its problem (by
// default, its translation key).
class PlanAssignments : public Assignments
{
public:
    using Keep = std::function<void(size_t index, const plans::Row &row)>;
    using Describe = std::function<QString(const Problem &problem)>;
    PlanAssignments(plans::Plan plan, Keep keep, Describe describe = {});
    // In a shared site, who of the team holds each row, by index ("" for none): a monitor that
    // a held row names is skipped with a sentence naming the holder, never written.
    void setHeld(std::vector<QString> holders) { m_held = std::move(holders); }

    // Rows neither written nor skipped, failed ones included: a failed row is given again.
    int64_t left() const override;
    Assignment assign(const Device &device) override;
    void written(const Assignment &assignment, const Device &device) override;
    void failed(const Assignment &assignment, const Problem &problem) override;

    const plans::Plan &plan() const { return m_plan; }

private:
    plans::Plan m_plan;
    Keep m_keep;
    Describe m_describe;
    std::vector<QString> m_held;
};

} // namespace siterun
