// The commissioning record at the size of a large site, 10,000 written monitors, each with
// a full configuration (a 1.5 kB certificate included): opening the record (the box and the
// index of unique values, read on the store's worker; `callerMs` is how long the thread that
// opens it is held, which for the tool is the window's), the report of every monitor, and
// the duplicate check that runs before each write.
#include "db/devices.h"
#include "history/commissioning_log.h"
#include "history/report.h"
#include "bench_monitors.h"
#include "setup/setup_state.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int kMonitors = 10000;

// CPU time of the whole process (every thread), in milliseconds: on a busy machine the
// wall time mostly says how long the worker waited for a core.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

::Device monitor(int n)
{
    return bench::monitor(n);
}

SetupState configuration(int n)
{
    return bench::configuration(n, QStringLiteral("Tower %1").arg(n % 20), 1 + n % 247);
}

// One store of kMonitors records (and their history), made once.
struct Site {
    QTemporaryDir dir;
    std::vector<QString> udids;
    Site()
    {
        BoxStore store(dir.path());
        db::initDevice(store);
        commissioning::init(store);
        for (int n = 0; n < kMonitors; ++n) {
            const ::Device d = monitor(n);
            const SetupState s = configuration(n);
            db::saveDevice(store, s.project, s.deviceName, d);
            commissioning::save(store, commissioning::recordOf(d, s.project, s.deviceName, QStringLiteral("Level"), {},
                                                               s.toDconfig().toJsonCleaned(d.dmodel, d.dfwv),
                                                               QDateTime::currentDateTime()));
            udids.push_back(d.dudid);
        }
    }
};

Site &site()
{
    static Site s;
    return s;
}

void openRecord(benchmark::State &state)
{
    Site &s = site();
    double callerMs = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        BoxStore store(s.dir.path());
        QElapsedTimer caller;
        caller.start();
        commissioning::Log log(store);
        callerMs += double(caller.nsecsElapsed()) / 1e6;
        if (!log.waitReady(10000) || log.size() != size_t(kMonitors))
            state.SkipWithError("the record did not open whole");
        cpuMs += processCpuMs() - cpuStart;
    }
    state.counters["callerMs"] = benchmark::Counter(callerMs / double(state.iterations()));
    state.counters["cpuMs"] = benchmark::Counter(cpuMs / double(state.iterations()));
}
BENCHMARK(openRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of opening that any box of this size costs: the scan of its frames.
void openBoxAlone(benchmark::State &state)
{
    Site &s = site();
    for (auto _ : state) {
        BoxStore store(s.dir.path());
        store.openBox(QLatin1String(commissioning::kBox));
    }
}
BENCHMARK(openBoxAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void reportOfEveryMonitor(benchmark::State &state)
{
    Site &s = site();
    BoxStore store(s.dir.path());
    db::initDevice(store);
    commissioning::init(store);
    const QString path = s.dir.filePath(QStringLiteral("report.csv"));
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const auto outcome =
            store.worker().run([&] { return history::writeReport(store, s.udids, path, {}, nullptr); });
        if (outcome != history::ExportOutcome::Written)
            state.SkipWithError("the report was not written");
        cpuMs += processCpuMs() - cpuStart;
    }
    state.counters["cpuMs"] = benchmark::Counter(cpuMs / double(state.iterations()));
}
BENCHMARK(reportOfEveryMonitor)->Unit(benchmark::kMillisecond)->UseRealTime();

void duplicateCheck(benchmark::State &state)
{
    Site &s = site();
    BoxStore store(s.dir.path());
    commissioning::Log log(store);
    log.waitReady(10000);
    const ::Device d = monitor(kMonitors + 1);
    const SetupState candidate = configuration(4321); // has monitor 4321's values, and its Modbus address is shared
    size_t found = 0;
    for (auto _ : state) {
        const auto values = commissioning::siteValues(candidate.toDconfig().toJsonCleaned(d.dmodel, d.dfwv), true);
        found = log.clashes(d.dudid, {}, candidate.project, values).size();
        benchmark::DoNotOptimize(found);
    }
    if (found < 3)
        state.SkipWithError("the clashes were not found");
}
BENCHMARK(duplicateCheck)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
