// The history screen over a long history, offscreen in one process:
//   - opening: press on the drawer's History entry to the first frame showing the table;
//   - select-all: the heading check box to the first frame showing every row ticked;
//   - export: writing every record to CSV in the downloads folder.
//
//     build/bin/bench_history_screen [records] [runs]      (default 10000 and 15)
//     build/bin/bench_history_screen --seed DIR [records]  (only writes a history into DIR)

#include "controllers/history_controller.h"
#include "tool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

void seed(const QString &dir, int records)
{
    BoxStore store(dir);
    db::initDevice(store);
    Box &box = store.box(QLatin1String(db::kDevicesBox));
    const QDateTime start(QDate(2026, 1, 5), QTime(8, 0), Qt::LocalTime);
    const char *rooms[] = {"Meeting room", "Lobby", "Salle de réunion", "会议室", "Open space"};
    for (int i = 0; i < records; ++i) {
        const QString udid = QStringLiteral("SIM%1").arg(i, 12, 16, QLatin1Char('0')).toUpper();
        db::Device d{i % 3 == 0 ? QStringLiteral("NewYork Office") : QStringLiteral("Paris HQ"),
                     QStringLiteral("%1 %2").arg(QString::fromUtf8(rooms[i % 5])).arg(i % 40 + 1),
                     start.addSecs(qint64(i) * 97),
                     udid,
                     i % 4 == 0 ? QStringLiteral("MV-520") : QStringLiteral("MR-410"),
                     QStringLiteral("MR410-2026-%1").arg(i, 6, 10, QLatin1Char('0')),
                     QStringLiteral("A1:B2:C3:%1:%2:F6")
                         .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))
                         .arg(i % 256, 2, 16, QLatin1Char('0'))
                         .toUpper(),
                     i % 3 == 1 ? std::nullopt : std::optional(QStringLiteral("A1:B2:C3:D4:E5:F7"))};
        box.put(udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `action` and waits for the first frame after which `done` holds; milliseconds.
double untilFrame(QQuickWindow *window, const std::function<void()> &action, const std::function<bool()> &done)
{
    bool seen = false;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { seen = seen || done(); });
    QElapsedTimer clock;
    clock.start();
    action();
    while (!seen && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c);
    return seen ? clock.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--seed") {
        QCoreApplication app(argc, argv);
        seed(QString::fromLocal8Bit(argv[2]), argc > 3 ? atoi(argv[3]) : 30);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 15;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Shell::loadFonts();

    QTemporaryDir dir;
    QTemporaryDir downloads;
    seedSettings(dir.path(), true);
    seed(dir.path(), records);
    HistoryController::setDownloadsDirectoryForTests(downloads.path());
    Tool tool(dir.path(), closedPort());
    QQuickWindow *window = tool.window();

    std::vector<double> open, selectAll, exportAll;
    for (int i = 0; i < runs; ++i) {
        tool.press("drawerButton");
        QTest::qWait(300);
        const double ms = untilFrame(
            window, [&] { QMetaObject::invokeMethod(tool.item("drawerEntry/history"), "clicked"); },
            [&] {
                QQuickItem *rows = tool.item("historyRows");
                return rows && rows->property("count").toInt() == records;
            });
        if (ms < 0) {
            std::fprintf(stderr, "the table never showed\n");
            return 1;
        }
        open.push_back(ms);
        QObject *page = tool.object("historyPage");
        auto *controller = page->findChild<HistoryController *>(QStringLiteral("historyController"));
        selectAll.push_back(untilFrame(
            window,
            [&] {
                QMetaObject::invokeMethod(tool.item("selectAll"), "toggle");
                QMetaObject::invokeMethod(tool.item("selectAll"), "toggled");
            },
            [&] { return controller->selectedCount() == records; }));
        QElapsedTimer clock;
        clock.start();
        controller->exportCsv();
        exportAll.push_back(clock.nsecsElapsed() / 1e6);
        QMetaObject::invokeMethod(tool.item("backButton"), "clicked");
        QTest::qWait(300);
    }
    std::printf("%d records, %d runs (medians): open to table %.1f ms, select all %.1f ms, export all %.1f ms\n",
                records, runs, median(open), median(selectAll), median(exportAll));
    std::printf("first open %.1f ms; open min %.1f max %.1f\n", open.front(),
                *std::min_element(open.begin(), open.end()), *std::max_element(open.begin(), open.end()));
    return 0;
}
