#include "connect/run_wifi.h"

// No system Wi-Fi service to ask: nothing to remember, scan or activate again.

namespace run_wifi {

QCoro::Task<std::optional<Previous>> activeWifiConnection()
{
    co_return std::nullopt;
}

QCoro::Task<> requestScan(std::chrono::milliseconds, std::chrono::milliseconds)
{
    co_return;
}

QCoro::Task<> activate(Previous)
{
    co_return;
}

} // namespace run_wifi
