// The history screen and its store over long histories, offscreen in one process, side by side
// for several sizes. For each size and run, on a freshly written history:
//   - open: the drawer's History entry until the table holds every record;
//   - select all: the heading check box until every record is selected;
//   - export: Export as CSV of the whole selection until the file is written, beside SQLite
//     writing the same columns of the same records (same order) to a file;
//   - clear: Clear from history of the whole selection until the empty list shows;
//   - compaction of a box with 15% dead frames, beside a plain copy of that box file (both
//     flushed to disk).
// Each action reports its wall time and the longest stall of the user-interface thread (the
// longest gap between two runs of a 1 ms timer), in wall time and in the thread's own
// processor time (its longest busy stretch, which a loaded machine does not lengthen).
// Opening also reports the resident memory it added and the bytes the loaded list holds.
//
//     build/bin/bench_history_screen [--runs N] [records ...]   (default: 3 runs of 10000 100000 1000000)

#include "history/history_controller.h"
#include "session/app_context.h"
#include "stall_meter.h"
#include "tool.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

const QDateTime kStart(QDate(2026, 1, 5), QTime(8, 0), Qt::LocalTime);

db::Device generated(int i)
{
    const char *rooms[] = {"Meeting room", "Lobby", "Salle de réunion", "会议室", "Open space"};
    const QString udid = QStringLiteral("SIM%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
    return {i % 3 == 0 ? QStringLiteral("NewYork Office") : QStringLiteral("Paris HQ"),
            QStringLiteral("%1 %2").arg(QString::fromUtf8(rooms[i % 5])).arg(i % 40 + 1),
            kStart.addSecs(qint64(i) * 97),
            udid,
            i % 4 == 0 ? QStringLiteral("MV-520") : QStringLiteral("MR-410"),
            QStringLiteral("MR410-2026-%1").arg(i, 7, 10, QLatin1Char('0')),
            QStringLiteral("A1:B2:C3:%1:%2:F6")
                .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))
                .arg(i % 256, 2, 16, QLatin1Char('0'))
                .toUpper(),
            i % 3 == 1 ? std::nullopt : std::optional(QStringLiteral("A1:B2:C3:D4:E5:F7"))};
}

void seed(const QString &dir, int records)
{
    BoxStore store(dir);
    db::initDevice(store);
    Box &box = store.box(QLatin1String(db::kDevicesBox));
    store.worker().run([&] {
        for (int i = 0; i < records; ++i) {
            const db::Device d = generated(i);
            box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
        }
    });
}

