#pragma once

#include <cstdint>
#include <optional>

// The profile a form was filled from, and the monitor number it was filled for.
struct AppliedProfile {
    uint32_t id = 0;
    int64_t number = 1;
};

// After Configure Device wrote a monitor whose form came from a profile: its counter moves
// past that monitor's number. Never throws: a store failure here must not turn a good write
// into a failed one.
void profileWriteSucceeded(const std::optional<AppliedProfile> &applied);
