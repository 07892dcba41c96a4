#pragma once

#include "models/dconfig.h"
#include "models/device.h"
#include "session/field_session.h"

class AppContext;

#include <QString>
#include <optional>

// A monitor that has just taken its configuration.
struct WrittenMonitor {
    Device device;
    QString project;
    QString name;
    std::optional<AppliedProfile> profile; // the profile and number the form was filled from
    QString replaces;                      // the unit whose recorded configuration the form held
    Dconfig sent;
};

// What follows a successful write, always in this order:
// 1. the history entry (project and name; throws when it cannot be written),
// 2. the profile's counter moves past the monitor's number,
// 3. the commissioning record (what was sent, from which profile, replacing which unit),
// 4. the next-monitor offer: a write from a profile becomes it, any other write withdraws it.
// Steps 2-4 never throw: the monitor is configured whatever becomes of them, and a failure
// is printed. `context` is the one the write went through (the demo's, or the real one).
void afterWrite(AppContext &context, const WrittenMonitor &written);
