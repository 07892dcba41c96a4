// The site run over many simulated monitors, unattended: siterun::Engine with the monitor over
// the device link (LinkMonitor, with the product's fixed pause before the identity read)
// against brv-monitor-sim on loopback, a plan with a row per monitor, and a Wi-Fi whose join
// takes a fixed time. Joining a monitor's access point stops the simulator of the one before
// and starts this monitor's (its own identity, its MAC ending with the access point's suffix);
// that start is part of the join's time.
//
// Per monitor it reports the time from the join request to the end of the write (the
// configuration and the access-point-off command answered), and of it the tool's own part:
// that time less the join, the wait for the address and the fixed pause. The scan before each
// join lies outside that time. At the end every simulator's log is read back: each monitor
// must hold its row's Modbus address and BACnet instance.
//
//     build/bin/bench_site_run [monitors] [join ms] [scan ms]     (default 60, 3000, 1000)
//
// Exits 1 when a monitor was not written with its row's values, or a time is over its target
// (15 s from the join request, 1 s of the tool's own).
#include "siterun/site_run.h"
#include "deployment/deployment.h"
#include "net/device_link.h"
#include "plans/plan.h"
#include "siterun/link_monitor.h"
#include "siterun/plan_assignments.h"
#include "siterun/system_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;
using siterun::Ms;

namespace {

constexpr Ms kFixedPause{2000}; // the wait before a monitor is asked, as the prompt has it
constexpr Ms kTargetTotal{15000};
constexpr Ms kTargetOwn{1000};

QString suffixOf(int n)
{
    return QStringLiteral("B%1").arg(n, 5, 16, QLatin1Char('0')).toUpper();
}

Json identityOf(int n)
{
    const std::string suffix = suffixOf(n).toLower().toStdString();
    Json id = Json::object();
    id["dudid"] = "SIMBENCH" + std::to_string(100000 + n);
    id["dsn"] = "MR410-2026-8" + std::to_string(10000 + n);
    id["dmodel"] = "MR-410";
    id["dmac"] = "a1b2c3" + suffix;
    id["dethmac"] = "a1b2c4" + suffix;
    id["dfwv"] = "2.2.2";
    id["slife"] = Json::array({Json{{"life", 87}, {"type", "pms5003"}}});
    id["dconfig"] = Json{{"dmodbus", 3}, {"bacnet", Json{{"dbacnet_id", 77}, {"dbacnet_port", 47808}}}};
    return id;
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

// When each step of one monitor began and ended, on the run's clock.
struct Times {
    Ms joinAsked{-1}, joined{-1}, addressed{-1}, connectAsked{-1}, connected{-1}, writeAsked{-1}, written{-1};
};

// The Wi-Fi: every monitor's access point is in range; a join takes `join`, in which the
// monitor behind the access point is started.
class BenchAir : public siterun::Joiner
{
public:
    BenchAir(int monitors, Ms join, Ms scan, quint16 port, QString dir, siterun::Clock &clock,
             std::map<QString, Times> &times)
        : m_join(join), m_scan(scan), m_port(port), m_dir(std::move(dir)), m_clock(clock), m_times(times)
    {
        for (int n = 1; n <= monitors; ++n) {
            const QString suffix = suffixOf(n);
            const QString name = QStringLiteral("Brisolet-MR-410-") + suffix;
            // Strongest first in the order of the plan, so that the run meets them in that order.
            m_air.push_back(
                {name.toUtf8(), name, 100 - n * 90 / monitors, suffix, QStringLiteral("wlan0"), QString::number(n)});
        }
    }
    ~BenchAir() override { stopMonitor(); }

    void remember(std::function<void()> done) override { done(); }
    void scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) override
    {
        ++scans;
        QTimer::singleShot(m_scan, Qt::PreciseTimer, [this, done] { done(m_air); });
    }
    void join(const siterun::AccessPoint &ap, std::function<void(bool)> done) override
    {
        const Ms asked = m_clock.now();
        m_times[ap.macSuffix].joinAsked = asked;
        m_joined = ap.macSuffix;
        stopMonitor();
        if (!startMonitor(ap.accessPoint.toInt())) {
            done(false);
            return;
        }
        const Ms left = std::max(Ms{0}, m_join - (m_clock.now() - asked));
        QTimer::singleShot(left, Qt::PreciseTimer, [this, suffix = ap.macSuffix, done] {
            m_times[suffix].joined = m_clock.now();
            done(true);
        });
    }
    void waitForAddress(std::function<void(bool)> done) override
    {
        // The address came with the join.
        m_times[m_joined].addressed = m_clock.now();
        done(true);
    }
    void restore(std::function<void()> done) override
    {
        stopMonitor();
        done();
    }
    void cancel() override {}

    QString logOf(int n) const { return QDir(m_dir).filePath(QStringLiteral("sim-%1.log").arg(n)); }
    int scans = 0;

private:
    bool startMonitor(int n)
    {
        const QString identity = QDir(m_dir).filePath(QStringLiteral("identity-%1.json").arg(n));
        QFile file(identity);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(identityOf(n).dump()));
        file.close();
        m_sim = std::make_unique<QProcess>();
        m_sim->setProgram(QStringLiteral(BRV_SIM_PATH));
        m_sim->setArguments({QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--identity"), identity,
                             QStringLiteral("--log"), logOf(n)});
        m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim->start();
        if (!m_sim->waitForStarted() || !m_sim->waitForReadyRead(10000))
            return false;
        return m_sim->readLine().startsWith("listening on ");
    }
    void stopMonitor()
    {
        if (!m_sim)
            return;
        m_sim->terminate();
        if (!m_sim->waitForFinished(5000)) {
            m_sim->kill();
            m_sim->waitForFinished();
        }
        m_sim.reset();
    }

