/*
 * Runs through the monitors one at a time: scan, pick an access point, join it, wait for an
 * address, connect, get an assignment, write, note the result, and scan again until no assignments
 * are left; then the former connection is restored. Each asynchronous step takes a new number from
 * m_op, and its callback does nothing if the number has changed since, which is how dropped steps
 * and old timers lose their effect. m_current holds the monitor in progress, and m_done the
 * suffixes not to pick again. m_hold carries a requested pause or stop to settle, at once or after
 * a running write. The callbacks hold a plain pointer to the engine, so it must outlive them.
 */
#include "site_run.h"

#include <algorithm>

namespace siterun {

Engine::Engine(Joiner &joiner, MonitorSession &monitors, Assignments &assignments, Record &record, Clock &clock,
               Options options)
    : m_joiner(joiner), m_monitors(monitors), m_assignments(assignments), m_record(record), m_clock(clock),
      m_options(options)
{
}

void Engine::start()
{
    if (m_step != Step::Idle)
        return;
    remember();
}

// A running write is not interrupted: the request waits in m_hold until finishMonitor calls next,
// which settles it. In other steps the work is dropped at once. A stop already requested is not
// weakened to a pause.
void Engine::pause()
{
    if (m_step == Step::Idle || m_step == Step::Paused || m_step == Step::Restoring || m_step == Step::Ended ||
        m_hold == Hold::Stop)
        return;
    m_hold = Hold::Pause;
    if (m_step == Step::Writing) {
        changed(); // the write ends first
        return;
    }
    abandon();
    settle();
}

void Engine::resume()
{
    if (m_step == Step::Writing && m_hold == Hold::Pause) {
        m_hold = Hold::None; // asked again before the write ended: nothing to undo
        changed();
        return;
    }
    if (m_step != Step::Paused)
        return;
    m_hold = Hold::None;
    // A pause during the first step makes remember's callback stale, so m_remembered is still
    // false and the step has to be repeated before any access point is joined.
    if (!m_remembered)
        remember(); // paused before the connection to restore was known
    else
        next();
}

// Replaces a pause still waiting for a write to end, and also ends a run that is already paused.
void Engine::stop()
{
    if (m_step == Step::Idle || m_step == Step::Restoring || m_step == Step::Ended)
        return;
    m_hold = Hold::Stop;
    if (m_step == Step::Writing) {
        changed();
        return;
    }
    abandon();
    settle();
}

void Engine::confirm()
{
    if (m_step != Step::Confirming)
        return;
    write();
}

void Engine::decline()
{
    if (m_step != Step::Confirming)
        return;
    finishMonitor(Outcome::Skipped);
}

void Engine::retryFailed()
{
    // An ended run keeps its list of failures: a new run takes them up.
    if (m_step == Step::Idle || m_step == Step::Restoring || m_step == Step::Ended)
        return;
    bool any = false;
    for (auto it = m_results.begin(); it != m_results.end();) {
        if (it->outcome == Outcome::Failed) {
            // Without this pick would go on passing over the access point. Skipped and written
            // monitors keep their entries.
            m_done.remove(it->suffix);
            it = m_results.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (!any)
        return;
    // Only here is there nothing under way that would lead to a new scan. In the other steps the
    // freed monitors are considered when the run next reaches pick, after a pause once it is
    // resumed.
    if (m_step == Step::Waiting) {
        ++m_op; // the rescan timer's turn is not waited for
        next();
        return;
    }
    changed();
}

int Engine::count(Outcome outcome) const
{
    return int(
        std::count_if(m_results.begin(), m_results.end(), [outcome](const Result &r) { return r.outcome == outcome; }));
}

std::optional<AccessPoint> Engine::currentAccessPoint() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->ap;
}

QString Engine::currentLabel() const
{
    return m_current && m_current->assignment ? m_current->assignment->label : QString();
}

// Only written monitors count, as failed and skipped ones may end early. Two that took 40 s and 60
// s give 50 s; with three assignments left, remaining answers 150 s.
std::optional<Ms> Engine::perMonitor() const
{
    Ms total{0};
    int n = 0;
    for (const Result &r : m_results) {
        if (r.outcome == Outcome::Written) {
            total += r.took;
            ++n;
        }
    }
    if (n == 0)
        return std::nullopt;
    return total / n;
}

std::optional<Ms> Engine::remaining() const
{
    const auto each = perMonitor();
    if (!each)
        return std::nullopt;
    return *each * m_assignments.left();
}

void Engine::remember()
{
    setStep(Step::Scanning);
    const uint64_t op = ++m_op;
    m_joiner.remember([this, op] {
        if (op != m_op)
            return;
        m_remembered = true;
        next();
    });
}

// The next monitor: a fresh scan, for a scan list can be stale.
void Engine::next()
{
    m_current.reset();
    // The hold is checked before the assignments left, so a pause requested during the last write
    // still pauses, and the run ends after resume.
    if (m_hold != Hold::None) {
        settle();
        return;
    }
    if (m_assignments.left() <= 0) {
        finish();
        return;
    }
    setStep(Step::Scanning);
    const uint64_t op = ++m_op;
    m_joiner.scan([this, op](std::optional<std::vector<AccessPoint>> found) {
        if (op == m_op)
            pick(found);
    });
}

// The strongest monitor access point not yet written, failed or skipped in this run.
void Engine::pick(const std::optional<std::vector<AccessPoint>> &found)
{
    const AccessPoint *best = nullptr;
    if (found) {
        for (const AccessPoint &ap : *found) {
            // The suffix is the monitor's identity in m_done and for the rescan in join, so an
            // access point without one cannot be followed.
            if (ap.macSuffix.isEmpty() || m_done.contains(ap.macSuffix))
                continue;
            // With equal strength the one listed first stays chosen.
            if (!best || ap.strength > best->strength)
                best = &ap;
        }
    }
    if (!best) {
        waitForMonitors();
        return;
    }
    // The access point is copied, because best points into the scan's list, which does not outlast
    // the callback. The time starts here, so it includes a second join and any wait for
    // confirmation.
    m_current = Current{*best, m_clock.now(), std::nullopt, std::nullopt};
    join(false);
}

void Engine::waitForMonitors()
{
    setStep(Step::Waiting);
    const uint64_t op = ++m_op;
    m_clock.after(m_options.rescan, [this, op] {
        if (op == m_op)
            next();
    });
}

// A failed join is tried once more, with the access point as a fresh scan shows it.
void Engine::join(bool retry)
{
    setStep(Step::Joining);
    const uint64_t op = ++m_op;
    m_joiner.join(m_current->ap, [this, op, retry](bool joined) {
        if (op != m_op)
            return;
        if (joined) {
            address();
            return;
        }
        if (retry) {
            finishMonitor(Outcome::Failed, {QLatin1String(reason::kJoin), {}});
            return;
        }
        // The rescan is a step of its own with its own number, so a pause or stop during it also
        // makes its answer stale.
        const uint64_t rescan = ++m_op;
        m_joiner.scan([this, rescan](std::optional<std::vector<AccessPoint>> found) {
            if (rescan != m_op)
                return;
            const QString suffix = m_current->ap.macSuffix;
            if (found) {
                for (const AccessPoint &ap : *found) {
                    if (ap.macSuffix == suffix) {
                        // Replaced before the second attempt, which joins whatever m_current
                        // holds. Passing true makes a further failure final.
                        m_current->ap = ap;
                        join(true);
                        return;
                    }
                }
            }
            // Gone from the air since: the join failed.
            finishMonitor(Outcome::Failed, {QLatin1String(reason::kJoin), {}});
        });
    });
}

void Engine::address()
{
    setStep(Step::Addressing);
    const uint64_t op = ++m_op;
    m_joiner.waitForAddress([this, op](bool found) {
        if (op != m_op)
            return;
        if (found)
            connect();
        else
            finishMonitor(Outcome::Failed, {QLatin1String(reason::kNoAddress), {}});
    });
}

void Engine::connect()
{
    setStep(Step::Connecting);
    const uint64_t op = ++m_op;
    m_monitors.connect([this, op](std::variant<Device, Problem> answer) {
        if (op != m_op)
            return;
        if (auto *problem = std::get_if<Problem>(&answer))
            finishMonitor(Outcome::Failed, *problem);
        else
            identified(std::get<Device>(std::move(answer)));
    });
}

void Engine::identified(Device device)
{
    m_current->device = std::move(device);
    // Asked before assign, so a monitor already in the record takes no number or row.
    if (m_record.written(*m_current->device)) {
        finishMonitor(Outcome::Skipped);
        return;
    }
    Assignment assignment = m_assignments.assign(*m_current->device);
    // Stored before the outcome is decided, since finishMonitor takes the label from it, also for
    // skipped and refused monitors.
    m_current->assignment = assignment;
    switch (assignment.kind) {
    case Assignment::Kind::AlreadyWritten:
    case Assignment::Kind::Skipped:
        finishMonitor(Outcome::Skipped, assignment.problem);
        return;
    case Assignment::Kind::Refused:
        // Counted as failed, so retryFailed gives the monitor another chance.
        finishMonitor(Outcome::Failed, assignment.problem);
        return;
    case Assignment::Kind::Give:
        break;
    }
    if (m_options.confirmEach) {
        setStep(Step::Confirming);
        return;
    }
    write();
}

void Engine::write()
{
    setStep(Step::Writing);
    const uint64_t op = ++m_op;
    m_monitors.write(*m_current->device, m_current->assignment->values, [this, op](std::optional<Problem> problem) {
        if (op != m_op)
            return;
        const Assignment &assignment = *m_current->assignment;
        if (problem) {
            m_assignments.failed(assignment, *problem);
            finishMonitor(Outcome::Failed, *problem);
            return;
        }
        m_record.record(*m_current->device, assignment);
        // Has to precede finishMonitor, which goes on to next, where left decides whether the run
        // continues.
        m_assignments.written(assignment, *m_current->device);
        finishMonitor(Outcome::Written);
    });
}

// Every outcome of a monitor ends here. Device and assignment may be absent, as after a failed
// join, and then leave their texts empty. The result is complete before next clears m_current.
void Engine::finishMonitor(Outcome outcome, Problem problem)
{
    Result r;
    r.name = m_current->ap.name;
    r.suffix = m_current->ap.macSuffix;
    r.udid = m_current->device ? m_current->device->dudid : QString();
    r.label = m_current->assignment ? m_current->assignment->label : QString();
    r.outcome = outcome;
    r.problem = std::move(problem);
    r.took = m_clock.now() - m_current->began;
    m_results.push_back(std::move(r));
    m_done.insert(m_current->ap.macSuffix);
    next();
}

// What was in progress is dropped: no monitor was written, so none is marked.
void Engine::abandon()
{
    // Raised before the cancels, so a callback they set off is already stale. An assignment given
    // but not written is reported neither as written nor as failed.
    ++m_op;
    m_joiner.cancel();
    m_monitors.cancel();
    m_current.reset();
}

// Carries out the request in m_hold and clears it. Callers set the hold first; anything other than
// a pause is taken as a stop.
void Engine::settle()
{
    m_current.reset();
    if (m_hold == Hold::Pause) {
        m_hold = Hold::None;
        setStep(Step::Paused);
        return;
    }
    m_stopped = true;
    m_hold = Hold::None;
    finish();
}

// Reached when no assignments are left and after a stop. From Restoring on, pause, stop and
// retryFailed have no effect, so the restore runs to its end.
void Engine::finish()
{
    setStep(Step::Restoring);
    const uint64_t op = ++m_op;
    m_joiner.restore([this, op] {
        if (op == m_op)
            setStep(Step::Ended);
    });
}

void Engine::setStep(Step step)
{
    m_step = step;
    changed();
}

void Engine::changed()
{
    if (onChanged)
        onChanged();
}

} // namespace siterun
