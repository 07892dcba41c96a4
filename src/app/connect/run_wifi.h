#pragma once

#include "siterun/site_run.h"

#include <QHostAddress>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AccessPointJoiner;

// The site run's Wi-Fi: the tool's joiner for the list and the join, and around it what the
// run needs beyond a join by hand: a fresh scan before each list, the wait for an address in
// the monitor's subnet, and the connection that was active before the run, activated again
// at its end. Where the system has no Wi-Fi service the scan answers none, and the run
// waits for the technician to join each monitor by hand.
class RunWifi : public siterun::Joiner
{
public:
    struct Timing {
        std::chrono::milliseconds scan{8000};     // a requested scan's result, at most
        std::chrono::milliseconds address{20000}; // the monitor's DHCP, at most
        std::chrono::milliseconds poll{250};
    };

    RunWifi(std::unique_ptr<AccessPointJoiner> joiner, QHostAddress monitor);
    RunWifi(std::unique_ptr<AccessPointJoiner> joiner, QHostAddress monitor, Timing timing);
    ~RunWifi() override;

    void remember(std::function<void()> done) override;
    void scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) override;
    void join(const siterun::AccessPoint &ap, std::function<void(bool)> done) override;
    void waitForAddress(std::function<void(bool)> done) override;
    void restore(std::function<void()> done) override;
    void cancel() override;

    // The system's handle of the connection restore() activates; "" for none.
    QString remembered() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The platform's part: what NetworkManager offers, nothing elsewhere. Each never fails.
namespace run_wifi {
struct Previous {
    QString connection; // the system's handle of its settings
    QString device;
};
// The connection active on the Wi-Fi adapter now, if any.
QCoro::Task<std::optional<Previous>> activeWifiConnection();
// Asks every Wi-Fi adapter for a scan and returns when each has one newer than the request,
// or after `limit`.
QCoro::Task<> requestScan(std::chrono::milliseconds limit, std::chrono::milliseconds poll);
QCoro::Task<> activate(Previous previous);
} // namespace run_wifi
