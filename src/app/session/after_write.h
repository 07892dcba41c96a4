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
    std::optional<AppliedPlan> plan;       // the plan row the form was filled from
};

// What follows a successful write, always in this order:
// 1. the history entry (project and name),
// 2. the profile's counter moves past the monitor's number (unless the monitor kept the
//    number it was written with before),
// 3. the commissioning record (what was sent, from which profile and plan row, replacing which unit),
// 4. the plan row: written, with what was sent and to which monitor,
// 5. the next-monitor offer: a write from a profile or plan becomes it, any other write withdraws it.
// Nothing here throws: the monitor is configured whatever becomes of the records. One the
// disk refuses (1-3) is kept in memory and written later (session/kept_records.h); the
// failure of the first is returned, and printed. `context` is the one the write went
// through (the demo's, or the real one).
std::optional<QString> afterWrite(AppContext &context, const WrittenMonitor &written);

// A write from a plan row that the monitor did not take: the row is marked failed with the
// reason, for the plan screen and the as-built. Nothing here throws.
void planWriteFailed(AppContext &context, const AppliedPlan &plan, const QString &reason);
