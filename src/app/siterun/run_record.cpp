#include "siterun/run_record.h"

#include "history/site_share.h"
#include "session/after_write.h"
#include "session/app_context.h"
#include "setup/setup_state.h"
#include "util/stdout_line.h"

RunRecord::RunRecord(AppContext &context, RunSource source, QVariantMap common,
                     std::function<std::optional<Dconfig>()> sent)
    : m_context(context), m_source(std::move(source)), m_common(std::move(common)), m_sent(std::move(sent))
{
}

bool RunRecord::written(const Device &device) const
{
    // A record that is off knows nothing written.
    commissioning::Log &log = m_context.commissioning();
    if (log.waitReady() && log.has(device.dudid))
        return true;
    // In a shared site, a monitor another computer wrote is written too.
    const site::Share &share = m_context.siteShare();
    return share.sharing() && share.snapshot()->latest(device.dudid);
}

void RunRecord::record(const Device &device, const siterun::Assignment &assignment)
{
    // The form as the write filled it: the monitor's own configuration, the common values,
    // then the monitor's own values.
    SetupState form;
    form.load(std::nullopt, device.dconfig);
    for (const QVariantMap *set : {static_cast<const QVariantMap *>(&m_common), &assignment.values}) {
        for (auto it = set->cbegin(); it != set->cend(); ++it)
            form.setValue(it.key(), it.value());
    }
    WrittenMonitor w;
    w.device = device;
    w.project = form.project;
    w.name = form.deviceName;
    if (const auto sent = m_sent ? m_sent() : std::nullopt)
        w.sent = *sent;
    else
        w.sent = form.toDconfig();
    if (m_source.planId != 0) {
        const size_t index = size_t(assignment.key);
        w.plan = AppliedPlan{m_source.planId, m_source.profileId, index,
                             m_source.rowNumber ? m_source.rowNumber(index) : int(index) + 1, assignment.label};
    } else {
        w.profile = AppliedProfile{m_source.profileId, assignment.key, true};
    }
    m_lastFailure = afterWrite(m_context, w);
}
