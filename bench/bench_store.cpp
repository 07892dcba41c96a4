// Speed and memory of the local store, side by side with SQLite holding the same data.
//
//   build/bin/bench_store --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
//   build/bin/bench_store --memory     resident memory added by opening 100,000 records
//   build/bin/bench_store --benchmark_filter='Save'   a save, buffered and synced, beside SQLite

#include "db/devices.h"
#include "history/export.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

db::Device record(int i)
{
    const QString udid = QStringLiteral("UDID%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
    return {QStringLiteral("Project %1").arg(i % 97),
            QStringLiteral("Room %1").arg(i),
            QDateTime::currentDateTime(),
            udid,
            QStringLiteral("MR-410"),
            QStringLiteral("SN-%1").arg(i, 10, 10, QLatin1Char('0')),
            QStringLiteral("A1:B2:C3:D4:E5:F6"),
            i % 3 ? std::optional(QStringLiteral("A1:B2:C3:D4:E5:F7")) : std::nullopt};
}

// A directory holding "devices" with n records, and an SQLite file with the same keys and
// record bytes. Built once per size and reused.
struct Fixture {
    QTemporaryDir dir;
    std::string sqlitePath;

    explicit Fixture(int n)
    {
        BoxStore store(dir.path());
        db::initDevice(store);
        Box &box = store.box(QStringLiteral("devices"));
        sqlitePath = QDir(dir.path()).filePath(QStringLiteral("devices.sqlite")).toStdString();
        sqlite3 *sql = nullptr;
        sqlite3_open(sqlitePath.c_str(), &sql);
        sqlite3_exec(sql, "CREATE TABLE devices(udid TEXT PRIMARY KEY, value BLOB); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO devices VALUES(?, ?)", -1, &insert, nullptr);
        db::DeviceAdapter adapter;
        for (int i = 0; i < n; ++i) {
            const db::Device d = record(i);
            box.put(d.udid, BoxRecord{1, d});
            BoxWriter w({});
            adapter.write(w, d);
            const QByteArray key = d.udid.toUtf8();
            sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 2, w.bytes().constData(), int(w.bytes().size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(sql);
    }
};

Fixture &fixture(int n)
{
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto &f = all[n];
    if (!f)
        f = std::make_unique<Fixture>(n);
    return *f;
}

void BM_OpenDevicesBox(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        BoxStore store(f.dir.path());
        db::initDevice(store);
        benchmark::DoNotOptimize(store.box(QStringLiteral("devices")).size());
    }
}
BENCHMARK(BM_OpenDevicesBox)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SqliteOpenAndReadKeys(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        sqlite3 *sql = nullptr;
        sqlite3_open_v2(f.sqlitePath.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(sql, "SELECT udid FROM devices", -1, &select, nullptr);
        std::vector<std::string> keys;
        while (sqlite3_step(select) == SQLITE_ROW)
            keys.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)));
        sqlite3_finalize(select);
        sqlite3_close(sql);
        benchmark::DoNotOptimize(keys.size());
    }
}
BENCHMARK(BM_SqliteOpenAndReadKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListDevices(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    BoxStore store(f.dir.path());
    db::initDevice(store);
    for (auto _ : state)
        benchmark::DoNotOptimize(db::listDevices(store).size());
}
BENCHMARK(BM_ListDevices)->Arg(10000)->Unit(benchmark::kMillisecond);

// Arg 0: a buffered save, as settings and other appends are; 1: synced, as the history entry
// of a monitor write is (on the disk before it returns).
void BM_SaveDevice(benchmark::State &state)
{
    const Durability durability = state.range(0) ? Durability::Synced : Durability::Buffered;
    QTemporaryDir dir;
    BoxStore store(dir.path());
    db::initDevice(store);
    ::Device monitor;
    monitor.dmodel = QStringLiteral("MR-410");
    monitor.dsn = QStringLiteral("SN-0000000001");
    monitor.dmac = QStringLiteral("A1:B2:C3:D4:E5:F6");
    monitor.dethmac = QStringLiteral("A1:B2:C3:D4:E5:F7");
    int i = 0;
    for (auto _ : state) {
        // 1000 monitors saved over and over: the file keeps growing and compacting, as in use.
        monitor.dudid = QStringLiteral("UDID%1").arg(i++ % 1000);
        db::saveDevice(store, QStringLiteral("Project"), QStringLiteral("Room"), monitor, {}, durability);
    }
}
BENCHMARK(BM_SaveDevice)->ArgName("synced")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same record saved by SQLite, one transaction per save, as the synced save above: with
// synchronous=FULL (rollback journal: the journal and the database synced on each commit) and
// in write-ahead mode (one sync of the log per commit).
void BM_SqliteSaveSyncFull(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("devices.sqlite")).toStdString();
    sqlite3 *sql = nullptr;
    sqlite3_open(path.c_str(), &sql);
    sqlite3_exec(sql, state.range(0) ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(sql, "PRAGMA synchronous=FULL; CREATE TABLE devices(udid TEXT PRIMARY KEY, value BLOB)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *upsert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT OR REPLACE INTO devices VALUES(?, ?)", -1, &upsert, nullptr);
    db::DeviceAdapter adapter;
    int i = 0;
    for (auto _ : state) {
        const db::Device d = record(i++ % 1000);
        BoxWriter w({});
        adapter.write(w, d);
        const QByteArray key = d.udid.toUtf8();
        sqlite3_bind_text(upsert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(upsert, 2, w.bytes().constData(), int(w.bytes().size()), SQLITE_TRANSIENT);
        if (sqlite3_step(upsert) != SQLITE_DONE)
            state.SkipWithError("SQLite refused the save");
        sqlite3_reset(upsert);
    }
    sqlite3_finalize(upsert);
    sqlite3_close(sql);
}
BENCHMARK(BM_SqliteSaveSyncFull)->ArgName("wal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The export's local time of 100,000 records 97 s apart (some 112 days, across a change of
// offset where the zone has one; run with TZ=Europe/Paris to see one), newest first as the
// history lists them.
void BM_ExportLocalTimes(benchmark::State &state)
{
    const qint64 start = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
    for (auto _ : state) {
        history::LocalTimeFormatter formatter;
        char text[32];
        int length = 0;
        for (qint64 i = 100000; i-- > 0;)
            length += formatter.write(start + i * 97000, text);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_ExportLocalTimes)->Unit(benchmark::kMillisecond);

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory that opening adds, measured in a fresh process so that nothing the
// benchmark allocated before is reused.
int measureOpenMemory(const QString &directory)
{
    const long before = residentKiB();
    BoxStore store(directory);
    db::initDevice(store);
    const long after = residentKiB();
    std::printf("keys=%zu rss_before_KiB=%ld rss_after_KiB=%ld added_MiB=%.2f\n",
                store.box(QStringLiteral("devices")).size(), before, after, double(after - before) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--open-memory")
        return measureOpenMemory(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::string(argv[1]) == "--memory") {
        Fixture &f = fixture(100000);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-memory"), f.dir.path()});
        child.waitForFinished(-1);
        return child.exitCode();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
