// A site plan at the size of a large building, 5,000 rows, checked against a commissioning
// record of 10,000 monitors: reading the file and checking every row (in the plan and
// against the record), and matching a connected monitor to its row. The bounds the tool
// holds to: the import within 200 ms, a match within 1 ms.
#include "history/site_index.h"
#include "models/device.h"
#include "plans/plan.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 5000;
constexpr int kMonitors = 10000;

// Monitors of other projects and addresses than the plan's: every check looks, none clashes.
const commissioning::Index &record()
{
    static const commissioning::Index index = [] {
        commissioning::Index i;
        for (int n = 0; n < kMonitors; ++n) {
            commissioning::SiteValues v;
            v.modbus = 1 + n % 255;
            v.bacnetId = 100000 + n;
            v.wifiIp = QStringLiteral("10.1.%1.%2").arg(n / 250).arg(1 + n % 250);
            i.put(QStringLiteral("REC%1").arg(n), QStringLiteral("Recorded %1").arg(n),
                  QStringLiteral("Tower %1").arg(n % 40), {}, v);
        }
        return i;
    }();
    return index;
}

QByteArray planText()
{
    QByteArray csv = "\xEF\xBB\xBFname;project;modbus_address;bacnet_instance;wifi_ip;mac;room type\r\n";
    for (int n = 0; n < kRows; ++n) {
        csv += "\"Level " + QByteArray::number(n / 100) + " - Room " + QByteArray::number(n % 100) + "\";";
        csv += "Plan " + QByteArray::number(n / 250) + ';';
        csv += QByteArray::number(1 + n % 250) + ';';
        csv += QByteArray::number(200000 + n) + ';';
        csv += "10.2." + QByteArray::number(n / 250) + '.' + QByteArray::number(2 + n % 250) + ';';
        csv += (n % 2 ? QByteArray() : QByteArray::number(0xA00000000000LL + n, 16)) + ";office\r\n";
    }
    return csv;
}

plans::Network network()
{
    return plans::Network::ofProfile({{"wifiSubmask", "255.255.0.0"}, {"wifiGateway", "10.2.0.1"}});
}

plans::RecordClashes clashes()
{
    return [](const QString &udid, const QString &project, const commissioning::SiteValues &values) {
        return record().clashes(udid, {}, project, values);
    };
}

void importAndCheck(benchmark::State &state)
{
    const QByteArray csv = planText();
    record();
    for (auto _ : state) {
        const auto table = plans::readCsv(csv);
        const auto result = plans::importPlan(std::get<plans::CsvTable>(table), network(), clashes());
        const auto *in = std::get_if<plans::Import>(&result);
        if (!in || in->plan.rows.size() != size_t(kRows) || !in->refusals.empty())
            state.SkipWithError("the plan did not import whole");
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(importAndCheck)->Unit(benchmark::kMillisecond);

// A plan with its first half written: the monitor named by the last row's MAC, and one no
// row names, which takes the first free row after the written ones.
void matchMonitor(benchmark::State &state)
{
    const auto table = plans::readCsv(planText());
    plans::Plan plan = std::get<plans::Import>(plans::importPlan(std::get<plans::CsvTable>(table), network(), {})).plan;
    for (int n = 0; n < kRows / 2; ++n) {
        plan.rows[size_t(n)].status = plans::Status::Written;
        plan.rows[size_t(n)].written = plans::Written{QDateTime::currentDateTime(), QStringLiteral("W%1").arg(n)};
    }
    ::Device named;
    named.dudid = QStringLiteral("NAMED");
    named.dmodel = QStringLiteral("MR-410");
    named.dmac = QStringLiteral("A0:00:00:00:13:86"); // row 4998
    ::Device free;
    free.dudid = QStringLiteral("FREE");
    free.dmodel = QStringLiteral("MR-410");
    free.dmac = QStringLiteral("ff:ff:ff:ff:ff:ff");
    for (auto _ : state) {
        const plans::Match a = plans::match(plan, named);
        const plans::Match b = plans::match(plan, free);
        if (a.kind != plans::Match::Kind::Row || a.index != 4998 || b.kind != plans::Match::Kind::Row ||
            b.index != size_t(kRows / 2 + 1))
            state.SkipWithError("the monitors were not matched to their rows");
    }
}
BENCHMARK(matchMonitor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
