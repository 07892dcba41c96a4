#pragma once

#include "net/device_link.h"
#include "siterun/site_run.h"

#include <memory>

// The run's Wi-Fi, whether the system's Wi-Fi service answers or not. With it, every call
// goes to the system's joiner. Without it (another system, no NetworkManager, the demo)
// the technician joins each monitor's network by hand: a scan then asks the monitor's
// address and, when a monitor answers there, lists it as the one access point in range
// (known by the end of its Wi-Fi MAC, as its network's name ends), already joined. The
// monitor just written, still answering, is passed over by the run like any other it has
// dealt with, so the run waits until the next one is joined.
class HandJoiner : public siterun::Joiner
{
public:
    // `system`: none where the run has no Wi-Fi of its own.
    HandJoiner(std::unique_ptr<siterun::Joiner> system, const DeviceLink &link);
    ~HandJoiner() override;

    void remember(std::function<void()> done) override;
    void scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) override;
    void join(const siterun::AccessPoint &ap, std::function<void(bool)> done) override;
    void waitForAddress(std::function<void(bool)> done) override;
    void restore(std::function<void()> done) override;
    void cancel() override;

    // The last scan found no Wi-Fi service: the technician joins each monitor.
    bool byHand() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
