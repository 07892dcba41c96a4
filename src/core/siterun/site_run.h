#pragma once

#include "models/device.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// The site run: every monitor in range commissioned without a press per monitor. The run
// asks for a fresh scan, joins the strongest monitor access point it has not yet dealt
// with, waits for an address in the monitor's subnet, connects as the prompt does, gives
// the monitor its values (a plan's row or a profile's next number), writes, records and
// goes on. Everything it touches is behind the interfaces below, so that the same run
// drives NetworkManager and the monitors, or the fakes of its tests.
//
// Every operation answers through its callback, later or at once; the run ignores an
// answer to an operation it has given up (a stop, a pause).
namespace siterun {

using Ms = std::chrono::milliseconds;

// A monitor's access point as a scan saw it.
struct AccessPoint {
    QByteArray ssid;
    QString name;
    int strength = 0;  // 0 to 100
    QString macSuffix; // the six hex digits that end the name: the run's key for a monitor
    QString device;    // the platform's handles, given back to join()
    QString accessPoint;
    bool operator==(const AccessPoint &) const = default;
};

// Why a monitor failed, or was skipped for a reason worth telling: the translation key of
// the sentence that says so, the value of "@fwv" for the one that names a firmware, and of
// "@computer" for the one that names a computer of the team.
struct Problem {
    QString key;
    QString firmware;
    QString computer = {};
    bool operator==(const Problem &) const = default;
};

// The run's own sentences, for the steps the connection checklist does not cover.
namespace reason {
inline constexpr const char *kJoin = "/lib/main/run/failure/join";
inline constexpr const char *kNoAddress = "/lib/main/run/failure/no_address";
inline constexpr const char *kNoRow = "/lib/main/run/failure/no_row";
inline constexpr const char *kTaken = "/lib/main/run/failure/taken";
inline constexpr const char *kNumbering = "/lib/main/run/failure/numbering";
// A skip: the row that names the monitor is another computer's of a shared site.
inline constexpr const char *kHeld = "/lib/main/run/skipped/held";
} // namespace reason

// The computer's Wi-Fi.
class Joiner
{
public:
    virtual ~Joiner() = default;
    // Notes the connection active now: restore() activates it again.
    virtual void remember(std::function<void()> done) = 0;
    // Requests a scan, waits for its result and answers with the monitor access points in
    // range; none when the Wi-Fi service does not answer.
    virtual void scan(std::function<void(std::optional<std::vector<AccessPoint>>)> done) = 0;
    // Joins the access point; false when the system could not (every wait is bounded).
    virtual void join(const AccessPoint &ap, std::function<void(bool)> done) = 0;
    // Waits, bounded, for an address of this computer in the monitor's subnet.
    virtual void waitForAddress(std::function<void(bool)> done) = 0;
    virtual void restore(std::function<void()> done) = 0;
    // Gives up the scan, join or wait in progress: its answer, if one comes, is not looked at.
    virtual void cancel() = 0;
};

// The monitor at the far end of the joined access point.
class MonitorSession
{
public:
    virtual ~MonitorSession() = default;
    // Connects as the prompt does: the fixed pause, the identity read, the firmware check.
    // A failure answers with the connection checklist's sentence.
    virtual void connect(std::function<void(std::variant<Device, Problem>)> done) = 0;
    // Writes the values (the access point switched off, as every save does). A write that
    // has started is never given up.
    virtual void write(const Device &device, const QVariantMap &values,
                       std::function<void(std::optional<Problem>)> done) = 0;
    // Gives up a connect in progress.
    virtual void cancel() = 0;
};

// What a monitor gets.
struct Assignment {
    enum class Kind {
        Give,           // `values`, known by `label` and `key`
        AlreadyWritten, // this monitor has had its values already
        Skipped,        // the row that names this monitor is marked skipped (`problem` may say why)
        Refused,        // nothing for it: `problem` says why
    };
    Kind kind = Kind::Refused;
    QString label;      // "Row 14: Level 2 - Room 204", "No. 12"
    QVariantMap values; // the editor's values it sets
    int64_t key = 0;    // the row's index, or the number
    Problem problem;
};

// The plan's pending rows, or a numbered profile's next numbers.
class Assignments
{
public:
    virtual ~Assignments() = default;
    // How many monitors are still to be given values; the run ends when none is.
    virtual int64_t left() const = 0;
    virtual Assignment assign(const Device &device) = 0;
    // The write of an assignment succeeded, or failed.
    virtual void written(const Assignment &assignment, const Device &device) = 0;
    virtual void failed(const Assignment &assignment, const Problem &problem) = 0;
};

// The commissioning record.
class Record
{
public:
    virtual ~Record() = default;
    virtual bool written(const Device &device) const = 0;
    virtual void record(const Device &device, const Assignment &assignment) = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual Ms now() const = 0;
    virtual void after(Ms delay, std::function<void()> fn) = 0;
};

enum class Step {
    Idle,       // not started
    Scanning,   // looking for the next monitor
    Joining,    // joining its access point (a retry included)
    Addressing, // waiting for an address in its subnet
    Connecting, // the pause, the identity read, the firmware check
    Confirming, // waiting for the user's press (per-monitor confirmation only)
    Writing,
    Waiting, // no monitor left in range with values still to give: rescanning
    Paused,
    Restoring, // activating the connection that was active before the run
    Ended,
};

enum class Outcome { Written, Failed, Skipped };

// One monitor the run dealt with.
struct Result {
    QString name;   // its access point's name
    QString suffix; // its access point's MAC suffix
    QString udid;   // "" when its identity was never read
    QString label;  // what it got, or would have got
    Outcome outcome = Outcome::Failed;
    Problem problem;
    Ms took{0}; // from the join request to its end
};

struct Options {
    bool confirmEach = false; // one press per monitor before its write
    Ms rescan{5000};          // the pace of the scans while waiting
};

class Engine
{
public:
    Engine(Joiner &joiner, MonitorSession &monitors, Assignments &assignments, Record &record, Clock &clock,
           Options options = {});
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void start();
    // Both take effect at once, except during a write: that one ends and is recorded first.
    void pause();
    void resume();
    void stop();
    // Per-monitor confirmation: write the monitor shown, or leave it (it is marked skipped).
    void confirm();
    void decline();
    // Takes the monitors that failed in this run up again, while it runs or is paused.
    void retryFailed();

