#pragma once

#include "models/dconfig.h"
#include "session/field_session.h"
#include "siterun/site_run.h"

#include <QString>
#include <functional>
#include <optional>

class AppContext;

// Where the run's values come from: a plan's rows over its profile, or a numbered profile.
struct RunSource {
    uint32_t planId = 0; // 0: the profile's numbers
    uint32_t profileId = 0;
    // The rows of the plan as the run started, to name each row as the plan's file does.
    std::function<int(size_t index)> rowNumber;
};

// The run's writes in the tool's records, exactly as a write by Configure Device: the
// history entry, the profile's counter, the commissioning record with its plan and row, the
// plan row's status (session/after_write.h). A monitor is already written when the
// commissioning record holds it, or, in a shared site, the file of any computer of the team.
class RunRecord : public siterun::Record
{
public:
    // `common`: the values every monitor gets; `sent`: the configuration the last write sent.
    RunRecord(AppContext &context, RunSource source, QVariantMap common,
              std::function<std::optional<Dconfig>()> sent);

    bool written(const Device &device) const override;
    void record(const Device &device, const siterun::Assignment &assignment) override;

    // The reason the last write's records were not all written; none when they were.
    const std::optional<QString> &lastFailure() const { return m_lastFailure; }

private:
    AppContext &m_context;
    RunSource m_source;
    QVariantMap m_common;
    std::function<std::optional<Dconfig>()> m_sent;
    std::optional<QString> m_lastFailure;
};