    Ms m_join;
    Ms m_scan;
    quint16 m_port;
    QString m_dir;
    siterun::Clock &m_clock;
    std::map<QString, Times> &m_times;
    std::vector<siterun::AccessPoint> m_air;
    std::unique_ptr<QProcess> m_sim;
    QString m_joined;
};

// LinkMonitor, with the start and end of each of its operations noted.
class TimedMonitor : public siterun::MonitorSession
{
public:
    TimedMonitor(siterun::LinkMonitor &inner, siterun::Clock &clock, std::map<QString, Times> &times,
                 const siterun::Engine *&engine)
        : m_inner(inner), m_clock(clock), m_times(times), m_engine(engine)
    {
    }
    void connect(std::function<void(std::variant<Device, siterun::Problem>)> done) override
    {
        Times &t = current();
        t.connectAsked = m_clock.now();
        m_inner.connect([this, &t, done](std::variant<Device, siterun::Problem> answer) {
            t.connected = m_clock.now();
            done(std::move(answer));
        });
    }
    void write(const Device &device, const QVariantMap &values,
               std::function<void(std::optional<siterun::Problem>)> done) override
    {
        Times &t = current();
        t.writeAsked = m_clock.now();
        m_inner.write(device, values, [this, &t, done](std::optional<siterun::Problem> problem) {
            t.written = m_clock.now();
            done(std::move(problem));
        });
    }
    void cancel() override { m_inner.cancel(); }

private:
    Times &current() { return m_times[m_engine->currentAccessPoint()->macSuffix]; }

    siterun::LinkMonitor &m_inner;
    siterun::Clock &m_clock;
    std::map<QString, Times> &m_times;
    const siterun::Engine *&m_engine;
};

class MemoryRecord : public siterun::Record
{
public:
    bool written(const Device &device) const override { return m_udids.contains(device.dudid); }
    void record(const Device &device, const siterun::Assignment &) override { m_udids.insert(device.dudid); }

private:
    QSet<QString> m_udids;
};

plans::Plan planOf(int monitors)
{
    plans::Plan plan;
    plan.id = 1;
    plan.name = QStringLiteral("bench.csv");
    for (int n = 1; n <= monitors; ++n) {
        plans::Row row;
        row.row = n + 1;
        row.name = QStringLiteral("Level %1 - Room %2").arg(n / 20 + 1).arg(n);
        row.modbus = 100 + n;
        row.bacnetId = 5000 + n;
        row.mac = suffixOf(n);
        plan.rows.push_back(row);
    }
    return plan;
}

// The last configuration a monitor's log holds.
std::optional<Json> lastConfiguration(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Json> found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const Json command = Json::parse(line.begin(), line.end(), nullptr, false);
        if (command.is_object() && command.contains("dconfig"))
            found = command["dconfig"];
    }
    return found;
}

double seconds(Ms ms)
{
    return double(ms.count()) / 1000.0;
}

