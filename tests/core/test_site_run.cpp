// The site run's state machine against a fake Wi-Fi and fake monitors: which monitors it
// writes, with what, which it marks failed or skipped and why, and what a pause, a stop or a
// restart leave behind. Every fake answers at once unless a test holds one step's answer to
// act while it is awaited; time is the fake clock's, advanced by the fakes themselves.
#include "sim_server.h"
#include "siterun/link_monitor.h"
#include "siterun/numbered_assignments.h"
#include "siterun/plan_assignments.h"
#include "siterun/site_run.h"
#include "siterun/system_clock.h"

#include "test_support.h"

#include <QTcpServer>
#include <QtTest>
#include <map>

Q_DECLARE_METATYPE(siterun::Step)

using namespace siterun;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString kTimeout = QStringLiteral("/lib/main/doctor/advice/timeout");
const QString kLinkKey = QStringLiteral("/lib/main/doctor/advice/link_key");
const QString kOldFirmware = QStringLiteral("/lib/main/doctor/advice/old_firmware");
const QString kWriteFailed = QStringLiteral("/lib/pages/setup/form/error");

class FakeClock : public Clock
{
public:
    Ms now() const override { return m_now; }
    void after(Ms delay, std::function<void()> fn) override { m_timers.emplace(m_now + delay, std::move(fn)); }
    void advance(Ms by)
    {
        const Ms until = m_now + by;
        while (!m_timers.empty() && m_timers.begin()->first <= until) {
            auto it = m_timers.begin();
            m_now = it->first;
            auto fn = std::move(it->second);
            m_timers.erase(it);
            fn();
        }
        m_now = until;
    }
    void spend(Ms by) { m_now += by; }

private:
    Ms m_now{0};
    std::multimap<Ms, std::function<void()>> m_timers;
};

// One monitor within the fake Wi-Fi's reach, and how it behaves.
struct FakeMonitor {
    QString suffix;
    int strength = 50;
    int joinFailures = 0; // joins that fail before one succeeds
    bool noAddress = false;
    std::optional<Problem> connectProblem;
    std::optional<Problem> writeProblem;
    bool inRange = true;

    Device device() const
    {
        Device d;
        d.dudid = QStringLiteral("udid-") + suffix;
        d.dmodel = QStringLiteral("MR-410");
        d.dsn = QStringLiteral("SN-") + suffix;
        d.dfwv = QStringLiteral("2.1.0");
        d.dmac = QStringLiteral("A0B1C2") + suffix;
        return d;
    }
};

// The Wi-Fi and the monitor behind the joined access point. A held step keeps its answer
// until release().
class FakeAir : public Joiner, public MonitorSession
{
public:
    std::vector<FakeMonitor> monitors;
    FakeClock &clock;
    std::optional<Step> holdAt;
    std::function<void()> held;
    int scans = 0;
    int joins = 0;
    int restores = 0;
    int cancels = 0;
    int writesStarted = 0;
    int writesEnded = 0;
    bool remembered = false;
    bool holdRemember = false;
    int remembers = 0;
    // What reached a monitor: its udid and the name it was given.
    std::vector<std::pair<QString, QString>> wire;
    std::vector<std::pair<QString, QVariantMap>> sent;

    explicit FakeAir(FakeClock &c) : clock(c) {}

    void release()
    {
        QVERIFY(held);
        std::exchange(held, {})();
    }

    void remember(std::function<void()> done) override
    {
        ++remembers;
        if (holdRemember && !held) {
            held = [this, done] {
                remembered = true;
                done();
            };
            return;
        }
        remembered = true;
        done();
    }
    void scan(std::function<void(std::optional<std::vector<AccessPoint>>)> done) override
    {
        ++scans;
        std::vector<AccessPoint> found;
        for (const FakeMonitor &m : monitors) {
            if (!m.inRange)
                continue;
            AccessPoint ap;
            ap.name = QStringLiteral("Brisolet-MR-410-") + m.suffix;
            ap.ssid = ap.name.toUtf8();
            ap.strength = m.strength;
            ap.macSuffix = m.suffix;
            ap.accessPoint = QStringLiteral("/ap/%1/%2").arg(m.suffix).arg(scans);
            found.push_back(ap);
        }
        answer(Step::Scanning, [done, found] { done(found); });
    }
    void join(const AccessPoint &ap, std::function<void(bool)> done) override
    {
        ++joins;
        lastJoined = ap;
        clock.spend(3s);
        FakeMonitor *m = find(ap.macSuffix);
        const bool ok = m && (m->joinFailures == 0 || (--m->joinFailures, false));
        if (ok)
            joined = m;
        answer(Step::Joining, [done, ok] { done(ok); });
    }
    void waitForAddress(std::function<void(bool)> done) override
    {
        const bool ok = !joined->noAddress;
        answer(Step::Addressing, [done, ok] { done(ok); });
    }
    void restore(std::function<void()> done) override
    {
        ++restores;
        joined = nullptr;
        done();
    }
    void cancel() override { ++cancels; }

