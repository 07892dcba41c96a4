#pragma once

#include "models/dconfig.h"
#include "net/connection_check.h"
#include "net/device_link.h"
#include "site_run.h"

#include <memory>

namespace siterun {

// The monitor at the monitor's address, over the device link: connect as the prompt does
// (the fixed pause, the identity read, the firmware check) and write as Configure Device
// does (the monitor's own configuration, the run's common values, then the monitor's own
// values; the access point switched off). A failure answers with the connection
// checklist's sentence for it.
class LinkMonitor : public MonitorSession
{
public:
    using Interfaces = std::function<QList<connection_check::InterfaceAddress>()>;
    // `common`: the editor's values every monitor of the run gets (the profile's).
    LinkMonitor(const DeviceLink &link, QVariantMap common, Ms pause,
                Interfaces interfaces = connection_check::systemInterfaces);
    ~LinkMonitor() override;

    void connect(std::function<void(std::variant<Device, Problem>)> done) override;
    void write(const Device &device, const QVariantMap &values,
               std::function<void(std::optional<Problem>)> done) override;
    void cancel() override;

    // The configuration of the last write that succeeded, as it was sent, for the record.
    const std::optional<Dconfig> &lastSent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace siterun
