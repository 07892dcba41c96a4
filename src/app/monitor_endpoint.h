#pragma once

#include "net/device_link.h"

#include <chrono>

// Where the real monitor is met and how long each phase of an exchange with it may take.
// Only the composition root uses these; tests and tools give the link a loopback endpoint.
inline Endpoint monitorEndpoint()
{
    return {QStringLiteral("192.168.10.1"), 80};
}

inline constexpr TimeLimits kMonitorLimits{std::chrono::milliseconds(5000), std::chrono::milliseconds(5000),
                                           std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)};