    void connect(std::function<void(std::variant<Device, Problem>)> done) override
    {
        clock.spend(2s); // the fixed pause
        std::variant<Device, Problem> result = joined->device();
        if (joined->connectProblem)
            result = *joined->connectProblem;
        answer(Step::Connecting, [done, result] { done(result); });
    }
    void write(const Device &device, const QVariantMap &values,
               std::function<void(std::optional<Problem>)> done) override
    {
        ++writesStarted;
        const FakeMonitor *m = joined;
        answer(Step::Writing, [this, done, device, values, m] {
            ++writesEnded;
            if (m->writeProblem) {
                done(*m->writeProblem);
                return;
            }
            wire.emplace_back(device.dudid, values.value(QStringLiteral("deviceName")).toString());
            sent.emplace_back(device.dudid, values);
            done(std::nullopt);
        });
    }

    AccessPoint lastJoined;

private:
    FakeMonitor *find(const QString &suffix)
    {
        for (FakeMonitor &m : monitors)
            if (m.suffix == suffix && m.inRange)
                return &m;
        return nullptr;
    }
    void answer(Step step, std::function<void()> fn)
    {
        if (holdAt == step && !held) {
            held = std::move(fn);
            return;
        }
        fn();
    }
    FakeMonitor *joined = nullptr;
};

class FakeRecord : public Record
{
public:
    QSet<QString> udids;
    std::vector<QString> recorded; // labels, in the order written
    bool written(const Device &device) const override { return udids.contains(device.dudid); }
    void record(const Device &device, const Assignment &assignment) override
    {
        udids.insert(device.dudid);
        recorded.push_back(assignment.label);
    }
};

plans::Plan planOf(int rows)
{
    plans::Plan p;
    p.id = 7;
    p.name = QStringLiteral("level2.csv");
    for (int i = 0; i < rows; ++i) {
        plans::Row r;
        r.row = i + 2;
        r.name = QStringLiteral("Room %1").arg(201 + i);
        r.modbus = 10 + i;
        p.rows.push_back(r);
    }
    return p;
}

// A run over a plan whose rows are stored by `keep` into `stored`, as the plans box would.
struct Bench {
    FakeClock clock;
    FakeAir air{clock};
    FakeRecord record;
    plans::Plan stored;
    std::unique_ptr<PlanAssignments> assignments;
    std::unique_ptr<Engine> engine;

    explicit Bench(plans::Plan plan, std::vector<FakeMonitor> monitors, Options options = {})
    {
        stored = plan;
        air.monitors = std::move(monitors);
        restart(options);
    }
    // A new engine over what the record and the stored plan say, as after closing the tool.
    void restart(Options options = {})
    {
        engine.reset();
        assignments = std::make_unique<PlanAssignments>(
            stored, [this](size_t index, const plans::Row &row) { stored.rows[index] = row; });
        engine = std::make_unique<Engine>(air, air, *assignments, record, clock, options);
    }
    QStringList outcomes() const
    {
        QStringList out;
        for (const Result &r : engine->results()) {
            const char *word = r.outcome == Outcome::Written  ? "written"
                               : r.outcome == Outcome::Failed ? "failed"
                                                              : "skipped";
            out << r.suffix + QLatin1Char(' ') + QLatin1String(word) +
                       (r.problem.key.isEmpty() ? QString() : QLatin1Char(' ') + r.problem.key);
        }
        return out;
    }
    QStringList wire() const
    {
        QStringList out;
        for (const auto &[udid, name] : air.wire)
            out << udid + QStringLiteral(" = ") + name;
        return out;
    }
};

FakeMonitor mon(const char *suffix, int strength)
{
    FakeMonitor m;
    m.suffix = QLatin1String(suffix);
    m.strength = strength;
    return m;
}

