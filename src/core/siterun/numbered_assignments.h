#pragma once

#include "profiles/profile.h"
#include "site_run.h"

#include <functional>

namespace siterun {

// A numbered profile as the run's assignments: each monitor gets the profile's values for
// its next number, and a write moves the counter on. `keep` is told each number written,
// which it records as the counter. A failed write gives its number to the next monitor.
class NumberedAssignments : public Assignments
{
public:
    using Keep = std::function<void(int64_t written)>;
    NumberedAssignments(profiles::Profile profile, Keep keep);

    int64_t left() const override;
    Assignment assign(const Device &device) override;
    void written(const Assignment &assignment, const Device &device) override;
    void failed(const Assignment &assignment, const Problem &problem) override;

    const profiles::Profile &profile() const { return m_profile; }

private:
    profiles::Profile m_profile;
    Keep m_keep;
};

} // namespace siterun