    Step step() const { return m_step; }
    // A pause or a stop asked for during a write, which takes effect when it ends.
    bool holding() const { return m_hold != Hold::None; }
    bool stopped() const { return m_stopped; } // ended by stop(), not by the last assignment
    const std::vector<Result> &results() const { return m_results; }
    int count(Outcome outcome) const;
    int64_t left() const { return m_assignments.left(); }
    // The monitor being dealt with: its access point, and what it gets once matched.
    std::optional<AccessPoint> currentAccessPoint() const;
    QString currentLabel() const;
    // The average time of a written monitor, none before the first; the time the monitors
    // left would take at that pace.
    std::optional<Ms> perMonitor() const;
    std::optional<Ms> remaining() const;

    // Called after every change the screens show.
    std::function<void()> onChanged;

private:
    enum class Hold { None, Pause, Stop };
    struct Current {
        AccessPoint ap;
        Ms began{0};
        std::optional<Device> device;
        std::optional<Assignment> assignment;
    };

    void remember();
    void next();
    void pick(const std::optional<std::vector<AccessPoint>> &found);
    void join(bool retry);
    void address();
    void connect();
    void identified(Device device);
    void write();
    void finishMonitor(Outcome outcome, Problem problem = {});
    void waitForMonitors();
    void settle(); // a pause or a stop takes effect
    void abandon();
    void finish();
    void setStep(Step step);
    void changed();

    Joiner &m_joiner;
    MonitorSession &m_monitors;
    Assignments &m_assignments;
    Record &m_record;
    Clock &m_clock;
    Options m_options;

    Step m_step = Step::Idle;
    Hold m_hold = Hold::None;
    bool m_stopped = false;
    bool m_remembered = false;
    uint64_t m_op = 0; // the operation whose answer is awaited; earlier answers are ignored
    std::optional<Current> m_current;
    QSet<QString> m_done; // suffixes written, failed or skipped in this run
    std::vector<Result> m_results;
};

} // namespace siterun
