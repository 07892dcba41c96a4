// The history of many configured monitors, written into a store directory as the tool writes
// it, for the end-to-end runs that need more history than can be configured by hand.
//
//     e2e_seed_history DIR COUNT    writes COUNT records: udid G00000000 on, "Room <n % 50>",
//                                   one a minute from 2023/04/05 00:00 (G00000000 the oldest)
//     e2e_seed_history DIR count    prints how many records DIR holds, and the newest udid
#include "db/devices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

db::Device generated(int i)
{
    const QString udid = QStringLiteral("G%1").arg(i, 8, 10, QLatin1Char('0'));
    return {QStringLiteral("Tower"),
            QStringLiteral("Room %1").arg(i % 50),
            QDateTime(QDate(2023, 4, 5), QTime(0, 0), Qt::LocalTime).addSecs(60LL * i),
            udid,
            QStringLiteral("MR-410"),
            QStringLiteral("SN-") + udid,
            QStringLiteral("A1:B2:C3:D4:E5:F6"),
            QStringLiteral("A1:B2:C3:D4:E5:F7")};
}

int usage()
{
    std::fprintf(stderr, "usage: e2e_seed_history DIR COUNT | e2e_seed_history DIR count\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return usage();
    try {
        BoxStore store(args[1]);
        db::initDevice(store);
        if (args[2] == QLatin1String("count")) {
            const std::vector<db::Device> all = db::listDevices(store);
            const auto newest = std::max_element(all.begin(), all.end(), [](const db::Device &a, const db::Device &b) {
                return a.updatedAt < b.updatedAt;
            });
            std::printf("%zu %s\n", all.size(), newest == all.end() ? "-" : qPrintable(newest->udid));
            return 0;
        }
        bool ok = false;
        const int count = args[2].toInt(&ok);
        if (!ok || count < 0)
            return usage();
        Box &box = store.box(QLatin1String(db::kDevicesBox));
        store.worker().run([&] {
            for (int i = 0; i < count; ++i) {
                const db::Device d = generated(i);
                box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
            }
        });
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "e2e_seed_history: %s\n", e.what());
        return 1;
    }
}