struct Case {
    const char *name;
    int rows;
    std::vector<FakeMonitor> monitors;
    QStringList outcomes; // in the order the run dealt with them
    QStringList wire;
    Step end;
    QStringList rowStates; // the stored plan's rows: "written udid", "failed key", "pending"
};

std::vector<Case> cases()
{
    auto with = [](FakeMonitor m, auto change) {
        change(m);
        return m;
    };
    const auto failJoin = [](int n) { return [n](FakeMonitor &m) { m.joinFailures = n; }; };
    const auto connectFails = [](QString key) {
        return [key](FakeMonitor &m) { m.connectProblem = Problem{key, {}}; };
    };
    return {
        {"join fails then succeeds on retry",
         1,
         {with(mon("AAAAA1", 80), failJoin(1))},
         {"AAAAA1 written"},
         {"udid-AAAAA1 = Room 201"},
         Step::Ended,
         {"written udid-AAAAA1"}},
        {"join fails twice: failed, the run goes on and waits for the row left",
         2,
         {with(mon("AAAAA1", 80), failJoin(2)), mon("BBBBB2", 40)},
         {"AAAAA1 failed /lib/main/run/failure/join", "BBBBB2 written"},
         {"udid-BBBBB2 = Room 201"},
         Step::Waiting,
         {"written udid-BBBBB2", "pending"}},
        {"no address",
         1,
         {with(mon("AAAAA1", 80), [](FakeMonitor &m) { m.noAddress = true; }), mon("BBBBB2", 40)},
         {"AAAAA1 failed /lib/main/run/failure/no_address", "BBBBB2 written"},
         {"udid-BBBBB2 = Room 201"},
         Step::Ended,
         {"written udid-BBBBB2"}},
        {"no answer",
         1,
         {with(mon("AAAAA1", 80), connectFails(kTimeout)), mon("BBBBB2", 40)},
         {"AAAAA1 failed " + kTimeout, "BBBBB2 written"},
         {"udid-BBBBB2 = Room 201"},
         Step::Ended,
         {"written udid-BBBBB2"}},
        {"another link key",
         1,
         {with(mon("AAAAA1", 80), connectFails(kLinkKey)), mon("BBBBB2", 40)},
         {"AAAAA1 failed " + kLinkKey, "BBBBB2 written"},
         {"udid-BBBBB2 = Room 201"},
         Step::Ended,
         {"written udid-BBBBB2"}},
        {"old firmware",
         1,
         {with(mon("AAAAA1", 80), connectFails(kOldFirmware)), mon("BBBBB2", 40)},
         {"AAAAA1 failed " + kOldFirmware, "BBBBB2 written"},
         {"udid-BBBBB2 = Room 201"},
         Step::Ended,
         {"written udid-BBBBB2"}},
        // The row of a failed write is given to the next monitor.
        {"write fails",
         2,
         {with(mon("AAAAA1", 80),
               [](FakeMonitor &m) {
                   m.writeProblem = Problem{kWriteFailed, {}};
               }),
          mon("BBBBB2", 40), mon("CCCCC3", 30)},
         {"AAAAA1 failed " + kWriteFailed, "BBBBB2 written", "CCCCC3 written"},
         {"udid-BBBBB2 = Room 201", "udid-CCCCC3 = Room 202"},
         Step::Ended,
         {"written udid-BBBBB2", "written udid-CCCCC3"}},
        {"plan exhausted: strongest first, the weakest never joined",
         2,
         {mon("AAAAA1", 20), mon("BBBBB2", 90), mon("CCCCC3", 60)},
         {"BBBBB2 written", "CCCCC3 written"},
         {"udid-BBBBB2 = Room 201", "udid-CCCCC3 = Room 202"},
         Step::Ended,
         {"written udid-BBBBB2", "written udid-CCCCC3"}},
        {"none in range: waiting", 1, {}, {}, {}, Step::Waiting, {"pending"}},
    };
}

QStringList rowStates(const plans::Plan &plan)
{
    QStringList out;
    for (const plans::Row &r : plan.rows) {
        switch (r.status) {
        case plans::Status::Written:
            out << QStringLiteral("written ") + (r.written ? r.written->udid : QString());
            break;
        case plans::Status::Failed:
            out << QStringLiteral("failed ") + r.failure;
            break;
        case plans::Status::Skipped:
            out << QStringLiteral("skipped");
            break;
        case plans::Status::Pending:
            out << QStringLiteral("pending");
            break;
        }
    }
    return out;
}

} // namespace

class TestSiteRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void monitors_data()
    {
        QTest::addColumn<int>("index");
        const auto all = cases();
        for (size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << int(i);
    }

    void monitors()
    {
        QFETCH(int, index);
        const Case c = cases()[size_t(index)];
        Bench b(planOf(c.rows), c.monitors);
        b.engine->start();
        QVERIFY(b.air.remembered);
        QCOMPARE(b.outcomes(), c.outcomes);
        QCOMPARE(b.wire(), c.wire);
        QCOMPARE(b.engine->step(), c.end);
        QCOMPARE(rowStates(b.stored), c.rowStates);
        QCOMPARE(b.air.writesStarted, b.air.writesEnded);
        // Every monitor written is in the record; the connection before the run is back
        // once it has ended, and not before.
        QCOMPARE(int(b.record.recorded.size()), int(c.wire.size()));
        QCOMPARE(b.air.restores, c.end == Step::Ended ? 1 : 0);
        QVERIFY(!b.engine->stopped());
    }

    // A failed join is retried on the access point as a fresh scan shows it.
    void joinRetryUsesFreshScan()
    {
        auto m = mon("AAAAA1", 80);
        m.joinFailures = 1;
        Bench b(planOf(1), {m});
        b.engine->start();
        QCOMPARE(b.air.joins, 2);
        QCOMPARE(b.air.lastJoined.accessPoint, QStringLiteral("/ap/AAAAA1/2"));
    }

    void alreadyWritten()
    {
        Bench b(planOf(2), {mon("AAAAA1", 80), mon("BBBBB2", 40)});
        b.record.udids.insert(QStringLiteral("udid-AAAAA1"));
        b.engine->start();
        QCOMPARE(b.outcomes(), (QStringList{"AAAAA1 skipped", "BBBBB2 written"}));
        QCOMPARE(b.wire(), QStringList{"udid-BBBBB2 = Room 201"});
        QCOMPARE(b.engine->count(Outcome::Skipped), 1);
        QCOMPARE(b.engine->step(), Step::Waiting); // one row is still pending
    }

    // While waiting, the run rescans at its pace and takes a monitor that appears.
    void waitsAndRescans()
    {
        auto late = mon("BBBBB2", 40);
        late.inRange = false;
        Bench b(planOf(1), {late});
        b.engine->start();
        QCOMPARE(b.engine->step(), Step::Waiting);
        QCOMPARE(b.air.scans, 1);
        b.clock.advance(4s);
        QCOMPARE(b.air.scans, 1);
        b.clock.advance(1s);
        QCOMPARE(b.air.scans, 2);
        b.air.monitors[0].inRange = true;
        b.clock.advance(5s);
        QCOMPARE(b.wire(), QStringList{"udid-BBBBB2 = Room 201"});
        QCOMPARE(b.engine->step(), Step::Ended);
    }

    // Retry failed takes a failed monitor up again, at once when the run was waiting.
    void retryFailed()
    {
        auto m = mon("AAAAA1", 80);
        m.connectProblem = Problem{kTimeout, {}};
        Bench b(planOf(1), {m});
        b.engine->start();
        QCOMPARE(b.engine->step(), Step::Waiting);
        QCOMPARE(b.engine->count(Outcome::Failed), 1);
        b.air.monitors[0].connectProblem.reset();
        b.engine->retryFailed();
        QCOMPARE(b.outcomes(), QStringList{"AAAAA1 written"});
        QCOMPARE(b.engine->step(), Step::Ended);
    }

    void pauseAndResume()
    {
        Bench b(planOf(2), {mon("AAAAA1", 80), mon("BBBBB2", 40)});
        b.air.holdAt = Step::Connecting;
        b.engine->start();
        QCOMPARE(b.engine->step(), Step::Connecting);
        b.engine->pause();
        QCOMPARE(b.engine->step(), Step::Paused);
        b.air.release(); // the answer that comes after the pause is not looked at
        QCOMPARE(b.engine->step(), Step::Paused);
        QVERIFY(b.engine->results().empty());
        QCOMPARE(b.air.writesStarted, 0);

        // The monitor given up is taken again; a pause during its write lets the write end.
        b.air.holdAt = Step::Writing;
        b.engine->resume();
        QCOMPARE(b.engine->step(), Step::Writing);
        b.engine->pause();
        QVERIFY(b.engine->holding());
        QCOMPARE(b.engine->step(), Step::Writing);
        b.air.release();
        QCOMPARE(b.engine->step(), Step::Paused);
        QCOMPARE(b.wire(), QStringList{"udid-AAAAA1 = Room 201"});
        QCOMPARE(b.record.recorded, std::vector<QString>{"Row 2: Room 201"});

        b.air.holdAt.reset();
        b.engine->resume();
        QCOMPARE(b.wire(), (QStringList{"udid-AAAAA1 = Room 201", "udid-BBBBB2 = Room 202"}));
        QCOMPARE(b.engine->step(), Step::Ended);
        QCOMPARE(b.air.restores, 1);
    }

    // A pause before the connection to restore is known asks for it again on resume: the
    // end of the run restores it all the same.
    void pauseBeforeRemembered()
    {
        Bench b(planOf(1), {mon("AAAAA1", 80)});
        b.air.holdRemember = true;
        b.engine->start();
        b.engine->pause();
        QCOMPARE(b.engine->step(), Step::Paused);
        b.air.release(); // too late: not looked at
        b.air.holdRemember = false;
        b.engine->resume();
        QCOMPARE(b.air.remembers, 2);
        QCOMPARE(b.wire(), QStringList{"udid-AAAAA1 = Room 201"});
        QCOMPARE(b.engine->step(), Step::Ended);
        QCOMPARE(b.air.restores, 1);
    }

    void stopDuringEachStep_data()
    {
        QTest::addColumn<Step>("at");
        QTest::addColumn<bool>("written"); // the monitor's write had started: it ends and is recorded
        QTest::newRow("scanning") << Step::Scanning << false;
        QTest::newRow("joining") << Step::Joining << false;
        QTest::newRow("addressing") << Step::Addressing << false;
        QTest::newRow("connecting") << Step::Connecting << false;
        QTest::newRow("confirming") << Step::Confirming << false;
        QTest::newRow("writing") << Step::Writing << true;
        QTest::newRow("waiting") << Step::Waiting << false;
    }

    void stopDuringEachStep()
    {
        QFETCH(Step, at);
        QFETCH(bool, written);
        std::vector<FakeMonitor> monitors{mon("AAAAA1", 80)};
        if (at == Step::Waiting)
            monitors[0].inRange = false;
        Bench b(planOf(2), monitors, Options{at == Step::Confirming, 5000ms});
        if (at != Step::Confirming && at != Step::Waiting)
            b.air.holdAt = at;
        b.engine->start();
        QCOMPARE(b.engine->step(), at);
        b.engine->stop();
        if (b.air.held)
            b.air.release(); // an answer after the stop: the write's ends it, any other is ignored
        b.clock.advance(60s);
        QCOMPARE(b.engine->step(), Step::Ended);
        QVERIFY(b.engine->stopped());
        QCOMPARE(b.air.restores, 1);
        QCOMPARE(b.air.writesStarted, b.air.writesEnded);
        QCOMPARE(b.air.wire.size(), size_t(written ? 1 : 0));
        QCOMPARE(b.record.recorded.size(), size_t(written ? 1 : 0));
        const QStringList rows =
            written ? QStringList{"written udid-AAAAA1", "pending"} : QStringList{"pending", "pending"};
        QCOMPARE(rowStates(b.stored), rows);
        // A monitor given up before its write is not failed: it is still to do.
        const QStringList outcomes = written ? QStringList{"AAAAA1 written"} : QStringList{};
        QCOMPARE(b.outcomes(), outcomes);
        QCOMPARE(b.air.joins, at == Step::Scanning || at == Step::Waiting ? 0 : 1);
    }

    // After the tool closed mid-run, a new run over the stored plan and the record gives
    // the rows left and writes no monitor twice.
    void resumeAfterRestart()
    {
        Bench b(planOf(3), {mon("AAAAA1", 90), mon("BBBBB2", 70), mon("CCCCC3", 50), mon("DDDDD4", 30)});
        b.air.holdAt = Step::Connecting;
        b.engine->start();
        b.air.release(); // AAAAA1 connects and is written; BBBBB2's connect is held
        QCOMPARE(b.wire(), QStringList{"udid-AAAAA1 = Room 201"});
        QCOMPARE(b.engine->step(), Step::Connecting);

        b.restart(); // the tool closed: nothing of the first run is kept but the stores
        b.air.holdAt.reset();
        QCOMPARE(b.engine->left(), 2);
        b.engine->start();
        QCOMPARE(b.outcomes(), (QStringList{"AAAAA1 skipped", "BBBBB2 written", "CCCCC3 written"}));
        QCOMPARE(b.wire(), (QStringList{"udid-AAAAA1 = Room 201", "udid-BBBBB2 = Room 202", "udid-CCCCC3 = Room 203"}));
        QCOMPARE(rowStates(b.stored),
                 (QStringList{"written udid-AAAAA1", "written udid-BBBBB2", "written udid-CCCCC3"}));
        QCOMPARE(b.engine->step(), Step::Ended);
    }

    // With confirmation each monitor waits for a press; one declined is skipped and no
    // row is used for it.
    void confirmEach()
    {
        Bench b(planOf(2), {mon("AAAAA1", 80), mon("BBBBB2", 40)}, Options{true, 5000ms});
        b.engine->start();
        QCOMPARE(b.engine->step(), Step::Confirming);
        QCOMPARE(b.engine->currentLabel(), QStringLiteral("Row 2: Room 201"));
        QCOMPARE(b.air.writesStarted, 0);
        b.engine->decline();
        QCOMPARE(b.engine->step(), Step::Confirming);
        QCOMPARE(b.engine->currentAccessPoint()->macSuffix, QStringLiteral("BBBBB2"));
        QCOMPARE(b.engine->currentLabel(), QStringLiteral("Row 2: Room 201"));
        b.engine->confirm();
        QCOMPARE(b.outcomes(), (QStringList{"AAAAA1 skipped", "BBBBB2 written"}));
        QCOMPARE(b.engine->step(), Step::Waiting);
    }

    // The time per monitor runs from the join request to its record, and the estimate
    // counts the rows left at that pace.
    void timePerMonitor()
    {
        Bench b(planOf(4), {mon("AAAAA1", 80), mon("BBBBB2", 40)});
        QVERIFY(!b.engine->perMonitor());
        b.engine->start();
        QCOMPARE(b.engine->perMonitor(), std::optional<Ms>(5s)); // a join of 3 s, a pause of 2 s
        QCOMPARE(b.engine->left(), 2);
        QCOMPARE(b.engine->remaining(), std::optional<Ms>(10s));
    }

    // On the event loop's timers the run rescans at its pace while it waits, and a timer
    // left when the run and its clock are gone does nothing.
    void systemClockRescans()
    {
        FakeClock unused;
        FakeAir air{unused};
        auto late = mon("BBBBB2", 40);
        late.inRange = false;
        air.monitors = {late};
        FakeRecord record;
        PlanAssignments rows(planOf(1), {});
        {
            SystemClock clock;
            Engine engine(air, air, rows, record, clock, Options{false, 50ms});
            engine.start();
            QCOMPARE(engine.step(), Step::Waiting);
            QTRY_VERIFY_WITH_TIMEOUT(air.scans >= 3, 2000);
            air.monitors[0].inRange = true;
            QTRY_COMPARE_WITH_TIMEOUT(engine.step(), Step::Ended, 2000);
            QCOMPARE(air.wire.size(), size_t(1));
            QVERIFY(clock.now() >= 100ms);
        }
        {
            PlanAssignments more(planOf(1), {});
            SystemClock clock;
            Engine engine(air, air, more, record, clock, Options{false, 50ms});
            air.monitors[0].inRange = false;
            engine.start();
            QCOMPARE(engine.step(), Step::Waiting); // its rescan is due when both go
        }
        const int scans = air.scans;
        QTest::qWait(200);
        QCOMPARE(air.scans, scans);
    }

    // The monitor over the link, against a simulated monitor: the checklist's sentence for
    // each way a connect or a write fails, and what a write sends.
    void linkMonitor_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("fault"); // "command:fault"
        QTest::addColumn<QString>("connectProblem");
        QTest::addColumn<QString>("writeProblem");
        QTest::addColumn<bool>("otherDeployment"); // the monitor holds another link key
        QTest::newRow("written") << u"2.2.2"_s << QString() << QString() << QString() << false;
        QTest::newRow("old firmware") << u"1.0.0"_s << QString() << kOldFirmware << QString() << false;
        QTest::newRow("no answer") << u"2.2.2"_s << u"dudid:stall"_s << u"/lib/main/doctor/advice/no_answer"_s
                                   << QString() << false;
        QTest::newRow("another link key") << u"2.2.2"_s << QString() << kLinkKey << QString() << true;
        QTest::newRow("the write refused")
            << u"2.2.2"_s << u"dconfig:status500"_s << QString() << u"/lib/main/doctor/advice/status"_s << false;
    }

    void linkMonitor()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, fault);
        QFETCH(QString, connectProblem);
        QFETCH(QString, writeProblem);
        QFETCH(bool, otherDeployment);
        SimOptions options;
        options.secret = otherDeployment ? otherDeploymentSecret(testSecret()) : testSecret();
        options.otherDeployment = otherDeployment;
        options.identity = defaultSimIdentity();
        options.identity["dfwv"] = firmware.toStdString();
        if (!fault.isEmpty()) {
            const auto kind = parseSimFault(fault.section(u':', 1));
            QVERIFY(kind);
            options.faults.insert(fault.section(u':', 0, 0), *kind);
        }
        SimServer sim(options);
        QVERIFY(sim.listen(QHostAddress::LocalHost, 0));
        QStringList commands;
        QObject::connect(&sim, &SimServer::commandReceived, [&](const QString &c) { commands << c; });

        const DeviceLink link = testLink({QStringLiteral("127.0.0.1"), sim.port()}, 500ms);
        const auto loopback = [] {
            return QList<connection_check::InterfaceAddress>{
                {QStringLiteral("lo"), QHostAddress(QStringLiteral("127.0.0.1")), 8}};
        };
        LinkMonitor monitor(link, {{QStringLiteral("brokerPort"), 5301}}, 20ms, loopback);
        std::optional<std::variant<Device, Problem>> connected;
        monitor.connect([&](std::variant<Device, Problem> answer) { connected = std::move(answer); });
        QVERIFY(!connected);
        QTRY_VERIFY_WITH_TIMEOUT(connected.has_value(), 5000);
        if (!connectProblem.isEmpty()) {
            QVERIFY(std::holds_alternative<Problem>(*connected));
            QCOMPARE(std::get<Problem>(*connected).key, connectProblem);
            if (connectProblem == kOldFirmware)
                QCOMPARE(std::get<Problem>(*connected).firmware, firmware);
            return;
        }
        QVERIFY(std::holds_alternative<Device>(*connected));
        const Device device = std::get<Device>(*connected);
        QCOMPARE(device.dudid, QStringLiteral("SIM00A1B2C3D4E5F6"));

        std::optional<std::optional<Problem>> written;
        monitor.write(device,
                      {{QStringLiteral("deviceName"), QStringLiteral("Room 201")}, {QStringLiteral("modbus"), 12}},
                      [&](std::optional<Problem> problem) { written = problem; });
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 5000);
        if (!writeProblem.isEmpty()) {
            QVERIFY(written->has_value());
            QCOMPARE((*written)->key, writeProblem);
            QVERIFY(!monitor.lastSent());
            return;
        }
        QVERIFY(!written->has_value());
        // The monitor's own configuration, the common values, then its own values; the name
        // is the record's, not the monitor's.
        const auto sent = std::find_if(commands.begin(), commands.end(),
                                       [](const QString &c) { return c.contains(QLatin1String("\"dconfig\":{")); });
        QVERIFY2(sent != commands.end(), qPrintable(commands.join(u'\n')));
        QVERIFY(sent->contains(QLatin1String("\"dmodbus\":12,")));
        QVERIFY(sent->contains(QLatin1String("\"dbroker_port\":5301,")));
        QVERIFY(sent->contains(QLatin1String("\"ssid\":\"Office\"")));
        QVERIFY(commands.last().contains(QLatin1String("dapoff")));
        QVERIFY(monitor.lastSent());
        QCOMPARE(monitor.lastSent()->dmodbus, 12);
    }

    // The fixed pause is a minimum: the monitor is not asked before it has run out.
    void linkMonitorWaitsTheWholePause()
    {
        SimOptions options;
        options.secret = testSecret();
        options.identity = defaultSimIdentity();
        SimServer sim(options);
        QVERIFY(sim.listen(QHostAddress::LocalHost, 0));
        QElapsedTimer clock;
        qint64 asked = -1;
        QObject::connect(&sim, &SimServer::commandReceived, [&](const QString &) {
            if (asked < 0)
                asked = clock.elapsed();
        });
        const DeviceLink link = testLink({QStringLiteral("127.0.0.1"), sim.port()}, 2000ms);
        LinkMonitor monitor(link, {}, 1000ms);
        bool answered = false;
        clock.start();
        monitor.connect([&](std::variant<Device, Problem>) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY2(asked >= 1000, qPrintable(QString::number(asked)));
    }

    // A cancel ends the wait for the identity at once; its answer never comes.
    void linkMonitorCancel()
    {
        SimOptions options;
        options.secret = testSecret();
        options.identity = defaultSimIdentity();
        options.faults.insert(QStringLiteral("dudid"), SimFault::Stall);
        SimServer sim(options);
        QVERIFY(sim.listen(QHostAddress::LocalHost, 0));
        const DeviceLink link = testLink({QStringLiteral("127.0.0.1"), sim.port()}, 3000ms);
        LinkMonitor monitor(link, {}, 10ms);
        bool answered = false;
        monitor.connect([&](std::variant<Device, Problem>) { answered = true; });
        QTest::qWait(200);
        monitor.cancel();
        QTest::qWait(200);
        QVERIFY(!answered);
    }

    // A numbered profile hands out its next numbers: a failed write's number goes to the
    // next monitor, the counter is kept for each write, and the run ends after the last
    // number; a number whose values are out of range fails the monitor.
    void numberedProfile_data()
    {
        QTest::addColumn<qint64>("next");
        QTest::addColumn<qint64>("modbusStart");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("wire");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::addColumn<Step>("end");
        QTest::newRow("numbers in turn") << qint64(4) << qint64(10)
                                         << QStringList{"AAAAA1 failed " + kWriteFailed, "BBBBB2 written",
                                                        "CCCCC3 written"}
                                         << QStringList{"udid-BBBBB2 = Level 2 - 004 / 13",
                                                        "udid-CCCCC3 = Level 2 - 005 / 14"}
                                         << QList<qint64>{4, 5} << Step::Waiting;
        QTest::newRow("last number") << qint64(profiles::kLastNumber) << qint64(1)
                                     << QStringList{"AAAAA1 failed " + kWriteFailed, "BBBBB2 written"}
                                     << QStringList{"udid-BBBBB2 = Level 2 - 2147483647 / "}
                                     << QList<qint64>{profiles::kLastNumber} << Step::Ended;
        QTest::newRow("a value out of range") << qint64(4) << qint64(253)
                                              << QStringList{"AAAAA1 failed /lib/main/run/failure/numbering",
                                                             "BBBBB2 failed /lib/main/run/failure/numbering",
                                                             "CCCCC3 failed /lib/main/run/failure/numbering"}
                                              << QStringList{} << QList<qint64>{} << Step::Waiting;
    }

    void numberedProfile()
    {
        QFETCH(qint64, next);
        QFETCH(qint64, modbusStart);
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, wire);
        QFETCH(QList<qint64>, kept);
        QFETCH(Step, end);
        profiles::Profile profile;
        profile.name = QStringLiteral("Level 2");
        profile.values.insert(QStringLiteral("project"), QStringLiteral("tower"));
        profile.numbering.next = next;
        profile.numbering.deviceName = QStringLiteral("Level 2 - {n:03}");
        // Only a number below the last one has a Modbus address within range here.
        if (next < profiles::kLastNumber)
            profile.numbering.modbus = profiles::Sequence{modbusStart, 1};
        QList<qint64> keeps;
        NumberedAssignments numbers(profile, [&](int64_t n) { keeps << n; });

        FakeClock clock;
        FakeAir air{clock};
        FakeRecord record;
        auto failing = mon("AAAAA1", 90);
        failing.writeProblem = Problem{kWriteFailed, {}};
        air.monitors = {failing, mon("BBBBB2", 60), mon("CCCCC3", 30)};
        Engine engine(air, air, numbers, record, clock);
        engine.start();
        QStringList got;
        for (const Result &r : engine.results())
            got << r.suffix + (r.outcome == Outcome::Written ? QStringLiteral(" written")
                                                             : QStringLiteral(" failed ") + r.problem.key);
        QCOMPARE(got, outcomes);
        QStringList sent;
        for (const auto &[udid, values] : air.sent)
            sent << udid + QStringLiteral(" = ") + values.value(QStringLiteral("deviceName")).toString() +
                        QStringLiteral(" / ") + values.value(QStringLiteral("modbus")).toString();
        QCOMPARE(sent, wire);
        for (const auto &[udid, values] : air.sent)
            QCOMPARE(values.value(QStringLiteral("project")).toString(), QStringLiteral("tower"));
        QCOMPARE(keeps, kept);
        QCOMPARE(engine.step(), end);
    }
};

QTEST_GUILESS_MAIN(TestSiteRun)
#include "test_site_run.moc"