Ms median(std::vector<Ms> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Ms{0} : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int monitors = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const Ms join{argc > 2 ? std::max(0, atoi(argv[2])) : 3000};
    const Ms scan{argc > 3 ? std::max(0, atoi(argv[3])) : 1000};

    const Deployment deployment = Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json"));
    if (!deployment.link)
        qFatal("%s", qPrintable(deployment.linkProblem));
    QTemporaryDir dir;
    const quint16 port = freePort();

    // Keep stdout for the report; the exchanges print their own lines there.
    std::FILE *report = fdopen(dup(fileno(stdout)), "w");
    std::freopen("/dev/null", "w", stdout);

    siterun::SystemClock clock;
    std::map<QString, Times> times;
    BenchAir air(monitors, join, scan, port, dir.path(), clock, times);
    const DeviceLink link({QStringLiteral("127.0.0.1"), port}, TimeLimits{5000ms, 5000ms, 5000ms, 5000ms},
                          *deployment.link);
    siterun::LinkMonitor linkMonitor(link, {{QStringLiteral("brokerPort"), 8883}}, kFixedPause);
    const siterun::Engine *running = nullptr;
    TimedMonitor monitor(linkMonitor, clock, times, running);
    int rowsKept = 0;
    siterun::PlanAssignments assignments(planOf(monitors), [&](size_t, const plans::Row &) { ++rowsKept; });
    MemoryRecord record;
    siterun::Engine engine(air, monitor, assignments, record, clock);
    running = &engine;
    engine.onChanged = [&] {
        if (engine.step() == siterun::Step::Ended)
            app.quit();
        // Rows left but no monitor left in range: a monitor failed. Unattended, the run ends here.
        if (engine.step() == siterun::Step::Waiting)
            QTimer::singleShot(0, [&] { engine.stop(); });
    };
    QElapsedTimer wall;
    wall.start();
    std::fprintf(report, "site run: %d monitors, join %lld ms, scan %lld ms, fixed pause %lld ms\n", monitors,
                 static_cast<long long>(join.count()), static_cast<long long>(scan.count()),
                 static_cast<long long>(kFixedPause.count()));
    std::fflush(report);
    QTimer::singleShot(0, [&] { engine.start(); });
    app.exec();

    bool ok = engine.count(siterun::Outcome::Written) == monitors && !engine.stopped();
    std::vector<Ms> totals, owns, writes;
    std::fprintf(report, "%-8s %-24s %9s %9s %9s %9s %9s  %s\n", "monitor", "row", "total s", "join s", "connect s",
                 "write s", "own s", "on the wire");
    for (int n = 1; n <= monitors; ++n) {
        const QString suffix = suffixOf(n);
        const Times &t = times[suffix];
        const plans::Row &row = assignments.plan().rows[size_t(n - 1)];
        const auto sent = lastConfiguration(air.logOf(n));
        const bool wire = sent && sent->value("dmodbus", -1) == row.modbus &&
                          (*sent)["bacnet"].value("dbacnet_id", int64_t(-1)) == row.bacnetId;
        if (t.written.count() < 0 || !wire) {
            std::fprintf(report, "%-8s %-24s not written with its row's values\n", qPrintable(suffix),
                         qPrintable(plans::rowLabel(row)));
            ok = false;
            continue;
        }
        const Ms total = t.written - t.joinAsked;
        const Ms joining = t.joined - t.joinAsked;
        const Ms addressing = t.addressed - t.joined;
        const Ms own = total - joining - addressing - kFixedPause;
        totals.push_back(total);
        owns.push_back(own);
        writes.push_back(t.written - t.writeAsked);
        std::fprintf(report, "%-8s %-24s %9.3f %9.3f %9.3f %9.3f %9.3f  Modbus %lld, BACnet %lld\n", qPrintable(suffix),
                     qPrintable(plans::rowLabel(row)), seconds(total), seconds(joining),
                     seconds(t.connected - t.connectAsked), seconds(t.written - t.writeAsked), seconds(own),
                     static_cast<long long>(*row.modbus), static_cast<long long>(*row.bacnetId));
    }
    const auto maxOf = [](const std::vector<Ms> &v) {
        return v.empty() ? Ms{0} : *std::max_element(v.begin(), v.end());
    };
    std::fprintf(report,
                 "\nwritten %d, failed %d, skipped %d of %d; plan rows kept %d; scans %d; the run took %.1f s\n",
                 engine.count(siterun::Outcome::Written), engine.count(siterun::Outcome::Failed),
                 engine.count(siterun::Outcome::Skipped), monitors, rowsKept, air.scans, double(wall.elapsed()) / 1000);
    std::fprintf(report,
                 "join request to configuration on the wire: median %.3f s, max %.3f s (target at most %.0f s)\n",
                 seconds(median(totals)), seconds(maxOf(totals)), seconds(kTargetTotal));
    std::fprintf(
        report,
        "the tool's own part (less join, address, fixed pause): median %.3f s, max %.3f s (target at most %.0f s)\n",
        seconds(median(owns)), seconds(maxOf(owns)), seconds(kTargetOwn));
    std::fprintf(report, "the write alone: median %.3f s, max %.3f s\n", seconds(median(writes)),
                 seconds(maxOf(writes)));
    if (maxOf(totals) > kTargetTotal || maxOf(owns) > kTargetOwn)
        ok = false;
    std::fprintf(report, "%s\n", ok ? "PASS" : "FAIL");
    std::fclose(report);
    return ok ? 0 : 1;
}