// The same records in SQLite, for the reference export.
void seedSqlite(const QString &path, int records)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; CREATE TABLE devices(udid TEXT PRIMARY KEY, project TEXT, name TEXT, "
                 "updated INTEGER, model TEXT, sn TEXT, wifi TEXT, eth TEXT); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO devices VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < records; ++i) {
        const db::Device d = generated(i);
        const QByteArray fields[] = {d.udid.toUtf8(), d.project.toUtf8(), d.name.toUtf8()};
        const QByteArray rest[] = {d.model.toUtf8(), d.sn.toUtf8(), d.wifiMac.value_or(QString()).toUtf8(),
                                   d.ethernetMac.value_or(QString()).toUtf8()};
        for (int f = 0; f < 3; ++f)
            sqlite3_bind_text(insert, f + 1, fields[f].constData(), int(fields[f].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, d.updatedAt.toMSecsSinceEpoch());
        for (int f = 0; f < 4; ++f)
            sqlite3_bind_text(insert, f + 5, rest[f].constData(), int(rest[f].size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// What the sqlite3 shell does for `.mode list`, `.separator ;` and a query of the export's
// columns, newest first, with the time in local time: milliseconds.
double sqliteExport(const QString &database, const QString &out)
{
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT strftime('%Y/%m/%d %H:%M', updated / 1000, 'unixepoch', 'localtime'), udid, name, "
                       "model, sn, wifi, eth FROM devices ORDER BY updated DESC",
                       -1, &query, nullptr);
    FILE *file = std::fopen(out.toLocal8Bit().constData(), "w");
    std::fputs("updated_at;udid;name;model;sn;wifi_mac;ethernet_mac", file);
    while (sqlite3_step(query) == SQLITE_ROW) {
        std::fputc('\n', file);
        for (int c = 0; c < 7; ++c) {
            if (c > 0)
                std::fputc(';', file);
            std::fputs(reinterpret_cast<const char *>(sqlite3_column_text(query, c)), file);
        }
    }
    std::fclose(file);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return clock.nsecsElapsed() / 1e6;
}

struct Figure {
    double wall = 0;
    double stall = 0; // wall time
    double busy = 0;  // the user-interface thread's own processor time
};

// Runs `action` and the event loop until `done`; wall time and longest stall.
Figure measure(const std::function<void()> &action, const std::function<bool()> &done)
{
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    action();
    while (!done() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return {clock.nsecsElapsed() / 1e6, meter.longestWallMs(), meter.longestWorkMs()};
}

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Copies a file through a 64000-byte buffer and flushes the copy to disk: milliseconds.
double plainCopy(const QString &from, const QString &to)
{
    QElapsedTimer clock;
    clock.start();
    QFile in(from), out(to);
    in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    QByteArray buffer(64000, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        out.write(buffer.constData(), n);
    ::fsync(out.handle());
    out.close();
    return clock.nsecsElapsed() / 1e6;
}

// A box of `records` live records with 15% more dead frames; the write that calls for the
// compaction and the compaction itself, then a plain copy of the box file as it was.
std::pair<double, double> compaction(const QString &dir, int records)
{
    seed(dir, records);
    BoxStore store(dir);
    db::initDevice(store);
    Box &box = store.box(QLatin1String(db::kDevicesBox));
    const int dead = records * 15 / 100; // one short of the compaction
    store.worker().run([&] {
        for (int i = 0; i < dead; ++i) {
            const db::Device d = generated(i);
            box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
        }
    });
    if (box.compactions() != 0)
        std::fprintf(stderr, "compacted too early\n");
    const QString copyPath = dir + QStringLiteral("/before.copy");
    const double copy = plainCopy(box.filePath(), copyPath);
    QFile::remove(copyPath);
    QElapsedTimer clock;
    clock.start();
    const db::Device d = generated(dead);
    box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
    if (box.compactions() != 1) // waits for the compaction
        std::fprintf(stderr, "no compaction\n");
    return {clock.nsecsElapsed() / 1e6, copy};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 3;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else
            sizes.push_back(std::max(1, atoi(argv[i])));
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Shell::loadFonts();

    std::map<QString, std::map<int, std::vector<double>>> results; // row -> size -> runs
    for (int size : sizes) {
        QTemporaryDir reference;
        seedSqlite(reference.filePath(QStringLiteral("devices.sqlite")), size);
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir dir;
            QTemporaryDir downloads;
            seedSettings(dir.path(), true);
            seed(dir.path(), size);
            HistoryController::setDownloadsDirectoryForTests(downloads.path());
            const double residentBefore = residentMiB();
            {
                Tool tool(dir.path(), closedPort());
                tool.press("drawerButton");
                QTest::qWait(300);
                HistoryController *controller = nullptr;
                auto find = [&] {
                    if (QObject *page = tool.object("historyPage"))
                        controller = page->findChild<HistoryController *>(QStringLiteral("historyController"));
                    return controller;
                };
                const double residentOpen = residentMiB();
                Figure f = measure([&] { QMetaObject::invokeMethod(tool.item("drawerEntry/history"), "clicked"); },
                                   [&] { return find() && controller->loaded() && controller->count() == size; });
                results[QStringLiteral("open: wall ms")][size].push_back(f.wall);
                results[QStringLiteral("open: longest stall ms")][size].push_back(f.stall);
                results[QStringLiteral("open: longest busy stretch ms")][size].push_back(f.busy);
                results[QStringLiteral("open: resident MiB added")][size].push_back(residentMiB() - residentOpen);
                results[QStringLiteral("open: list holds MiB")][size].push_back(controller->table().heldBytes() /
                                                                                (1024.0 * 1024.0));
                f = measure(
                    [&] {
                        QMetaObject::invokeMethod(tool.item("selectAll"), "toggle");
                        QMetaObject::invokeMethod(tool.item("selectAll"), "toggled");
                    },
                    [&] { return controller->selectedCount() == size; });
                results[QStringLiteral("select all: wall ms")][size].push_back(f.wall);
                results[QStringLiteral("select all: longest stall ms")][size].push_back(f.stall);
                results[QStringLiteral("select all: longest busy stretch ms")][size].push_back(f.busy);
                f = measure([&] { controller->exportCsv(); }, [&] { return !controller->busy(); });
                results[QStringLiteral("export: wall ms")][size].push_back(f.wall);
                results[QStringLiteral("export: longest stall ms")][size].push_back(f.stall);
                results[QStringLiteral("export: longest busy stretch ms")][size].push_back(f.busy);
                results[QStringLiteral("export: SQLite reference ms")][size].push_back(
                    sqliteExport(reference.filePath(QStringLiteral("devices.sqlite")),
                                 downloads.filePath(QStringLiteral("reference.csv"))));
                f = measure([&] { controller->deleteSelected(); },
                            [&] { return !controller->busy() && controller->loaded() && controller->count() == 0; });
                results[QStringLiteral("clear all: wall ms")][size].push_back(f.wall);
                results[QStringLiteral("clear all: longest stall ms")][size].push_back(f.stall);
                results[QStringLiteral("clear all: longest busy stretch ms")][size].push_back(f.busy);
                results[QStringLiteral("clear all: compactions")][size].push_back(
                    double(AppContext::instance().store().box(QLatin1String(db::kDevicesBox)).compactions()));
            }
            (void)residentBefore;
            QTemporaryDir boxDir;
            const auto [compact, copy] = compaction(boxDir.path(), size);
            results[QStringLiteral("compaction ms")][size].push_back(compact);
            results[QStringLiteral("plain copy ms")][size].push_back(copy);
        }
    }
    std::printf("%-38s", "medians of runs");
    for (int size : sizes)
        std::printf("%14d", size);
    std::printf("\n");
    for (const auto &[row, bySize] : results) {
        std::printf("%-38s", qPrintable(row));
        for (int size : sizes) {
            const auto it = bySize.find(size);
            std::printf("%14.1f", it == bySize.end() ? 0.0 : median(it->second));
        }
        std::printf("\n");
    }
    std::printf("(%d runs per size)\n", runs);
    return 0;
}
